#pragma once

#include "tic/tic.h"

#include <span>
#include <string>
#include <string_view>

namespace sim {

// In both modes a group is LF label sep [horodate sep] data sep checksum CR.
// Historique's checksum covers the label through the data, Standard's the
// label through the separator before the checksum. The encoder knows only
// those two modes.
using tic::Cr;
using tic::Eot;
using tic::Etx;
using tic::Lf;
using tic::Stx;

constexpr char Separator(tic::Mode mode) {
    return mode == tic::Mode::Historique ? ' ' : '\t';
}

// One information group. horodate is empty for groups without one (every
// Historique group, most Standard ones).
struct TicGroup {
    std::string label;
    std::string horodate;
    std::string data;

    friend bool operator==(const TicGroup&, const TicGroup&) = default;
};

// (sum of the bytes & 0x3F) + 0x20: always a printable byte from SP to '_'.
char TicChecksum(std::string_view bytes);

// LF label sep [horodate sep] data sep checksum CR.
std::string EncodeGroup(tic::Mode mode, const TicGroup& group);

// STX, the encoded groups, ETX.
std::string EncodeFrame(tic::Mode mode, std::span<const TicGroup> groups);

} // namespace sim
