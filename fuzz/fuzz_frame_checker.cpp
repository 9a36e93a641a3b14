// Feeds arbitrary chunk sequences through the frame splitter to the frame
// checker, and arbitrary bytes to the checker directly, and checks each
// verdict: problems lie inside the frame, a frame that passes is well formed
// by a plain restatement of the group rules, and a reused result gives the
// verdict a fresh one gives.

#include "checking/frame_checker.h"
#include "chunk_input.h"
#include "frames/frame_splitter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborting, rather than returning, makes libFuzzer stop and keep the input that broke the
// property.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "frame checker property broken: %s\n", what);
    std::abort();
}

// Every group is LF, label, separator, ..., separator, checksum, CR, with the
// checksum of its mode's rule; bytes are printable or the separator.
bool WellFormed(std::string_view frame, tic::Mode mode) {
    // The checker also gets raw bytes without a splitter, so STX and ETX are optional here; at
    // most one of each is taken off.
    if (!frame.empty() && frame.front() == '\x02') {
        frame.remove_prefix(1);
    }
    if (!frame.empty() && frame.back() == '\x03') {
        frame.remove_suffix(1);
    }
    const char separator = mode == tic::Mode::Standard ? '\t' : ' ';
    std::size_t groups = 0;
    while (!frame.empty()) {
        // One CR left over after the last group is accepted but adds no group, so STX CR ETX alone
        // still fails at the final count.
        if (frame == "\r") {
            break;
        }
        if (frame.front() != '\n') {
            return false;
        }
        const std::size_t end = frame.find('\r');
        if (end == std::string_view::npos) {
            return false;
        }
        // The front is LF, so end is at least 1 and end - 1 cannot wrap; content excludes both LF
        // and CR.
        const std::string_view content = frame.substr(1, end - 1);
        frame.remove_prefix(end + 1);
        // The size test comes first because size() - 2 would wrap on shorter content. The least
        // that passes is a one-byte label, a separator and a checksum, such as "A B".
        if (content.size() < 3 || content[content.size() - 2] != separator ||
            content.front() == separator) {
            return false;
        }
        unsigned sum = 0;
        // Standard mode sums the separator before the checksum too, the other mode stops ahead of
        // it. For the 7 bytes "AB 12 X" that is the 5 bytes "AB 12"; with tabs in Standard mode it
        // is 6.
        const std::size_t summed =
            mode == tic::Mode::Standard ? content.size() - 1 : content.size() - 2;
        for (std::size_t i = 0; i < content.size(); ++i) {
            const auto byte = static_cast<unsigned char>(content[i]);
            // The tab lies below 0x20, so Standard mode needs the exception for the separator. The
            // checksum byte is held to the same range although it is not summed.
            if ((byte < 0x20 || byte > 0x7E) && content[i] != separator) {
                return false;
            }
            if (i < summed) {
                sum += byte;
            }
        }
        if (content.back() != checking::TicChecksum(sum)) {
            return false;
        }
        ++groups;
    }
    return groups > 0;
}

bool SameVerdict(const checking::FrameCheck& a, const checking::FrameCheck& b) {
    if (a.mode != b.mode || a.groups != b.groups || a.address != b.address ||
        a.interrupted != b.interrupted || a.problems.size() != b.problems.size()) {
        return false;
    }
    // The problem counts were found equal above, so one index serves both lists.
    for (std::size_t i = 0; i < a.problems.size(); ++i) {
        if (a.problems[i].group != b.problems[i].group ||
            a.problems[i].offset != b.problems[i].offset ||
            a.problems[i].fault != b.problems[i].fault ||
            a.problems[i].label != b.problems[i].label) {
            return false;
        }
    }
    return true;
}

// The caller passes the same reused result for frame after frame, so anything CheckFrame leaves
// over from an earlier frame shows up as a difference from the fresh result.
void Verify(std::string_view frame, checking::FrameCheck& reused) {
    checking::CheckFrame(frame, reused);
    checking::FrameCheck fresh;
    checking::CheckFrame(frame, fresh);
    if (!SameVerdict(reused, fresh)) {
        Fail("a reused result differs from a fresh one");
    }
    for (const checking::GroupProblem& problem : fresh.problems) {
        // An offset must be below the frame's size, so a problem reported for an empty frame also
        // fails; a group number may equal the group count.
        if (problem.offset >= frame.size() || problem.group > fresh.groups) {
            Fail("a problem lies outside the frame");
        }
        // Comparing addresses, not text, proves that the label is a view into this frame; it may
        // end exactly where the frame ends.
        if (!problem.label.empty() &&
            (problem.label.data() < frame.data() ||
             problem.label.data() + problem.label.size() > frame.data() + frame.size())) {
            Fail("a label does not point into the frame");
        }
    }
    // Only this direction is checked: a well formed frame that the checker refuses goes
    // unreported. The mode is tested first because WellFormed treats every mode but Standard as
    // separated by spaces.
    if (fresh.Passes()) {
        if (fresh.mode == tic::Mode::None) {
            Fail("a passing frame has no mode");
        }
        if (!WellFormed(frame, fresh.mode)) {
            Fail("a frame passes that breaks the group rules");
        }
    }
    if (!fresh.address.empty() && frame.find(fresh.address) == std::string_view::npos) {
        Fail("the address is not in the frame");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checking::FrameCheck reused;
    // The direct pass takes the whole input, settings byte included; the chunk pass below starts
    // after that byte and carries on with the same reused result.
    Verify(std::string_view(reinterpret_cast<const char*>(data), size), reused);

    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    // The CR belongs both to the stop string and to the last group, which is why WellFormed still
    // finds it after removing ETX.
    splitter.SetStopString("\r\x03");
    splitter.SetOnPacket([&reused](std::string_view frame) { Verify(frame, reused); });
    fuzzinput::ChunkReader input(data, size);
    std::string_view chunk;
    while (input.Next(chunk)) {
        splitter.HandleChunk(chunk);
    }
    return 0;
}
