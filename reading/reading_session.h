#pragma once

#include "checking/frame_checker.h"
#include "frames/frame_log.h"
#include "frames/frame_splitter.h"
#include "serial/device_seam.h"
#include "serial/serial_line.h"
#include "tic/tic.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace reading {

// The log file that a reading's frames go to.
struct Destination {
    tic::Meter meter = tic::Meter::None;
    tic::Mode mode = tic::Mode::None;

    friend bool operator==(const Destination&, const Destination&) = default;
};

// Reading one meter: the serial line, the frame splitter that cuts the
// line's bytes into TIC frames, and the frame log that appends each frame to
// the file of the destination. Its clients (the main window, the box check)
// see the stream through the hooks below and never wire the parts together
// themselves.
//
// Each chunk of received bytes goes first to chunkArrived (the terminal
// view: a chunk is on the screen before its frames are logged), then to the
// splitter, whose frames are logged and then handed to frameLogged, and last
// to chunkDone. Each of the three is a link of the line of its own, so one
// that throws keeps the chunk from none of the others; the line reports the
// failure through DeliveryFailed.
class ReadingSession {
public:
    using ChunkHandler = std::function<void(std::string_view chunk)>;
    // check is the frame's verdict, valid during the call; logged is false
    // when the frame could not be written to its log.
    using FrameHandler = std::function<void(std::string_view frame,
                                            const checking::FrameCheck& check, bool logged)>;

    struct Clients {
        ChunkHandler chunkArrived;
        FrameHandler frameLogged;
        ChunkHandler chunkDone;
        frames::FrameSplitter::DiscardHandler discarded;
        // Told of a frame that could not be logged, once per episode. Runs
        // inside a delivery of received bytes: it must neither throw nor run
        // a modal loop there.
        frames::FrameLog::FailureReporter logFailed;
    };

    // device must not be null. The logs go to "enregistrements" under
    // logFolderParent.
    ReadingSession(std::unique_ptr<serial::SerialDevice> device, std::filesystem::path logFolderParent,
                   Clients clients);

    ReadingSession(const ReadingSession&) = delete;
    ReadingSession& operator=(const ReadingSession&) = delete;

    // Starts a reading whose frames go to destination's log: a failure of the
    // log that went on at the end of the last reading is reported again.
    // Sets the splitter's frame delimiters, empties its pending bytes, sets
    // the mode's speed (a mode of None keeps the speed of the last start),
    // then opens the line. Throws SerialLineError when the line cannot be
    // opened; the destination, the delimiters and the speed stay set.
    void Start(const Destination& destination);
    // As Start, for the next part of one reading (another meter, another
    // speed): a failure of the log already reported is not reported again.
    void StartNextPart(const Destination& destination);
    // Closes the line. Throws SerialLineError when it cannot be closed; the
    // line then stays open.
    void Stop();
    bool Reading() const { return line_.Connected(); }

    const Destination& CurrentDestination() const { return destination_; }
    // The frames from now on go to destination's log; the line is left as
    // it is.
    void SetDestination(const Destination& destination) { destination_ = destination; }

    serial::SerialLine& Line() { return line_; }
    const serial::SerialLine& Line() const { return line_; }
    frames::FrameSplitter& Splitter() { return splitter_; }
    const frames::FrameLog& Log() const { return log_; }

private:
    void OnFrame(std::string_view frame);

    frames::FrameSplitter splitter_;
    frames::FrameLog log_;
    // Each frame is checked here, once, for every client.
    checking::FrameCheck check_;
    Clients clients_;
    Destination destination_;
    // Last, so that it goes first: no delivery reaches the parts above once
    // they are gone.
    serial::SerialLine line_;
};

} // namespace reading
