/*
 * Loads recorded captures, cuts whole frames out of them and mixes both with generated faults into
 * a random byte stream; a separate generator picks chunk sizes for delivering bytes. Frame
 * extraction runs once, in the MixedStream constructor, and later picks draw from that pool. Every
 * choice within a stream, including those made by added sources, advances one shared generator, so
 * adding a source or changing the order of draws changes all that follows.
 */
#include "mixed_stream.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace reliability {
namespace {

constexpr char Stx = '\x02';
constexpr char Eot = '\x04';
const std::string FrameEnd("\r\x03", 2);

// Both bounds are included, and low must not exceed high. The standard leaves the distribution's
// algorithm open, so a seed repeats its values only with the same standard library.
std::size_t Uniform(std::mt19937_64& random, std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

} // namespace

std::vector<std::string> LoadCaptures(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".bin") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps a seed's picks tied to the same files.
    std::sort(files.begin(), files.end());
    std::vector<std::string> captures;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        captures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            throw std::runtime_error("cannot read " + file.string());
        }
    }
    if (captures.empty()) {
        throw std::runtime_error("no capture in " + folder.string());
    }
    return captures;
}

std::vector<std::string> CompleteFrames(const std::string& capture) {
    std::vector<std::string> frames;
    std::size_t at = capture.find(Stx);
    while (at != std::string::npos) {
        const std::size_t end = capture.find(FrameEnd, at + 1);
        if (end == std::string::npos) {
            break;
        }
        // A frame broken off by EOT restarts at the next STX.
        const std::size_t restart = capture.find(Stx, at + 1);
        if (restart != std::string::npos && restart < end) {
            at = restart;
            continue;
        }
        // For STX A B EOT STX C CR ETX, the end is found at 6 and the restart at 4, so at moves to
        // 4 and the frame is the 4 bytes from there.
        frames.push_back(capture.substr(at, end + FrameEnd.size() - at));
        at = capture.find(Stx, end);
    }
    return frames;
}

MixedStream::MixedStream(std::vector<std::string> captures, std::uint64_t seed)
    : captures_(std::move(captures))
    , random_(seed) {
    for (const auto& capture : captures_) {
        const auto frames = CompleteFrames(capture);
        frames_.insert(frames_.end(), frames.begin(), frames.end());
    }
    // NextSegment draws indexes up to frames_.size() - 1, which would wrap around for an empty
    // pool.
    if (frames_.empty()) {
        throw std::invalid_argument("the captures hold no complete frame");
    }
}

void MixedStream::AddFrameSource(FrameSource source) {
    sources_.push_back(std::move(source));
}

std::string MixedStream::NextSegment() {
    // Each bound minus the previous one is a percentage: 40 real frames, 25 sources, 5 captures,
    // 10 junk, 7 broken, 6 NUL, 4 long and 3 bare.
    const std::size_t roll = Uniform(random_, 0, 99);
    if (roll < 40) {
        return frames_[Uniform(random_, 0, frames_.size() - 1)];
    }
    if (roll < 65) {
        // Without a source this share goes to real frames, making them 65 in 100.
        if (sources_.empty()) {
            return frames_[Uniform(random_, 0, frames_.size() - 1)];
        }
        return sources_[Uniform(random_, 0, sources_.size() - 1)](random_);
    }
    if (roll < 70) {
        return captures_[Uniform(random_, 0, captures_.size() - 1)];
    }
    if (roll < 80) {
        return Junk(Uniform(random_, 1, 300));
    }
    if (roll < 87) {
        const std::string& frame = frames_[Uniform(random_, 0, frames_.size() - 1)];
        // A frame has at least 3 bytes, so the range is valid, and the cut always loses at least
        // the ETX.
        return frame.substr(0, Uniform(random_, 1, frame.size() - 1)) + Eot;
    }
    if (roll < 93) {
        return std::string(Uniform(random_, 1, 600), '\0');
    }
    if (roll < 97) {
        // Around the pending limit and the size limit.
        return LongFrame(Uniform(random_, 1500, 6000));
    }
    return std::string("\x02\r\x03", 3);
}

std::string MixedStream::Junk(std::size_t length) {
    std::string junk(length, '\0');
    for (char& byte : junk) {
        byte = static_cast<char>(Uniform(random_, 0, 255));
    }
    return junk;
}

std::string MixedStream::LongFrame(std::size_t length) {
    std::string frame(1, Stx);
    // The result is exactly length bytes: 1500 gives STX, 1497 printable characters, then CR ETX.
    // The printable range holds no control byte that could restart or end the frame early.
    while (frame.size() + FrameEnd.size() < length) {
        frame += static_cast<char>(Uniform(random_, 0x20, 0x7E));
    }
    return frame + FrameEnd;
}

ChunkSizes::ChunkSizes(std::uint64_t seed)
    : random_(seed) {}

// Never returns 0, so a caller consuming that many bytes always advances. The shares are 60, 30, 8
// and 2 in 100.
std::size_t ChunkSizes::Next() {
    const std::size_t roll = Uniform(random_, 0, 99);
    if (roll < 60) {
        return Uniform(random_, 1, 64);
    }
    if (roll < 90) {
        return Uniform(random_, 65, 1024);
    }
    if (roll < 98) {
        return Uniform(random_, 1025, 2047);
    }
    return Uniform(random_, 2048, 9000);
}

} // namespace reliability
