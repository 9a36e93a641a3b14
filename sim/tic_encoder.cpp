/*
 * Turns groups held in memory into the bytes of a TIC frame. The frame wraps the encoded groups,
 * and each group is checksummed on its own, so an empty list gives just STX and ETX.
 */
#include "tic_encoder.h"

namespace sim {

char TicChecksum(std::string_view bytes) {
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += static_cast<unsigned char>(byte);
    // For the single byte 'A', 0x41 & 0x3F is 0x01, and adding 0x20 gives '!'.
    return static_cast<char>((sum & 0x3Fu) + 0x20u);
}

std::string EncodeGroup(tic::Mode mode, const TicGroup& group) {
    const char separator = Separator(mode);
    std::string line;
    // The 6 covers LF, up to three separators, the checksum and CR.
    line.reserve(group.label.size() + group.horodate.size() + group.data.size() + 6);
    line += Lf;
    line += group.label;
    line += separator;
    if (!group.horodate.empty()) {
        line += group.horodate;
        line += separator;
    }
    line += group.data;
    // Historique leaves the separator before the checksum out of the sum;
    // Standard counts it.
    if (mode == tic::Mode::Standard)
        line += separator;
    // substr(1) leaves LF out of the sum.
    const char checksum = TicChecksum(std::string_view(line).substr(1));
    if (mode == tic::Mode::Historique)
        line += separator;
    line += checksum;
    line += Cr;
    return line;
}

std::string EncodeFrame(tic::Mode mode, std::span<const TicGroup> groups) {
    std::string frame(1, Stx);
    for (const TicGroup& group : groups)
        frame += EncodeGroup(mode, group);
    frame += Etx;
    return frame;
}

} // namespace sim
