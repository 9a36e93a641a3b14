#pragma once

#include <algorithm>
#include <optional>

namespace report {

// How far the mean lies from the nearer limit, in three standard deviations:
// Cpk = min(high - mean, mean - low) / (3 sigma); with one limit only, that
// side alone. None without a limit, or when sigma is zero or unknown.
inline std::optional<double> Cpk(std::optional<double> mean, std::optional<double> sigma,
                                 std::optional<double> low, std::optional<double> high) {
    if (!mean || !sigma || !(*sigma > 0) || (!low && !high))
        return std::nullopt;
    const double fromHigh = high ? *high - *mean : *mean - *low;
    const double fromLow = low ? *mean - *low : fromHigh;
    return std::min(fromHigh, fromLow) / (3 * *sigma);
}

} // namespace report
