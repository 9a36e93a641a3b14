/*
 * Turns the pace of the last read into a pause before the next one, bounded by the buffer's size.
 */
#include "serial/receive_rest.h"

#include <algorithm>

namespace serial {

std::chrono::microseconds ReceiveRest(std::size_t bytes, std::chrono::microseconds sinceLastRead,
                                      std::size_t receiveBufferBytes) {
    if (bytes == 0 || sinceLastRead <= std::chrono::microseconds::zero())
        return std::chrono::microseconds::zero();
    const std::chrono::microseconds longest = LongestReceiveRest;
    const long double budgetBytes = static_cast<long double>(receiveBufferBytes) * 3 / 4;
    // In floating point: sinceLastRead times the budget may not fit in 64 bits.
    const long double toFillBudget = static_cast<long double>(sinceLastRead.count()) * budgetBytes /
                                     static_cast<long double>(bytes);
    // With 2048 bytes of buffer the budget is 1536: 1024 bytes in 10 ms give 15 ms, while 15 bytes
    // in 16 ms give about 1638 ms, cut to 100.
    if (toFillBudget >= static_cast<long double>(longest.count()))
        return longest;
    return std::chrono::microseconds(static_cast<long long>(toFillBudget));
}

} // namespace serial
