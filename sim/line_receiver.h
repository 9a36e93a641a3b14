#pragma once

#include "meter_line.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// What a serial receiver set to one speed reads from a line driven at
// another. At equal speeds the characters pass unchanged. Otherwise the line
// is sampled bit by bit as a receiver does: a start bit on each mark-to-space
// edge, then eight slots (7 data bits and the parity slot, which lands in bit
// 7 since the parity is not checked) and a stop slot, each sampled in its
// middle. A 9600 bit/s line read at 1200 gives about one byte for eight sent;
// a 1200 bit/s line read at 9600 gives 0x00 and 0x80 bytes.
class LineReceiver {
public:
    // Speeds in bit/s, both above 0.
    LineReceiver(int senderBitsPerSecond, int receiverBitsPerSecond);

    int SenderBitsPerSecond() const { return senderSpeed_; }
    int ReceiverBitsPerSecond() const { return receiverSpeed_; }

    // The bytes received from the next stretches of the line. A character
    // whose slots are not all on the line yet is finished by a later call.
    std::string Receive(std::span<const LineSegment> segments);

private:
    bool LevelAt(double tick) const;
    void Append(const LineSegment& segment);
    std::string Sample();

    int senderSpeed_;
    int receiverSpeed_;
    // The line as levels (1 mark, 0 space) at a fine tick, from the oldest
    // tick still needed.
    std::vector<std::uint8_t> levels_;
    std::uint64_t ticksPerSenderBit_ = 1;
    double ticksPerReceiverBit_ = 1;
    std::size_t scan_ = 0;
    bool previousMark_ = true;
};

} // namespace sim
