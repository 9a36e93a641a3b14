/*
 * Writes a number as fixed-width decimal text by wrapping it modulo a power of ten.
 */
#include "meter.h"

namespace sim {

std::string Digits(long long value, int width) {
    long long modulus = 1;
    for (int i = 0; i < width; ++i)
        modulus *= 10;
    // The second modulo brings negatives into range: -1 at width 3 gives 999.
    std::string text = std::to_string(((value % modulus) + modulus) % modulus);
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

} // namespace sim
