#pragma once

#include "meter_clock.h"
#include "tic_encoder.h"

#include <string>

namespace sim {

// A simulated electricity meter: the frames it sends, with values that move on
// with time like a real installation's.
class Meter {
public:
    Meter() = default;
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    virtual ~Meter() = default;

    virtual tic::Mode Mode() const = 0;

    // The encoded frame (STX ... ETX) that the meter starts to send at now.
    // Energy, power and dates move on from the previous call; now never goes
    // back between calls.
    virtual std::string NextFrame(MeterTime now) = 0;
};

// Formats value as width decimal digits, zero-padded; larger values keep
// their last width digits, as a meter's index rolls over.
std::string Digits(long long value, int width);

} // namespace sim
