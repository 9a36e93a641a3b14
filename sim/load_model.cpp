/*
 * Simulates a power that follows a target which jumps at random moments. Each step may draw a new
 * target, then moves the power part of the way there, adds jitter and clamps the result. All draws
 * come from one seeded generator, so their order matters for repeating a run.
 */
#include "load_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr double MeanSecondsBetweenSwitches = 90.0;
constexpr double SettlingSeconds = 4.0;
constexpr double JitterVaPerSqrtSecond = 15.0;
} // namespace

LoadModel::LoadModel(std::uint32_t seed, double baseVa, double maxVa)
    : rng_(seed)
    , baseVa_(baseVa)
    , maxVa_(maxVa)
    , targetVa_(baseVa)
    , va_(baseVa) {
    targetVa_ =
        std::uniform_real_distribution<double>(baseVa_, baseVa_ + 0.5 * (maxVa_ - baseVa_))(rng_);
    va_ = targetVa_;
}

double LoadModel::Advance(std::chrono::duration<double> elapsed) {
    const double seconds = std::max(0.0, elapsed.count());
    if (seconds == 0.0)
        return va_;
    // A 10 s step switches with a chance of 1 - exp(-10 / 90), about 10.5 %.
    const double switchChance = 1.0 - std::exp(-seconds / MeanSecondsBetweenSwitches);
    if (std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < switchChance) {
        // Mostly small loads, now and then a heater or an oven.
        const double share = std::pow(std::uniform_real_distribution<double>(0.0, 1.0)(rng_), 2.0);
        targetVa_ = baseVa_ + share * 0.8 * (maxVa_ - baseVa_);
    }
    // Covers about 63 % of the remaining distance in 4 s.
    va_ += (targetVa_ - va_) * (1.0 - std::exp(-seconds / SettlingSeconds));
    // The spread grows with the square root of time, so many short steps scatter about as much as
    // one long one.
    va_ += std::normal_distribution<double>(0.0, JitterVaPerSqrtSecond * std::sqrt(seconds))(rng_);
    va_ = std::clamp(va_, 0.5 * baseVa_, maxVa_);
    return va_;
}

} // namespace sim
