#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The real meter captures, by file name, from the fixtures folder.
inline std::string ReadCapture(std::string_view name) {
    std::ifstream file(std::string(QUALVEN_FIXTURES_DIR) + "/" + std::string(name),
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// stream cut into chunks of at most size bytes, as a serial line hands them out.
inline std::vector<std::string_view> Chunks(std::string_view stream, std::size_t size) {
    std::vector<std::string_view> chunks;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        chunks.push_back(stream.substr(at, size));
    }
    return chunks;
}

inline constexpr const char* CaptureNames[] = {
    "hist_mono_hc_nokyyz.bin",
    "hist_tri_base_lains_2023_canon.bin",
    "std_mono_lains.bin",
    "std_tri_prod_openhab_rebuilt.bin",
};

} // namespace bench
