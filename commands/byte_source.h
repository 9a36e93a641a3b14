#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace commands {

// Bounds for a source read as a stream (a pipe, a FIFO, a character device)
// rather than as a file of a known size.
struct StreamBounds {
    // More bytes than this means an endless source, which is refused.
    std::uint64_t maxBytes = 0;
    // How long a FIFO may wait for its first writer, and a character device
    // stay without a byte, before the reading is given up.
    std::chrono::milliseconds quietLimit{0};
};

// Reads the source named by name (the file system's bytes) from its start to
// its end and hands its bytes to consume in order, in blocks. A regular file
// is read to its end; a pipe or a FIFO until its writers are gone, waiting at
// most bounds.quietLimit for a first writer; a character device until it
// ends or stays quiet for bounds.quietLimit. False with a French reason in
// error when the source cannot be opened or read, is a folder, or ends no
// other way than by a bound; what was read until then has been consumed.
bool ReadWholeSource(const std::string& name,
                     const std::function<void(std::string_view block)>& consume,
                     const StreamBounds& bounds, std::string& error);

} // namespace commands
