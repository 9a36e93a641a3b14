#pragma once

#include <chrono>
#include <cstdint>

namespace sim {

// Timing of a TIC line: each character is a start bit, 7 data bits, a parity
// bit and a stop bit; frames are separated by 16.7 to 33.4 ms of silence.
inline constexpr int BitsPerCharacter = 10;
inline constexpr std::chrono::microseconds ShortestFrameGap{16'700};
inline constexpr std::chrono::microseconds LongestFrameGap{33'400};

// Characters per second at a line speed: 120 at 1200 bit/s, 960 at 9600.
constexpr int CharactersPerSecond(int bitsPerSecond) {
    return bitsPerSecond / BitsPerCharacter;
}

// Whole bit times of a line speed in a duration.
constexpr std::uint64_t BitTimes(std::chrono::nanoseconds duration, int bitsPerSecond) {
    return static_cast<std::uint64_t>(duration.count()) *
           static_cast<std::uint64_t>(bitsPerSecond) / 1'000'000'000u;
}

} // namespace sim
