#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace sim {

// The apparent power drawn by one household circuit: appliances switch on and
// off now and then, the power settles towards what is on, with some jitter.
class LoadModel {
public:
    // Powers in VA; baseVa <= maxVa.
    LoadModel(std::uint32_t seed, double baseVa, double maxVa);

    // Moves the load on by elapsed and returns the power now, in VA.
    double Advance(std::chrono::duration<double> elapsed);
    double Va() const { return va_; }

private:
    std::mt19937 rng_;
    double baseVa_;
    double maxVa_;
    double targetVa_;
    double va_;
};

} // namespace sim
