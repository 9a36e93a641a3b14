#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace terminal {

// Colours are 0xRRGGBB.
struct TextAttributes {
    std::uint32_t foreground = 0xFFFFFF;
    std::uint32_t background = 0x000000;
    bool underline = false;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// One cell: two bytes, so that the row emptied by a scroll is a small fill.
struct TerminalCell {
    // The received byte; 0 marks an empty cell, which shows the view's background.
    std::uint8_t character = 0;
    // Index of the cell's colours and underline in the screen's attribute
    // table (TerminalScreen::AttributesOf).
    std::uint8_t attributes = 0;
};

// Columns [first, end) of one row; empty when first >= end.
struct ColumnSpan {
    int first = 0;
    int end = 0;

    bool IsEmpty() const { return first >= end; }
    friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

// The character screen of the terminal view: Columns x Rows cells, a caret
// and tab stops, with no emulation and no wrap. Received bytes are placed at
// the caret; a line feed on the last row scrolls the whole screen up by one
// row and loses the top row. The caret is clamped to the screen, so no input
// can write outside it.
//
// Columns and rows are 0-based here: (0, 0) is the top-left cell.
//
// The screen records what changed since the last ClearChanges(): the count of
// one-row scrolls and, per row, the columns written or emptied, in the row
// numbering after those scrolls. A view repaints just that.
class TerminalScreen {
public:
    // A chunk longer than this is dropped whole.
    static constexpr std::size_t MaxChunkSize = 1024;
    static constexpr int TabWidth = 8;

    // columns is clamped to 2..256 and rows to 2..100. All cells start empty,
    // the caret at (0, 0), tab stops at every TabWidth-th column from 0.
    explicit TerminalScreen(int columns = 80, int rows = 100, TextAttributes attributes = {});

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int CaretColumn() const { return caretColumn_; }
    int CaretRow() const { return caretRow_; }
    // The colours and underline of cell. Without an emulation every cell has
    // the attributes given at construction.
    const TextAttributes& AttributesOf(const TerminalCell& cell) const {
        return attributeTable_[cell.attributes];
    }
    bool IsTabStop(int column) const;

    // Precondition: 0 <= column < Columns(), 0 <= row < Rows().
    const TerminalCell& Cell(int column, int row) const {
        return cells_[CellIndex(column, PhysicalRow(row))];
    }

    // Writes each byte of chunk in order; returns false, changing nothing,
    // when the chunk is longer than MaxChunkSize.
    bool ReceiveChunk(std::string_view chunk);
    void WriteByte(std::uint8_t byte);
    // Empties every cell and puts the caret back at (0, 0); every cell
    // counts as changed.
    void Clear();

    // One-row scrolls since the last ClearChanges(), counted up to Rows()
    // (beyond that every row has been replaced anyway).
    int ScrollCount() const { return scrollCount_; }
    // Columns of row changed since the last ClearChanges(); row as numbered now.
    ColumnSpan ChangedColumns(int row) const {
        return changed_[static_cast<std::size_t>(PhysicalRow(row))];
    }
    void ClearChanges();

private:
    std::size_t CellIndex(int column, int physicalRow) const {
        return static_cast<std::size_t>(physicalRow) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }
    int PhysicalRow(int row) const {
        const int physical = firstRow_ + row;
        return physical < rows_ ? physical : physical - rows_;
    }
    void PutPrintable(std::uint8_t byte);
    void PutPrintableRun(const std::uint8_t* run, std::size_t count);
    void LineFeed();
    void Tab();
    void ScrollUp();
    void MarkChanged(int physicalRow, int first, int end);

    int columns_;
    int rows_;
    // Attribute sets in use, indexed by TerminalCell::attributes; the text
    // attributes never change without an emulation, so it holds one entry.
    std::vector<TextAttributes> attributeTable_;
    std::uint8_t currentAttributes_ = 0;
    // Rows kept row by row as a ring: screen row r is stored at physical row
    // (firstRow_ + r) % rows_, so a scroll is one index step plus the
    // emptying of one row instead of a move of the whole screen.
    std::vector<TerminalCell> cells_;
    std::vector<ColumnSpan> changed_; // per physical row
    std::vector<bool> tabStops_;
    int firstRow_ = 0;
    int caretColumn_ = 0;
    int caretRow_ = 0;
    int scrollCount_ = 0;
};

} // namespace terminal
