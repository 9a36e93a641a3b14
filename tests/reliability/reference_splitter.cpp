/*
 * Cuts a byte stream into delimited frames: Feed appends each chunk to the pending text, cuts
 * frames off its front and carries the rest into the next call.
 */
#include "reference_splitter.h"

#include <utility>

namespace reliability {

ReferenceSplitter::ReferenceSplitter(std::string startString, std::string stopString, Limits limits)
    : start_(std::move(startString))
    , stop_(std::move(stopString))
    , limits_(limits) {}

std::vector<std::string> ReferenceSplitter::Feed(std::string_view chunk,
                                                 const FailurePredicate& handlerFails) {
    std::vector<std::string> frames;
    pending_.append(chunk);
    for (;;) {
        if (!inFrame_) {
            const std::size_t at = pending_.find(start_);
            if (at == std::string::npos) {
                break;
            }
            // Puts the start string at offset 0, where the stop search and the cut below expect
            // it, also in later calls.
            pending_.erase(0, at);
            inFrame_ = true;
        }
        std::size_t length = 0;
        // Tested before the stop string: by default, 5000 pending bytes give a 4096-byte frame
        // even if a stop string ends at byte 100.
        if (pending_.size() >= limits_.size) {
            length = limits_.size;
        } else {
            const std::size_t stopAt = pending_.find(stop_, start_.size());
            if (stopAt == std::string::npos) {
                break;
            }
            length = stopAt + stop_.size();
        }
        frames.push_back(pending_.substr(0, length));
        pending_.erase(0, length);
        inFrame_ = false;
        // Bytes after the failed frame stay pending, subject to the limit below.
        if (handlerFails && handlerFails(frames.back())) {
            break;
        }
    }
    ApplyPendingLimit();
    return frames;
}

void ReferenceSplitter::ApplyPendingLimit() {
    // By default at most 2047 bytes carry over, so a 4096-byte cut needs a chunk of 2049 or more.
    if (pending_.size() >= limits_.maxBufferSize) {
        pending_.clear();
        inFrame_ = false;
    }
}

ReferenceSplitter ProgramReferenceSplitter() {
    return ReferenceSplitter(std::string(1, '\x02'), std::string("\r\x03", 2),
                             ReferenceSplitter::Limits{});
}

} // namespace reliability
