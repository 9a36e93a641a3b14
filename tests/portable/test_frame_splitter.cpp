// The frame splitter as the program sets it up, on every platform it builds
// for: frames from STX through CR ETX, whatever the chunking.
#include "frames/frame_splitter.h"
#include "row_name.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds chunks of text to a splitter and collects the frames it hands to its callback. The start
// and stop strings and the callback are set before the first chunk. The result must not depend on
// where the chunks are cut, and text outside a frame gives nothing.
struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;
};

class TicFrames : public testing::TestWithParam<SplitCase> {};

TEST_P(TicFrames, CutFromStxThroughCrEtx) {
    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    // Frames end in two CRs and an ETX: the first CR closes the last group, the second belongs to
    // this stop string.
    splitter.SetStopString("\r\x03");
    std::vector<std::string> frames;
    // The view does not own its characters, so each frame is copied into a string of its own.
    splitter.SetOnPacket([&](std::string_view frame) { frames.emplace_back(frame); });

    for (const std::string& chunk : GetParam().chunks)
        splitter.HandleChunk(chunk);

    EXPECT_EQ(frames, GetParam().frames);
}

const std::string Frame = "\x02\nADCO 012345678901 E\r\nBASE 001234567 0\r\r\x03";

INSTANTIATE_TEST_SUITE_P(
    Splitter, TicFrames,
    testing::Values(SplitCase{"whole", {Frame}, {Frame}},
                    SplitCase{"two in one chunk", {Frame + Frame}, {Frame, Frame}},
                    SplitCase{"stop string cut between chunks",
                              {Frame.substr(0, Frame.size() - 1), Frame.substr(Frame.size() - 1)},
                              {Frame}},
                    SplitCase{"byte by byte",
                              [] {
                                  std::vector<std::string> bytes;
                                  for (char c : Frame)
                                      bytes.emplace_back(1, c);
                                  // One string per character, so the two-character stop string
                                  // also arrives in two chunks.
                                  return bytes;
                              }(),
                              {Frame}},
                    SplitCase{"noise before and after", {"xx" + Frame + "\r\x03yy"}, {Frame}},
                    SplitCase{"incomplete frame kept pending", {Frame.substr(0, 10)}, {}}),
    RowName<SplitCase>);

} // namespace
