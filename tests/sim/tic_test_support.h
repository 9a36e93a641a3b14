#pragma once

#include "tests/sim/tic_decoder.h"

#include <map>
#include <string>
#include <string_view>

namespace simtest {

// The groups of a frame by label; empty when the frame is malformed.
inline std::map<std::string, sim::TicGroup> GroupsByLabel(tic::Mode mode, std::string_view frame) {
    std::map<std::string, sim::TicGroup> groups;
    const auto lines = sim::FrameGroupLines(frame);
    if (!lines)
        return groups;
    for (const std::string_view line : *lines) {
        if (const auto decoded = sim::DecodeGroup(mode, line))
            groups[decoded->group.label] = decoded->group;
    }
    return groups;
}

// How many of the stream's frames are whole and have every group checking.
inline int CheckingFrames(tic::Mode mode, std::string_view stream) {
    int count = 0;
    for (const std::string_view frame : sim::FramesIn(stream))
        count += sim::FrameChecks(mode, frame) ? 1 : 0;
    return count;
}

} // namespace simtest
