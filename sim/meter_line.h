#pragma once

#include "meter.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace sim {

// A stretch of a serial line: idleBits bit times of silence (the line at
// mark), then characters back to back.
struct LineSegment {
    std::uint64_t idleBits = 0;
    std::string bytes;
};

struct MeterLineSettings {
    // The meter's date and time when the line starts.
    MeterTime start{};
    // Chance that a Historique frame is cut short by EOT; Standard meters
    // never do it.
    double eotProbability = 0.01;
    // Chance per character that one of its 7 data bits is flipped on the
    // way, as a weak receiving stage does; the parity is not checked, so the
    // character arrives changed.
    double bitErrorRate = 0.0;
    std::uint32_t seed = 3;
};

// A meter sending frame after frame on its line at the speed of its mode, in
// simulated time: the caller moves the line on and gets what was sent
// meanwhile. Characters are handed out whole, once their stop bit is sent.
class MeterLine {
public:
    MeterLine(std::unique_ptr<Meter> meter, MeterLineSettings settings);

    tic::Mode Mode() const { return mode_; }
    int BitsPerSecond() const { return tic::BitsPerSecond(mode_); }
    // The meter's clock: the start plus the simulated time the line has run.
    MeterTime Now() const;

    // Runs the line for elapsed simulated time.
    std::vector<LineSegment> Advance(std::chrono::nanoseconds elapsed);

private:
    void StartFrame();
    void AddBitErrors();

    std::unique_ptr<Meter> meter_;
    tic::Mode mode_;
    MeterLineSettings settings_;
    std::mt19937 rng_;
    // Apart from rng_, so that a noisy line keeps the frames and gaps of a
    // clean one with the same seed.
    std::mt19937 noise_;

    // Simulated time in bit times of this line, and the nanoseconds times the
    // speed left over from the last step (less than one bit time).
    std::uint64_t bitClock_ = 0;
    std::uint64_t carry_ = 0;

    std::string frame_;
    std::size_t sent_ = 0;
    int bitsIntoCharacter_ = 0;
    std::uint64_t gapLeft_ = 0;
};

} // namespace sim
