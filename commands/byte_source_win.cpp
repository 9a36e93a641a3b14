#include "byte_source.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace commands {

// Windows hands the program its arguments in the local code page; names are
// opened as such. Pipes and devices are read as a stream with the byte bound.
bool ReadWholeSource(const std::string& name,
                     const std::function<void(std::string_view block)>& consume,
                     const StreamBounds& bounds, std::string& error) {
    std::error_code kind;
    const bool regular = std::filesystem::is_regular_file(name, kind);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::array<char, 64 * 1024> buffer{};
    std::uint64_t total = 0;
    bool ok = true;
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file)) {
        total += got;
        if (!regular && total > bounds.maxBytes) {
            error = "source sans fin refusée, lecture arrêtée";
            ok = false;
            break;
        }
        consume(std::string_view(buffer.data(), got));
    }
    if (ok && std::ferror(file) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    std::fclose(file);
    return ok;
}

} // namespace commands
