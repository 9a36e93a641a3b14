/*
 * Works out the bytes that a receiver set to one speed reads from characters sent at another.
 * Append draws the segments as mark and space ticks, and Sample looks for start bits in them and
 * reads the slots that follow. The ticks, the scan position and the last level carry an unfinished
 * character over to the next call, so segments must be passed in line order. At equal speeds this
 * state is not used.
 */
#include "line_receiver.h"

#include "line_pacing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {
// Ticks per bit of the faster of the two speeds.
constexpr int Oversampling = 16;
} // namespace

LineReceiver::LineReceiver(int senderBitsPerSecond, int receiverBitsPerSecond)
    : senderSpeed_(senderBitsPerSecond)
    , receiverSpeed_(receiverBitsPerSecond) {
    // For 9600 bit/s read at 1200 there are 153,600 ticks per second: 16 for a sent bit and 128
    // for a receiver slot.
    const double tickRate =
        static_cast<double>(Oversampling) * std::max(senderSpeed_, receiverSpeed_);
    // Whole, because Append inserts whole ticks; the receiver's count stays fractional so that its
    // slots do not drift.
    ticksPerSenderBit_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(tickRate / senderSpeed_)));
    ticksPerReceiverBit_ = tickRate / receiverSpeed_;
}

void LineReceiver::Append(const LineSegment& segment) {
    levels_.insert(levels_.end(), segment.idleBits * ticksPerSenderBit_, 1);
    for (const char byte : segment.bytes) {
        const auto value = static_cast<unsigned char>(byte);
        unsigned ones = 0;
        std::array<std::uint8_t, BitsPerCharacter> bits{};
        bits[0] = 0;
        // Data bits go out lowest first, as Sample() puts them back.
        for (int i = 0; i < 7; ++i) {
            bits[static_cast<std::size_t>(i) + 1] = (value >> i) & 1u;
            ones += (value >> i) & 1u;
        }
        // Meters send even parity.
        bits[8] = ones & 1u;
        bits[9] = 1;
        for (const std::uint8_t bit : bits)
            levels_.insert(levels_.end(), ticksPerSenderBit_, bit);
    }
}

bool LineReceiver::LevelAt(double tick) const {
    return levels_[static_cast<std::size_t>(tick)] != 0;
}

std::string LineReceiver::Sample() {
    std::string received;
    for (;;) {
        std::size_t start = scan_;
        while (start < levels_.size() && !(previousMark_ && levels_[start] == 0)) {
            previousMark_ = levels_[start] != 0;
            ++start;
        }
        scan_ = start;
        const double stopSlot = static_cast<double>(start) + 9.5 * ticksPerReceiverBit_;
        // Without the middle of the stop slot the character must wait. scan_ stays on its start
        // edge and previousMark_ stays true, so the next call finds the same edge again.
        if (start >= levels_.size() || stopSlot >= static_cast<double>(levels_.size()))
            break;
        if (LevelAt(static_cast<double>(start) + 0.5 * ticksPerReceiverBit_)) {
            // A glitch, not a start bit.
            previousMark_ = false;
            scan_ = start + 1;
            continue;
        }
        unsigned byte = 0;
        for (int slot = 1; slot <= 8; ++slot) {
            if (LevelAt(static_cast<double>(start) + (slot + 0.5) * ticksPerReceiverBit_))
                byte |= 1u << (slot - 1);
        }
        received += static_cast<char>(byte);
        // The receiver looks for the next start bit from the middle of the stop slot on.
        scan_ = static_cast<std::size_t>(stopSlot);
        // If the stop slot is at space, the line must return to mark before another start bit
        // counts.
        previousMark_ = LevelAt(stopSlot);
        ++scan_;
    }
    // Drops the ticks already used. scan_ is at most the size here, since a character is read only
    // when its stop slot lies inside levels_.
    levels_.erase(levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(scan_));
    scan_ = 0;
    return received;
}

std::string LineReceiver::Receive(std::span<const LineSegment> segments) {
    if (senderSpeed_ == receiverSpeed_) {
        std::string bytes;
        for (const LineSegment& segment : segments)
            bytes += segment.bytes;
        return bytes;
    }
    for (const LineSegment& segment : segments)
        Append(segment);
    return Sample();
}

} // namespace sim
