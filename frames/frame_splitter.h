#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace frames {

// Cuts frames out of a byte stream that arrives in chunks: a frame runs from
// the start string through the first stop string after it. Bytes outside
// frames, and pending text that grows past the buffer limit, are dropped.
//
// Each chunk is scanned once: a failed search remembers where it stopped, so
// the bytes already searched for a string are not searched again for it.
class FrameSplitter {
public:
    using PacketHandler = std::function<void(std::string_view frame)>;

    // Why bytes were dropped: they lay before a start string, or the pending
    // text reached MaxBufferSize.
    enum class Discard { OutsideFrame, PendingLimit };
    // Told how many bytes were dropped, and why. Must not throw: it runs
    // while a chunk's handling is being finished.
    using DiscardHandler = std::function<void(Discard reason, std::size_t bytes)>;

    // A frame is cut at Size bytes whatever its content; pending text of
    // MaxBufferSize bytes or more is thrown away between chunks. The two are
    // such that a chunk of up to MaxBufferSize bytes can never complete a
    // frame by size when the pending text was under the limit.
    static constexpr std::size_t DefaultSize = 4096;
    static constexpr std::size_t DefaultMaxBufferSize = 2048;

    // The handler sees the frame only for the duration of the call.
    void SetOnPacket(PacketHandler handler);
    void SetOnDiscard(DiscardHandler handler);

    // The program reads with the defaults and sets only the two strings. The
    // other settings stay part of the splitter's contract: the tests and the
    // fuzzer set them to small values, where the size cut and the pending
    // limit meet the strings within a few bytes, and check the splitter
    // against a plain reference there.
    //
    // Setting any of these four to a different value empties the pending
    // text; setting the value it already holds changes nothing. An empty
    // start string starts a frame at the first pending byte; an empty stop
    // string never ends one; a Size of 0 cuts no frame by size.
    const std::string& StartString() const { return startString_; }
    void SetStartString(std::string_view value);
    const std::string& StopString() const { return stopString_; }
    void SetStopString(std::string_view value);
    std::size_t Size() const { return size_; }
    void SetSize(std::size_t value);
    // Compares the strings with ASCII letters folded.
    bool CaseInsensitive() const { return caseInsensitive_; }
    void SetCaseInsensitive(bool value);

    // A MaxBufferSize of 0 keeps pending text without limit.
    std::size_t MaxBufferSize() const { return maxBufferSize_; }
    void SetMaxBufferSize(std::size_t value);
    // When false, the start and stop strings are left out of the frame handed
    // to the handler (they are still removed from the pending text).
    bool IncludeStrings() const { return includeStrings_; }
    void SetIncludeStrings(bool value);

    // Appends the chunk and hands every complete frame to the packet handler,
    // in order. An exception from the handler propagates after the pending
    // limit has been applied; the frames after it stay pending. A chunk given
    // from inside the handler is appended and cut by the running call.
    void HandleChunk(std::string_view chunk);

    std::size_t PendingSize() const { return pending_.size() - head_; }
    // Empties the pending text: the next frame starts at the next start string.
    void DiscardPending() { ClearPending(); }

private:
    // Runs one pass over the pending text; true when a frame was cut.
    bool CutOneFrame();
    std::size_t Find(std::string_view text, std::string_view needle, std::size_t from) const;
    void ClearPending();
    void ReportDiscard(Discard reason, std::size_t bytes) const noexcept;
    // Drops the bytes already cut or skipped and applies the pending limit.
    void FinishChunk() noexcept;

    std::string startString_;
    std::string stopString_;
    std::size_t size_ = DefaultSize;
    std::size_t maxBufferSize_ = DefaultMaxBufferSize;
    bool includeStrings_ = true;
    bool caseInsensitive_ = false;
    PacketHandler onPacket_;
    DiscardHandler onDiscard_;

    // The pending text is pending_[head_..]; head_ moves past cut frames and
    // skipped bytes while a chunk is handled and returns to 0 after it.
    std::string pending_;
    std::size_t head_ = 0;
    bool inFrame_ = false;
    // Where, counted from the head, the next search for each string resumes.
    std::size_t startScan_ = 0;
    std::size_t stopScan_ = 0;
    bool cutting_ = false;
};

} // namespace frames
