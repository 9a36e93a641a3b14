#pragma once

#include "sim/tic_encoder.h"

#include <optional>
#include <string_view>
#include <vector>

namespace sim {

// Reading TIC back: the checks that tests make of what a meter or the program
// produced. Nothing here trusts its input.

struct DecodedGroup {
    TicGroup group;
    // The checksum byte as received, not recomputed.
    char checksum = 0;
};

// Splits one group, given without its LF and CR, into its fields. Fails when
// the separators are not where the mode puts them. The checksum is not
// verified.
std::optional<DecodedGroup> DecodeGroup(tic::Mode mode, std::string_view line);

// The group, given without its LF and CR, is well formed and its checksum
// verifies.
bool GroupChecks(tic::Mode mode, std::string_view line);

// The groups of one frame (STX ... CR ETX), each without its LF and CR; fails
// when the frame is not STX, one or more LF ... CR groups, ETX.
std::optional<std::vector<std::string_view>> FrameGroupLines(std::string_view frame);

// The frame is well formed and every group in it checks.
bool FrameChecks(tic::Mode mode, std::string_view frame);

// The complete frames of a stream, STX through ETX, in order. Bytes before the
// first STX, a frame cut short by EOT or restarted by a new STX, and a frame
// still open at the end are left out.
std::vector<std::string_view> FramesIn(std::string_view stream);

} // namespace sim
