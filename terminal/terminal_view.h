#pragma once

#include "terminal_screen.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QRawFont>
#include <QTimer>
#include <array>
#include <string_view>
#include <vector>

namespace terminal {

// The face the view starts with: "Fixedsys" when the program registered it,
// else the first installed face, the system's fixed-pitch face first, in
// which every printable character the view shows has a glyph of one same
// advance; else the system's fixed-pitch face, in cells as wide as its widest
// glyph.
QFont TerminalFont();
// Whether font has a glyph for every printable character the view shows and
// advances them all by the same width.
bool AdvancesEvenly(const QFont& font);

// The live character screen of the received stream: 80 columns by 100 rows,
// no emulation, no wrap, white on black in TerminalFont(); a font set on it
// that does not advance evenly gives way to TerminalFont(). The view origin
// moves only through the scroll bars. The view
// takes the focus only by Tab and Shift+Tab; while it has it, a block caret
// blinks on the caret cell and each typed key is told through KeysTyped, as
// the bytes it stands for. Nothing typed is shown: the view knows no line,
// its owner sends the bytes where they belong.
class TerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // Places the bytes on the screen at once; a chunk of more than 1024 bytes
    // is dropped whole. Repaints only the cells that changed, at most once per
    // frame of a 60 Hz display: a chunk that comes after a quiet spell shows
    // at once, the chunks that follow it within the frame show together at
    // the frame's end.
    void ReceiveChunk(std::string_view chunk);
    // Empties the screen, the caret back at its top-left cell, and shows it
    // at once; the view origin stays where the scroll bars put it.
    void Clear();

    const TerminalScreen& Screen() const { return screen_; }
    // Pixel size of one cell: the widest character the view draws by the
    // font's full line height.
    QSize CellSize() const { return cellSize_; }
    QSize sizeHint() const override;

    // Bytes of the chunks placed on the screen so far, and chunks dropped
    // whole for their size.
    qint64 PlacedByteCount() const { return placedBytes_; }
    qint64 DroppedChunkCount() const { return droppedChunks_; }

    // For tests: cells holding a character drawn so far, and paint events so far.
    qint64 DrawnCellCount() const { return drawnCells_; }
    int PaintCount() const { return paints_; }

Q_SIGNALS:
    // A key typed while the view has the focus, as the bytes it sends (one
    // Windows-1252 byte, or a control byte); keys that send nothing (arrows,
    // Home, function keys) are not told.
    void KeysTyped(const QByteArray& bytes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The first shown column and row.
    struct Origin {
        int column = 0;
        int row = 0;
    };

    // The cells that a viewport area shows: columns and rows from first to
    // end (excluded), seen through origin.
    struct CellSpan {
        Origin origin;
        int firstColumn = 0;
        int endColumn = 0;
        int firstRow = 0;
        int endRow = 0;
    };

    void UpdateFontMetrics();
    void UpdateScrollBars();
    Origin CurrentOrigin() const;
    CellSpan SpanOf(const QRect& area) const;
    // Asks for the repaint of what the screen changed since the last call,
    // with the pixels shown through origin.
    void RepaintChanges(Origin origin);
    void RepaintChanges() { RepaintChanges(CurrentOrigin()); }
    void StartDrag();
    void ToggleCaret();
    bool CaretShown() const;
    // Pixel rectangle of cells [firstColumn, endColumn) x [firstRow, endRow)
    // in the viewport, through the view origin.
    QRect CellsRect(int firstColumn, int firstRow, int endColumn, int endRow, Origin origin) const;
    QRect CellRect(int column, int row) const {
        return CellsRect(column, row, column + 1, row + 1, CurrentOrigin());
    }
    // The part of the viewport that shows screen cells.
    QRect ScreenRect(Origin origin) const;
    // Draws the cells that meet area from images of each character, made once.
    void DrawCells(QPainter& painter, const QRect& area);
    // The same, glyph run by glyph run, where a cell is no whole number of
    // device pixels.
    void DrawGlyphRuns(QPainter& painter, const QRect& area);
    bool CellImagesFit(qreal devicePixelRatio) const;
    // Every character drawn in one cell each, side by side, with the
    // attributes of the index; character 0 is the empty cell.
    const QImage& CellImages(std::uint8_t attributeIndex, qreal devicePixelRatio);
    // A paint came while changes wait for their repaint: one that drew every
    // shown cell on screen has shown them; any other leaves pixels that only
    // a full repaint puts right.
    void NotePaintWhilePending(const QPainter& painter, const QRegion& region);

    TerminalScreen screen_;
    QSize cellSize_;
    int ascent_ = 0;
    QRawFont rawFont_;
    std::array<quint32, 256> glyphs_{};
    std::vector<QImage> cellImages_; // by attribute index
    QImage cellStrip_;               // the cells of one paint, reused
    QTimer caretBlink_;
    bool caretPhaseOn_ = true;
    QTimer repaintTimer_;
    QElapsedTimer sinceRepaint_;
    // Screen changes not yet asked to be repainted, and whether a paint drew
    // some of them meanwhile: the pixels then no longer match the last repaint
    // and only a full one is right.
    bool changesPending_ = false;
    bool paintedWhilePending_ = false;
    // Where the caret block was drawn at the last repaint.
    int shownCaretColumn_ = 0;
    int shownCaretRow_ = 0;
    qint64 placedBytes_ = 0;
    qint64 droppedChunks_ = 0;
    qint64 drawnCells_ = 0;
    int paints_ = 0;
};

} // namespace terminal
