#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace reliability {

// Every file of the captures folder whose name ends in ".bin", whole.
std::vector<std::string> LoadCaptures(const std::filesystem::path& folder);

// The complete STX .. CR ETX frames of a raw capture, in order; what lies
// outside them (a head or tail cut by the recording) is left out.
std::vector<std::string> CompleteFrames(const std::string& capture);

// An endless, seeded stream of what a faulty line may carry: whole raw
// captures, single real frames, frames from an outside source (the simulated
// meters), junk, frames broken off by EOT, NUL runs, frames too long for the
// pending limit or for the size limit, and bare STX CR ETX. The same seed
// gives the same bytes.
class MixedStream {
public:
    using FrameSource = std::function<std::string(std::mt19937_64& random)>;

    MixedStream(std::vector<std::string> captures, std::uint64_t seed);

    // Adds a source of well-formed frames, drawn as often as a real frame.
    void AddFrameSource(FrameSource source);

    // The next piece of the stream, at least one byte.
    std::string NextSegment();

private:
    std::string Junk(std::size_t length);
    std::string LongFrame(std::size_t length);

    std::vector<std::string> captures_;
    std::vector<std::string> frames_;
    std::vector<FrameSource> sources_;
    std::mt19937_64 random_;
};

// Seeded chunk sizes as a serial driver hands them out: mostly small, some up
// to a full driver buffer, a few far larger, as after a stall of the window.
class ChunkSizes {
public:
    explicit ChunkSizes(std::uint64_t seed);
    std::size_t Next();

private:
    std::mt19937_64 random_;
};

} // namespace reliability
