/*
 * Keeps a character screen up to date from received bytes and notes which columns a view must
 * repaint. Each byte is classed through a table; printable bytes are written in runs, while the
 * others move the caret or scroll. Rows live in a ring, and the change spans are stored by
 * physical row as the cells are, so both follow a scroll without being moved. A view reads the
 * scroll count and spans first and calls ClearChanges afterwards.
 */
#include "terminal_screen.h"

#include <algorithm>
#include <array>

namespace terminal {

namespace {

// Ignore must stay the first value, zero: MakeByteActions value-initialises its table and relies
// on unlisted control bytes getting it.
enum class ByteAction : std::uint8_t { Ignore, Printable, Backspace, Tab, LineFeed, Return };

constexpr std::array<ByteAction, 256> MakeByteActions() {
    std::array<ByteAction, 256> actions{};
    for (std::size_t byte = 0x20; byte <= 0xFF; ++byte) {
        actions[byte] = ByteAction::Printable;
    }
    actions[0x08] = ByteAction::Backspace;
    actions[0x09] = ByteAction::Tab;
    actions[0x0A] = ByteAction::LineFeed;
    actions[0x0C] = ByteAction::LineFeed; // form feed does not clear the screen
    actions[0x0D] = ByteAction::Return;
    return actions;
}

constexpr std::array<ByteAction, 256> ByteActions = MakeByteActions();

} // namespace

// The clamped sizes are used for every allocation, which works because columns_ and rows_ are
// declared before the vectors. With 80 columns the tab stops are 0, 8, up to 72.
TerminalScreen::TerminalScreen(int columns, int rows, TextAttributes attributes)
    : columns_(std::clamp(columns, 2, 256))
    , rows_(std::clamp(rows, 2, 100))
    , attributeTable_{attributes}
    , cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
             TerminalCell{0, 0})
    , changed_(static_cast<std::size_t>(rows_))
    , tabStops_(static_cast<std::size_t>(columns_)) {
    for (int column = 0; column < columns_; column += TabWidth) {
        tabStops_[static_cast<std::size_t>(column)] = true;
    }
}

bool TerminalScreen::IsTabStop(int column) const {
    return column >= 0 && column < columns_ && tabStops_[static_cast<std::size_t>(column)];
}

// Cuts the chunk into runs of printable bytes, so the caret row and change span are worked out
// once per run. "AB\r\nC" becomes a run of two, a return, a line feed and a run of one.
bool TerminalScreen::ReceiveChunk(std::string_view chunk) {
    if (chunk.size() > MaxChunkSize) {
        return false;
    }
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    const std::size_t size = chunk.size();
    std::size_t at = 0;
    while (at < size) {
        if (ByteActions[bytes[at]] != ByteAction::Printable) {
            WriteByte(bytes[at]);
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < size && ByteActions[bytes[end]] == ByteAction::Printable) {
            ++end;
        }
        PutPrintableRun(bytes + at, end - at);
        at = end;
    }
    return true;
}

void TerminalScreen::WriteByte(std::uint8_t byte) {
    switch (ByteActions[byte]) {
    case ByteAction::Printable:
        PutPrintable(byte);
        break;
    case ByteAction::Backspace:
        // Only the caret moves; the character stays until something overwrites it.
        caretColumn_ = std::max(caretColumn_ - 1, 0);
        break;
    case ByteAction::Tab:
        Tab();
        break;
    case ByteAction::LineFeed:
        LineFeed();
        break;
    case ByteAction::Return:
        caretColumn_ = 0;
        break;
    case ByteAction::Ignore:
        break;
    }
}

void TerminalScreen::PutPrintable(std::uint8_t byte) {
    PutPrintableRun(&byte, 1);
}

// A run holds no control byte, so it stays on one row. With 80 columns, the caret at 78 and five
// bytes, the first goes to column 78, the caret stops at 79, the fifth byte lands there and the
// three between are lost; columns [78, 80) are marked.
void TerminalScreen::PutPrintableRun(const std::uint8_t* run, std::size_t count) {
    const int physicalRow = PhysicalRow(caretRow_);
    TerminalCell* const row = &cells_[CellIndex(0, physicalRow)];
    const int first = caretColumn_;
    // Bytes that fit before the last column advance the caret; with no wrap,
    // the rest all land in the last column, where only the final one stays.
    const auto beforeLast = static_cast<std::size_t>(columns_ - 1 - caretColumn_);
    const std::size_t advancing = std::min(count, beforeLast);
    for (std::size_t index = 0; index < advancing; ++index) {
        row[caretColumn_ + static_cast<int>(index)] = TerminalCell{run[index], currentAttributes_};
    }
    caretColumn_ += static_cast<int>(advancing);
    int end = caretColumn_;
    if (count > advancing) {
        row[columns_ - 1] = TerminalCell{run[count - 1], currentAttributes_};
        end = columns_;
    }
    MarkChanged(physicalRow, first, end);
}

// Moves the caret without touching the cells passed over. With no stop to the right, as from
// column 72 of 80, it stays where it is.
void TerminalScreen::Tab() {
    for (int column = caretColumn_ + 1; column < columns_; ++column) {
        if (tabStops_[static_cast<std::size_t>(column)]) {
            caretColumn_ = column;
            return;
        }
    }
}

// The column is kept: a new line starts at the left only if a return is received too.
void TerminalScreen::LineFeed() {
    if (caretRow_ < rows_ - 1) {
        ++caretRow_;
    } else {
        ScrollUp();
    }
}

void TerminalScreen::ScrollUp() {
    // The former top row becomes the new, emptied, bottom row.
    const int emptied = firstRow_;
    // With 100 rows and firstRow_ at 99, it wraps to 0, and physical row 99 is then read as screen
    // row 99, the bottom one.
    firstRow_ = firstRow_ + 1 < rows_ ? firstRow_ + 1 : 0;
    const auto begin = cells_.begin() + static_cast<std::ptrdiff_t>(CellIndex(0, emptied));
    std::fill(begin, begin + columns_, TerminalCell{0, currentAttributes_});
    // Replaces the span left by the row that scrolled away, since the whole row is now new.
    changed_[static_cast<std::size_t>(emptied)] = ColumnSpan{0, columns_};
    if (scrollCount_ < rows_) {
        ++scrollCount_;
    }
}

void TerminalScreen::MarkChanged(int physicalRow, int first, int end) {
    ColumnSpan& span = changed_[static_cast<std::size_t>(physicalRow)];
    if (span.IsEmpty()) {
        span = ColumnSpan{first, end};
    } else {
        // One span per row covers both changes and the gap between them: [2, 4) and [10, 12) give
        // [2, 12).
        span.first = std::min(span.first, first);
        span.end = std::max(span.end, end);
    }
}

void TerminalScreen::Clear() {
    std::fill(cells_.begin(), cells_.end(), TerminalCell{0, currentAttributes_});
    firstRow_ = 0;
    caretColumn_ = 0;
    caretRow_ = 0;
    // Every row is repainted whole: scrolls still pending have nothing to move.
    scrollCount_ = 0;
    std::fill(changed_.begin(), changed_.end(), ColumnSpan{0, columns_});
}

// Spans are numbered as after the counted scrolls, so both are reset together.
void TerminalScreen::ClearChanges() {
    std::fill(changed_.begin(), changed_.end(), ColumnSpan{});
    scrollCount_ = 0;
}

} // namespace terminal
