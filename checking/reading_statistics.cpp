/*
 * Keeps the running counts of one reading session and the times from which a silent or unreadable
 * line is told. Reset opens the session; bytes and frames are then counted by separate calls, so
 * the caller must report both. A frame goes through CheckFrame into check_, which is reused, and
 * then into the totals.
 */
#include "reading_statistics.h"

namespace checking {

void ReadingStatistics::Reset(TimePoint now) {
    start_ = now;
    frames_ = 0;
    framesFailed_ = 0;
    badGroups_ = 0;
    bytesReceived_ = 0;
    bytesOutsideFrames_ = 0;
    bytesDiscarded_ = 0;
    address_.clear();
    addressMode_ = tic::Mode::None;
    addressChanged_ = false;
    lastFrameMode_ = tic::Mode::None;
    lastFrame_.reset();
    lastByte_.reset();
    lastCheckedGroup_.reset();
}

void ReadingStatistics::CountBytes(std::size_t count, TimePoint now) {
    // An empty delivery must not renew lastByte_, or a silent line would seem alive.
    if (count == 0) {
        return;
    }
    bytesReceived_ += count;
    lastByte_ = now;
}

void ReadingStatistics::CountBytesOutsideFrames(std::size_t count) {
    bytesOutsideFrames_ += count;
}

void ReadingStatistics::CountBytesDiscarded(std::size_t count) {
    bytesDiscarded_ += count;
}

const FrameCheck& ReadingStatistics::CountFrame(std::string_view frame, TimePoint now) {
    CheckFrame(frame, check_);
    CountCheckedFrame(check_, now);
    return check_;
}

void ReadingStatistics::CountCheckedFrame(const FrameCheck& check, TimePoint now) {
    ++frames_;
    lastFrame_ = now;
    if (!check.Passes()) {
        ++framesFailed_;
    }
    // CheckFrame gives each group one problem at most, so groups less these problems is how many
    // checked. With 5 groups, one bad checksum and one run of bytes outside groups, 1 is counted
    // as bad and 4 checked.
    std::size_t groupProblems = 0;
    for (const GroupProblem& problem : check.problems) {
        if (problem.fault != GroupFault::OutsideGroup) {
            ++groupProblems;
        }
    }
    badGroups_ += groupProblems;
    if (check.groups > groupProblems) {
        lastCheckedGroup_ = now;
    }
    if (check.mode != tic::Mode::None) {
        lastFrameMode_ = check.mode;
    }
    if (!check.address.empty()) {
        if (!address_.empty() && check.address != address_) {
            // Stays set until Reset, even if the first address comes back.
            addressChanged_ = true;
        }
        address_ = check.address;
        addressMode_ = check.mode;
    }
}

bool ReadingStatistics::NoGroupCheckedFor(std::chrono::steady_clock::duration window,
                                          TimePoint now) const {
    // A line silent for the whole window is not reported here; SilenceAt measures that.
    if (!lastByte_ || now - *lastByte_ >= window) {
        return false;
    }
    // Until a group checks, the wait counts from the start of the session.
    const TimePoint since = lastCheckedGroup_ ? *lastCheckedGroup_ : start_;
    return now - since >= window;
}

std::chrono::steady_clock::duration ReadingStatistics::SilenceAt(TimePoint now) const {
    return now - (lastByte_ ? *lastByte_ : start_);
}

} // namespace checking
