// Writes the fuzz targets' seed inputs from the real meter captures: each
// capture cut into chunks of a few sizes, in the targets' input layout.
// Usage: fuzz_seeds <captures folder> <output folder>

#include "chunk_input.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <captures folder> <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path captures = argv[1];
    const std::filesystem::path output = argv[2];
    // Folders that already exist are left as they are, so the tool can run again on the same
    // output.
    std::filesystem::create_directories(output);

    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(captures)) {
        if (entry.path().extension() != ".bin") {
            continue;
        }
        // Binary mode keeps the CR and LF bytes of the groups untouched on every platform.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        // The sizes exercise both length forms of the layout: 7 and 64 take one byte, while 5000
        // (0x1388) is written as 0xD3 0x88. The last chunk of a capture may be shorter.
        for (const std::size_t chunkSize : {7, 64, 1024, 2048, 5000}) {
            // In the splitter target, 0 picks the limits 4096 and 2048 and 1 picks 64 and 32, both
            // with a handler that does not fail.
            for (const std::uint8_t settings : {0, 1}) {
                // Size and settings are part of the name, so the ten seeds of one capture don't
                // overwrite each other.
                const auto name = entry.path().stem().string() + "-c" + std::to_string(chunkSize) +
                                  "-s" + std::to_string(settings);
                std::ofstream out(output / name, std::ios::binary);
                out << fuzzinput::EncodeChunks(settings, bytes, chunkSize);
                if (!out) {
                    std::fprintf(stderr, "cannot write %s\n", (output / name).c_str());
                    return 1;
                }
                ++written;
            }
        }
    }
    // A folder without captures is a failure, so a wrong path does not pass for a finished run
    // with no seeds.
    if (written == 0) {
        std::fprintf(stderr, "no capture (*.bin) in %s\n", captures.c_str());
        return 1;
    }
    return 0;
}
