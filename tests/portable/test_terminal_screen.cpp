// The terminal view's character screen, on every platform it builds for.
#include "terminal/terminal_screen.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Sends text to a small screen and reads its rows back as strings, in which empty cells count as
// spaces and trailing spaces are dropped; spaces that were received at the end of a row are
// therefore not seen.
std::string RowText(const terminal::TerminalScreen& screen, int row) {
    std::string text;
    for (int column = 0; column < screen.Columns(); ++column) {
        const auto character = screen.Cell(column, row).character;
        text += character == 0 ? ' ' : static_cast<char>(character);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST(TerminalScreen, LinesOfAFrameOnTheirRows) {
    terminal::TerminalScreen screen(40, 4);
    ASSERT_TRUE(screen.ReceiveChunk("ADCO 012345678901 E\r\nBASE 001234567 0\r\n"));
    EXPECT_EQ(RowText(screen, 0), "ADCO 012345678901 E");
    EXPECT_EQ(RowText(screen, 1), "BASE 001234567 0");
    // Two line ends move the caret from row 0 to row 2, back at the first column.
    EXPECT_EQ(screen.CaretRow(), 2);
    EXPECT_EQ(screen.CaretColumn(), 0);
}

TEST(TerminalScreen, LastRowScrollsTheScreenUp) {
    terminal::TerminalScreen screen(10, 2);
    ASSERT_TRUE(screen.ReceiveChunk("one\r\ntwo\r\nthree"));
    // Three lines on two rows: the first one is pushed out.
    EXPECT_EQ(RowText(screen, 0), "two");
    EXPECT_EQ(RowText(screen, 1), "three");
}

TEST(TerminalScreen, OversizedChunkChangesNothing) {
    terminal::TerminalScreen screen(10, 2);
    // One character over the limit, and the whole chunk is refused rather than cut.
    EXPECT_FALSE(screen.ReceiveChunk(std::string(terminal::TerminalScreen::MaxChunkSize + 1, 'x')));
    EXPECT_EQ(RowText(screen, 0), "");
}

} // namespace
