#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sim {

// The two TIC modes. Historique: 1200 bit/s, SP separators, checksum over the
// label through the data. Standard: 9600 bit/s, HT separators, checksum over
// the label through the separator before the checksum.
enum class TicMode { Historique, Standard };

inline constexpr char Stx = 0x02;
inline constexpr char Etx = 0x03;
inline constexpr char Eot = 0x04;
inline constexpr char Lf = 0x0A;
inline constexpr char Cr = 0x0D;

constexpr char Separator(TicMode mode) {
    return mode == TicMode::Historique ? ' ' : '\t';
}
constexpr int BaudRate(TicMode mode) {
    return mode == TicMode::Historique ? 1200 : 9600;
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
std::string EncodeGroup(TicMode mode, const TicGroup& group);

// STX, the encoded groups, ETX.
std::string EncodeFrame(TicMode mode, std::span<const TicGroup> groups);

} // namespace sim
