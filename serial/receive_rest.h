#pragma once

#include <chrono>
#include <cstddef>

namespace serial {

// After each read the port stops watching for a while: what arrives meanwhile
// gathers in the driver and comes as one chunk. A meter's line brings a few
// bytes every USB packet (16 ms through the chip's latency timer); read one
// packet at a time, the program would wake sixty times a second to show
// fifteen characters each time.
inline constexpr std::chrono::milliseconds LongestReceiveRest{100};

// How long to rest after a read of bytes that took sinceLastRead to gather:
// at that pace, no longer than the line takes to fill three quarters of the
// receive buffer, and never longer than LongestReceiveRest. A fast line thus
// never fills the buffer while nobody reads, and a reader that fell behind
// rests less each time until it has caught up. Nothing read, no rest.
std::chrono::microseconds ReceiveRest(std::size_t bytes, std::chrono::microseconds sinceLastRead,
                                      std::size_t receiveBufferBytes);

} // namespace serial
