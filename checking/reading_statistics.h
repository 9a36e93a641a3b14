#pragma once

#include "checking/frame_checker.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace checking {

// What one reading session has received, counted as the deliveries go:
// bytes, frames checked, what the splitter dropped, and the meter's address.
// Time comes from the caller, so that tests and simulated lines can use
// their own clock. Counting a frame allocates nothing once the first few
// frames have been seen.
class ReadingStatistics {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Forgets everything; a reading starts at now.
    void Reset(TimePoint now);

    // A chunk of received bytes, as delivered.
    void CountBytes(std::size_t count, TimePoint now);
    void CountBytesOutsideFrames(std::size_t count);
    // Pending bytes the splitter threw away at its buffer limit.
    void CountBytesDiscarded(std::size_t count);
    // Checks a frame as cut by the splitter and counts it. The result stays
    // valid until the next call.
    const FrameCheck& CountFrame(std::string_view frame, TimePoint now);
    // Counts a frame already checked.
    void CountCheckedFrame(const FrameCheck& check, TimePoint now);

    std::uint64_t Frames() const { return frames_; }
    std::uint64_t FramesPassed() const { return frames_ - framesFailed_; }
    std::uint64_t FramesFailed() const { return framesFailed_; }
    // Groups that fail their checksum or are malformed.
    std::uint64_t BadGroups() const { return badGroups_; }
    std::uint64_t BytesReceived() const { return bytesReceived_; }
    std::uint64_t BytesOutsideFrames() const { return bytesOutsideFrames_; }
    std::uint64_t BytesDiscarded() const { return bytesDiscarded_; }

    // The meter address last read from a checking ADCO or ADSC group, and
    // the mode of the frame that carried it; empty before the first one.
    const std::string& Address() const { return address_; }
    tic::Mode AddressMode() const { return addressMode_; }
    // A second, different address was read during the session: another
    // meter came on the line.
    bool AddressChanged() const { return addressChanged_; }
    // The mode the last frame was written in, judged by its separators,
    // whether or not it passed; None before the first such frame.
    tic::Mode LastFrameMode() const { return lastFrameMode_; }
    std::optional<TimePoint> LastFrameTime() const { return lastFrame_; }

    // Bytes are arriving (the last one less than window ago) but no group
    // has checked for window or more: a wrong speed or a broken line.
    bool NoGroupCheckedFor(std::chrono::steady_clock::duration window, TimePoint now) const;
    // How long the line has been silent at now: since the last byte, or
    // since the start of the session when none has arrived.
    std::chrono::steady_clock::duration SilenceAt(TimePoint now) const;

private:
    FrameCheck check_;
    TimePoint start_{};
    std::uint64_t frames_ = 0;
    std::uint64_t framesFailed_ = 0;
    std::uint64_t badGroups_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t bytesOutsideFrames_ = 0;
    std::uint64_t bytesDiscarded_ = 0;
    std::string address_;
    tic::Mode addressMode_ = tic::Mode::None;
    bool addressChanged_ = false;
    tic::Mode lastFrameMode_ = tic::Mode::None;
    std::optional<TimePoint> lastFrame_;
    std::optional<TimePoint> lastByte_;
    std::optional<TimePoint> lastCheckedGroup_;
};

} // namespace checking
