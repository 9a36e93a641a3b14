// Feeds arbitrary chunk sequences to the terminal's screen model and checks,
// after each chunk, that the caret is inside the screen, that every cell and
// the caret equal those of a plain reference screen kept beside it, and that
// the recorded changes cover every cell that changed (what the view repaints).
// Writes outside the screen are caught by the address sanitizer.
//
// The settings byte picks the screen size (the view's, small ones, and sizes
// outside the allowed ranges, which are clamped). The caret is checked after
// every chunk; the cells and the recorded changes, which cost a walk over the
// whole screen, after each chunk whose length is 1 modulo 16 (the changes are
// then cleared, as a paint of the view does) and at the end.

#include "chunk_input.h"
#include "terminal/terminal_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

struct Size {
    int columns;
    int rows;
};

constexpr Size SizeChoices[] = {{80, 100}, {2, 2},     {9, 3},  {256, 2},
                                {1, 1},    {300, 200}, {-5, 0}, {17, 100}};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "terminal screen property broken: %s\n", what);
    std::abort();
}

// The screen rules written out plainly: a grid of bytes, rows moved one by
// one on a scroll.
class ReferenceScreen {
public:
    ReferenceScreen(int columns, int rows)
        : columns_(columns)
        , rows_(rows)
        , cells_(static_cast<std::size_t>(columns * rows), 0) {}

    void Receive(std::string_view chunk) {
        if (chunk.size() > 1024) {
            return;
        }
        for (const char byte : chunk) {
            Write(static_cast<std::uint8_t>(byte));
        }
    }

    std::uint8_t At(int column, int row) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    int caretColumn = 0;
    int caretRow = 0;

private:
    void Write(std::uint8_t byte) {
        switch (byte) {
        case 0x08:
            caretColumn = std::max(caretColumn - 1, 0);
            return;
        case 0x09:
            for (int next = caretColumn + 1; next < columns_; ++next) {
                if (next % 8 == 0) {
                    caretColumn = next;
                    return;
                }
            }
            return;
        case 0x0A:
        case 0x0C:
            if (caretRow + 1 < rows_) {
                ++caretRow;
            } else {
                std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
                std::fill(cells_.end() - columns_, cells_.end(), 0);
            }
            return;
        case 0x0D:
            caretColumn = 0;
            return;
        default:
            if (byte < 0x20) {
                return;
            }
            cells_[static_cast<std::size_t>(caretRow * columns_ + caretColumn)] = byte;
            caretColumn = std::min(caretColumn + 1, columns_ - 1);
        }
    }

    int columns_;
    int rows_;
    std::vector<std::uint8_t> cells_;
};

std::vector<std::uint8_t> Snapshot(const terminal::TerminalScreen& screen) {
    std::vector<std::uint8_t> cells;
    cells.reserve(static_cast<std::size_t>(screen.Columns() * screen.Rows()));
    for (int row = 0; row < screen.Rows(); ++row) {
        for (int column = 0; column < screen.Columns(); ++column) {
            cells.push_back(screen.Cell(column, row).character);
        }
    }
    return cells;
}

// What the view shows after moving the last painted picture up by the
// recorded scrolls and repainting the recorded changes and the uncovered
// strip must be the screen as it now is.
void CheckChanges(const terminal::TerminalScreen& screen, const std::vector<std::uint8_t>& painted) {
    const int columns = screen.Columns();
    const int rows = screen.Rows();
    const int scrolls = screen.ScrollCount();
    if (scrolls < 0 || scrolls > rows) {
        Fail("the scroll count is outside 0..Rows");
    }
    for (int row = 0; row < rows; ++row) {
        const terminal::ColumnSpan span = screen.ChangedColumns(row);
        if (!span.IsEmpty() && (span.first < 0 || span.end > columns)) {
            Fail("a changed span lies outside the screen");
        }
        if (row + scrolls >= rows) {
            continue;
        }
        for (int column = 0; column < columns; ++column) {
            const bool repainted = !span.IsEmpty() && column >= span.first && column < span.end;
            const auto shown =
                painted[static_cast<std::size_t>((row + scrolls) * columns + column)];
            if (!repainted && shown != screen.Cell(column, row).character) {
                Fail("a changed cell is not in the recorded changes");
            }
        }
    }
}

void CheckScreen(const terminal::TerminalScreen& screen, const ReferenceScreen& reference,
                 const std::vector<std::uint8_t>& painted) {
    for (int row = 0; row < screen.Rows(); ++row) {
        for (int column = 0; column < screen.Columns(); ++column) {
            if (screen.Cell(column, row).character != reference.At(column, row)) {
                Fail("a cell differs from the reference screen");
            }
        }
    }
    CheckChanges(screen, painted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzinput::ChunkReader input(data, size);
    const std::uint8_t settings = input.Settings();
    const Size wanted = SizeChoices[settings & 0x07];

    terminal::TerminalScreen screen(wanted.columns, wanted.rows);
    const int columns = screen.Columns();
    const int rows = screen.Rows();
    if (columns != std::clamp(wanted.columns, 2, 256) || rows != std::clamp(wanted.rows, 2, 100)) {
        Fail("the screen size is not clamped to the allowed ranges");
    }
    ReferenceScreen reference(columns, rows);
    std::vector<std::uint8_t> painted = Snapshot(screen);
    screen.ClearChanges();

    std::string_view chunk;
    while (input.Next(chunk)) {
        const int caretColumn = screen.CaretColumn();
        const int caretRow = screen.CaretRow();
        const bool taken = screen.ReceiveChunk(chunk);
        reference.Receive(chunk);

        if (taken != (chunk.size() <= terminal::TerminalScreen::MaxChunkSize)) {
            Fail("a chunk is taken or dropped against the size rule");
        }
        if (!taken && (screen.CaretColumn() != caretColumn || screen.CaretRow() != caretRow)) {
            Fail("a dropped chunk moved the caret");
        }
        if (screen.CaretColumn() < 0 || screen.CaretColumn() >= columns || screen.CaretRow() < 0 ||
            screen.CaretRow() >= rows) {
            Fail("the caret left the screen");
        }
        if (screen.CaretColumn() != reference.caretColumn ||
            screen.CaretRow() != reference.caretRow) {
            Fail("the caret differs from the reference screen");
        }
        if (chunk.size() % 16 == 1) {
            CheckScreen(screen, reference, painted);
            painted = Snapshot(screen);
            screen.ClearChanges();
        }
    }
    CheckScreen(screen, reference, painted);
    return 0;
}
