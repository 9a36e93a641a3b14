/*
 * Cuts frames out of text that arrives in pieces. HandleChunk appends to pending_ and runs
 * CutOneFrame until it finds nothing more; each pass looks for the start string, then for the
 * frame's end, and keeps in startScan_ and stopScan_ where to go on. Cutting only moves head_
 * forward; FinishChunk erases the passed bytes once the passes are over and applies the pending
 * limit.
 */
#include "frame_splitter.h"

#include <algorithm>
#include <utility>

namespace frames {

namespace {

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where a search that found nothing in text may resume once more bytes have
// been appended: the last needle-1 bytes may still begin a match.
std::size_t ResumePoint(std::size_t textSize, std::size_t needleSize, std::size_t from) {
    // With 10 bytes searched for a 3-byte string, the next search starts at 8. Taking the larger
    // of that and from keeps the stop search from going back into the start string.
    const std::size_t tail = needleSize > 0 ? needleSize - 1 : 0;
    return std::max(from, textSize > tail ? textSize - tail : 0);
}

} // namespace

void FrameSplitter::SetOnPacket(PacketHandler handler) {
    onPacket_ = std::move(handler);
}

void FrameSplitter::SetOnDiscard(DiscardHandler handler) {
    onDiscard_ = std::move(handler);
}

void FrameSplitter::ReportDiscard(Discard reason, std::size_t bytes) const noexcept {
    if (bytes > 0 && onDiscard_) {
        onDiscard_(reason, bytes);
    }
}

// The scan positions and inFrame_ hold only for the settings they were found with, so a changed
// setting drops them together with the text.
void FrameSplitter::SetStartString(std::string_view value) {
    if (value != startString_) {
        startString_ = value;
        ClearPending();
    }
}

void FrameSplitter::SetStopString(std::string_view value) {
    if (value != stopString_) {
        stopString_ = value;
        ClearPending();
    }
}

void FrameSplitter::SetSize(std::size_t value) {
    if (value != size_) {
        size_ = value;
        ClearPending();
    }
}

void FrameSplitter::SetCaseInsensitive(bool value) {
    if (value != caseInsensitive_) {
        caseInsensitive_ = value;
        ClearPending();
    }
}

void FrameSplitter::SetMaxBufferSize(std::size_t value) {
    maxBufferSize_ = value;
}

void FrameSplitter::SetIncludeStrings(bool value) {
    includeStrings_ = value;
}

// cutting_ stays as it is, since a handler may get here while the passes are running.
void FrameSplitter::ClearPending() {
    pending_.clear();
    head_ = 0;
    inFrame_ = false;
    startScan_ = 0;
    stopScan_ = 0;
}

void FrameSplitter::HandleChunk(std::string_view chunk) {
    pending_.append(chunk);
    if (cutting_) {
        return; // the passes running below the handler reach these bytes
    }
    cutting_ = true;
    // The destructor also runs when a handler throws; were cutting_ left true, later chunks would
    // only be appended and never cut.
    struct Finisher {
        FrameSplitter& splitter;
        ~Finisher() { splitter.FinishChunk(); }
    } finisher{*this};
    while (CutOneFrame()) {
    }
}

void FrameSplitter::FinishChunk() noexcept {
    pending_.erase(0, head_);
    head_ = 0;
    if (maxBufferSize_ != 0 && pending_.size() >= maxBufferSize_) {
        ReportDiscard(Discard::PendingLimit, pending_.size());
        ClearPending();
    }
    cutting_ = false;
}

bool FrameSplitter::CutOneFrame() {
    std::string_view text(pending_);
    text.remove_prefix(head_);

    if (!inFrame_) {
        const std::size_t start = Find(text, startString_, startScan_);
        if (start == std::string_view::npos) {
            startScan_ = ResumePoint(text.size(), startString_.size(), startScan_);
            return false;
        }
        head_ += start;
        text.remove_prefix(start);
        ReportDiscard(Discard::OutsideFrame, start);
        inFrame_ = true;
        startScan_ = 0;
        // The stop string must lie wholly after the start string and may not share bytes with it.
        stopScan_ = startString_.size();
    }

    std::size_t frameSize = 0;
    bool stopped = false;
    // The size is tested first, so it wins over a stop string: with a size of 8 and 10 bytes at
    // hand, 8 are cut even if a stop string ends at 5.
    if (size_ != 0 && text.size() >= size_) {
        frameSize = size_;
    } else if (!stopString_.empty()) {
        const std::size_t stop = Find(text, stopString_, stopScan_);
        if (stop == std::string_view::npos) {
            stopScan_ = ResumePoint(text.size(), stopString_.size(), stopScan_);
            return false;
        }
        frameSize = stop + stopString_.size();
        stopped = true;
    } else {
        return false;
    }

    // The frame is copied out: the handler may hand in a new chunk, which can
    // move the pending text.
    std::string_view cut = text.substr(0, frameSize);
    if (!includeStrings_) {
        cut.remove_prefix(std::min(startString_.size(), cut.size()));
        if (stopped) {
            cut.remove_suffix(std::min(stopString_.size(), cut.size()));
        }
    }
    const std::string frame(cut);
    // The state moves past the frame before the handler runs, so an exception does not deliver the
    // frame twice and a setting changed there is not overwritten.
    head_ += frameSize;
    inFrame_ = false;
    startScan_ = 0;
    stopScan_ = 0;
    if (onPacket_) {
        onPacket_(frame);
    }
    return true;
}

std::size_t FrameSplitter::Find(std::string_view text, std::string_view needle,
                                std::size_t from) const {
    if (!caseInsensitive_) {
        return text.find(needle, from);
    }
    const auto equal = [](char a, char b) {
        return FoldAscii(a) == FoldAscii(b);
    };
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const auto begin = text.begin() + static_cast<std::ptrdiff_t>(from);
    const auto found = std::search(begin, text.end(), needle.begin(), needle.end(), equal);
    // An empty string matches at the very end too, so reaching the end means failure only for a
    // non-empty one.
    if (found == text.end() && !needle.empty()) {
        return std::string_view::npos;
    }
    return static_cast<std::size_t>(found - text.begin());
}

} // namespace frames
