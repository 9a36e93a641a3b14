#pragma once

#include "tic/tic.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace checking {

// What is wrong with one information group, or with bytes between groups.
enum class GroupFault {
    BadChecksum,  // well formed, but the checksum character does not match
    NoEnd,        // no CR before the next LF or the end of the frame
    NoSeparator,  // fewer fields than label, data and checksum
    BadByte,      // a byte outside 0x20-0x7E that is not the separator
    EmptyLabel,   // the group starts with its separator
    OutsideGroup, // bytes between groups that do not start with LF
    OtherMode,    // checks, but with the separator of the frame's other mode
};

// Operator-readable name of a fault (UTF-8, French like the rest of the
// program's texts).
std::string_view FaultText(GroupFault fault);

struct GroupProblem {
    std::size_t group = 0;  // 0-based index among the frame's groups
    std::size_t offset = 0; // of the group's first byte, from the frame's start
    std::string_view label; // points into the checked frame; may be empty
    GroupFault fault = GroupFault::BadChecksum;
};

// The verdict on one frame. Reused from frame to frame: checking into the
// same object allocates nothing once its problem list has grown to the
// largest count seen.
struct FrameCheck {
    // The separator most groups use before their checksum; on a tie, the
    // first group's. None when no group has one.
    tic::Mode mode = tic::Mode::None;
    std::size_t groups = 0;
    std::vector<GroupProblem> problems;
    // Data of ADCO (Historique) or ADSC (Standard) when that group checks;
    // empty otherwise.
    std::string address;
    // EOT (0x04) inside the frame: the meter broke the frame off.
    bool interrupted = false;

    // At least one group, every group well formed and checked, not broken
    // off.
    bool Passes() const { return groups > 0 && problems.empty() && !interrupted; }
    std::size_t BadChecksums() const;
};

// Checks one frame as the splitter cuts it (STX, groups, CR ETX); a missing
// STX or ETX at the ends is tolerated. The labels in the result point into
// frame and are valid as long as it is.
void CheckFrame(std::string_view frame, FrameCheck& result);

// The checksum character of a group's summed bytes.
constexpr char TicChecksum(unsigned sum) {
    return static_cast<char>((sum & 0x3Fu) + 0x20u);
}

} // namespace checking
