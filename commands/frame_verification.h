#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace commands {

// Exit statuses of --verify.
inline constexpr int VerifyAllPass = 0;
// A frame failed, a file held no frame at all, or its last frame was cut.
inline constexpr int VerifySomeFail = 1;
// A file could not be read to its end, or the report could not be written.
inline constexpr int VerifyUnreadable = 2;

// Bounds for the sources that are read as a stream rather than a file of a
// known size: pipes, FIFOs, character devices.
struct VerifyLimits {
    // More than this from one such source is taken for an endless one
    // (/dev/zero, a live serial port) and refused.
    std::uint64_t streamBytes = std::uint64_t{64} * 1024 * 1024;
    // How long a FIFO may stay without a writer, and a character device
    // without a byte, before the reading is given up.
    std::chrono::milliseconds quietLimit{5000};
};

// Checks every frame of the files, cut by the rules the program logs them
// by (chunks of at most 1024 bytes, as the serial line delivers them). Names
// are the file system's bytes, as given on the command line. Writes one line
// per failing frame to out (its file, number from 1, byte offset of its STX
// and failing groups), a line for a file that holds no frame and one for a
// file that ends inside a frame, then the summary "N trames, M en erreur" of
// the whole frames as the last line; a file that cannot be read to its end
// is named on err with the reason. File names and the files' bytes are
// printed with every control character and every byte that is not UTF-8
// escaped (\xHH), so that no file can forge the report or drive the
// terminal. Returns VerifyUnreadable when a file could not be read or out
// could not be written, else VerifySomeFail when a frame failed, a file held
// no frame or ended inside a frame, else VerifyAllPass. Texts are UTF-8.
int VerifyFrameFiles(const std::vector<std::string>& files, std::FILE* out, std::FILE* err,
                     const VerifyLimits& limits = {});

} // namespace commands
