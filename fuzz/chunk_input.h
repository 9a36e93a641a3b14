#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The fuzz targets' input layout: one settings byte, then chunks, each a
// length and its bytes. A length byte below 0xC0 is the length itself;
// otherwise its low six bits and the next byte make a 14-bit length, so a
// chunk can be as large as a stalled window's delivery.
namespace fuzzinput {

inline constexpr std::size_t MaxChunk = 0x3FFF;

class ChunkReader {
public:
    ChunkReader(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}

    std::uint8_t Settings() const { return size_ > 0 ? data_[0] : 0; }

    // False when the input is used up; chunk may be empty.
    bool Next(std::string_view& chunk) {
        if (at_ >= size_) {
            return false;
        }
        std::size_t length = data_[at_++];
        if (length >= 0xC0 && at_ < size_) {
            length = ((length & 0x3F) << 8) | data_[at_++];
        }
        length = std::min(length, size_ - at_);
        chunk = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 1;
};

// Writes bytes as chunks of chunkSize, in the layout ChunkReader reads.
inline std::string EncodeChunks(std::uint8_t settings, std::string_view bytes,
                                std::size_t chunkSize) {
    chunkSize = std::clamp<std::size_t>(chunkSize, 1, MaxChunk);
    std::string input(1, static_cast<char>(settings));
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        const std::string_view chunk = bytes.substr(at, chunkSize);
        if (chunk.size() < 0xC0) {
            input += static_cast<char>(chunk.size());
        } else {
            input += static_cast<char>(0xC0 | (chunk.size() >> 8));
            input += static_cast<char>(chunk.size() & 0xFF);
        }
        input += chunk;
    }
    return input;
}

} // namespace fuzzinput
