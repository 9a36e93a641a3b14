// Feeds arbitrary chunk sequences to the frame splitter and checks each
// frame and the pending text against the frame rules and against the plain
// reference statement of those rules, and that every byte fed is framed,
// reported dropped or still pending.
//
// The settings byte picks the limits (the program's, or small ones that the
// fuzzer reaches quickly) and whether the frame handler fails now and then.

#include "chunk_input.h"
#include "frames/frame_splitter.h"
#include "reference_splitter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Limits {
    std::size_t size;
    std::size_t maxBufferSize;
};

// The program's limits, and smaller ones that the fuzzer reaches quickly.
constexpr Limits LimitChoices[] = {{4096, 2048}, {64, 32}, {8, 4}, {16, 40}};

const std::string_view FrameEnd("\r\x03", 2);

struct HandlerFailure {};

// Every fifth frame length makes the handler fail, when the settings ask.
bool HandlerFails(bool failing, std::string_view frame) {
    return failing && frame.size() % 5 == 0;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "frame splitter property broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzinput::ChunkReader input(data, size);
    const std::uint8_t settings = input.Settings();
    const Limits limits = LimitChoices[settings & 0x03];
    const bool failing = (settings & 0x04) != 0;

    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    splitter.SetStopString(FrameEnd);
    splitter.SetSize(limits.size);
    splitter.SetMaxBufferSize(limits.maxBufferSize);
    reliability::ReferenceSplitter reference(std::string(1, '\x02'), std::string(FrameEnd),
                                             {limits.size, limits.maxBufferSize});

    std::vector<std::string> frames;
    splitter.SetOnPacket([&frames, failing](std::string_view frame) {
        frames.emplace_back(frame);
        if (HandlerFails(failing, frame)) {
            throw HandlerFailure{};
        }
    });

    std::size_t dropped = 0;
    splitter.SetOnDiscard(
        [&dropped](frames::FrameSplitter::Discard, std::size_t bytes) { dropped += bytes; });
    std::size_t fed = 0;
    std::size_t inFrames = 0;

    std::string_view chunk;
    while (input.Next(chunk)) {
        fed += chunk.size();
        frames.clear();
        try {
            splitter.HandleChunk(chunk);
        } catch (const HandlerFailure&) {
        }
        const auto expected = reference.Feed(
            chunk, [failing](std::string_view frame) { return HandlerFails(failing, frame); });

        for (const auto& frame : frames) {
            if (frame.empty() || frame.front() != '\x02') {
                Fail("a frame does not start with STX");
            }
            const bool closed =
                frame.size() >= 3 && std::string_view(frame).substr(frame.size() - 2) == FrameEnd;
            if (!closed && frame.size() != limits.size) {
                Fail("a frame neither ends with CR ETX nor has the size limit's length");
            }
            if (frame.size() > limits.size) {
                Fail("a frame is longer than the size limit");
            }
        }
        if (splitter.PendingSize() >= limits.maxBufferSize) {
            Fail("the pending text reached the limit between chunks");
        }
        if (frames != expected) {
            Fail("the frames differ from the reference rules");
        }
        if (splitter.PendingSize() != reference.PendingSize()) {
            Fail("the pending text differs from the reference rules");
        }
        for (const auto& frame : frames) {
            inFrames += frame.size();
        }
        if (inFrames + dropped + splitter.PendingSize() != fed) {
            Fail("bytes neither framed, reported dropped nor pending");
        }
    }
    return 0;
}
