#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace reading {

// Cuts frames out of a byte stream that arrives in chunks: a frame runs from
// the start string through the first stop string after it. Bytes outside
// frames, and pending text that grows past the buffer limit, are dropped.
class FrameSplitter {
public:
    using PacketHandler = std::function<void(std::string_view frame)>;

    // A frame is cut at Size bytes whatever its content; pending text of
    // MaxBufferSize bytes or more is thrown away between chunks.
    static constexpr std::size_t DefaultSize = 4096;
    static constexpr std::size_t DefaultMaxBufferSize = 2048;

    void SetOnPacket(PacketHandler handler);

    // Setting any of these four to a different value empties the pending
    // text; setting the value it already holds changes nothing.
    const std::string& StartString() const { return startString_; }
    void SetStartString(std::string_view value);
    const std::string& StopString() const { return stopString_; }
    void SetStopString(std::string_view value);
    std::size_t Size() const { return size_; }
    void SetSize(std::size_t value);
    bool CaseInsensitive() const { return caseInsensitive_; }
    void SetCaseInsensitive(bool value);

    std::size_t MaxBufferSize() const { return maxBufferSize_; }
    void SetMaxBufferSize(std::size_t value);
    bool IncludeStrings() const { return includeStrings_; }
    void SetIncludeStrings(bool value);

    // Appends the chunk and hands every complete frame to the packet handler,
    // in order. An exception from the handler propagates after the pending
    // limit has been applied; the frames after it stay pending.
    void HandleChunk(std::string_view chunk);

    std::size_t PendingSize() const { return pending_.size(); }

private:
    std::string startString_;
    std::string stopString_;
    std::size_t size_ = DefaultSize;
    std::size_t maxBufferSize_ = DefaultMaxBufferSize;
    bool includeStrings_ = true;
    bool caseInsensitive_ = false;
    PacketHandler onPacket_;

    std::string pending_;
    bool inFrame_ = false;
};

} // namespace reading
