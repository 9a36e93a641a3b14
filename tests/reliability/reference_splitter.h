#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reliability {

// A second, deliberately plain statement of the frame-cutting rules, kept
// apart from frames::FrameSplitter so that the two can be checked against
// each other: every pass searches the pending text from its start again, with
// no state beyond the pending text and the in-frame flag.
//
// Rules, for start string S (non-empty) and stop string E (non-empty):
//  - a chunk is appended to the pending text, then passes run until one
//    finds no frame;
//  - a pass outside a frame drops everything before the first S and enters
//    the frame; with no S the pending text stays as it is;
//  - inside a frame, pending text of Size bytes or more gives a frame of its
//    first Size bytes; else the frame runs through the first E found after S;
//  - a frame leaves the pending text before the handler sees it;
//  - after the passes, and when the handler threw, pending text of
//    MaxBufferSize bytes or more is emptied;
//  - each start of reading empties the pending text.
class ReferenceSplitter {
public:
    struct Limits {
        std::size_t size = 4096;
        std::size_t maxBufferSize = 2048;
    };

    ReferenceSplitter(std::string startString, std::string stopString, Limits limits);

    // Tells whether the frame handler fails on a frame.
    using FailurePredicate = std::function<bool(std::string_view frame)>;

    // Frames cut from this chunk, in order. The first frame on which
    // handlerFails is true is the last one returned: the handler's exception
    // ends the splitting of the chunk there.
    std::vector<std::string> Feed(std::string_view chunk,
                                  const FailurePredicate& handlerFails = {});

    std::size_t PendingSize() const { return pending_.size(); }
    // Reading starts again: nothing received before joins what follows.
    void DiscardPending() {
        pending_.clear();
        inFrame_ = false;
    }

private:
    void ApplyPendingLimit();

    std::string start_;
    std::string stop_;
    Limits limits_;
    std::string pending_;
    bool inFrame_ = false;
};

// The program's settings: STX, CR ETX, the limits of the splitter's defaults.
ReferenceSplitter ProgramReferenceSplitter();

} // namespace reliability
