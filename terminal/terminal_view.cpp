/*
 * Shows a fixed grid of character cells, fed by a byte stream, in a Qt scroll area. ReceiveChunk
 * places bytes in screen_ and marks changesPending_; RepaintChanges turns what screen_ reports as
 * changed into pixel scrolls and update requests for the viewport, at once or from a timer;
 * paintEvent then draws the asked cells straight from screen_. The pixels on screen can therefore
 * lag behind screen_, and changesPending_ and paintedWhilePending_ record by how much they can be
 * trusted. Code that moves pixels or repaints the caret first calls RepaintChanges, so that old
 * and new content do not mix. Font changes pass through UpdateFontMetrics before UpdateScrollBars,
 * since the ranges are counted in cells.
 */
#include "terminal_view.h"

#include "terminal_keys.h"
#include "windows1252.h"

#include <QBackingStore>
#include <QDrag>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace terminal {

namespace {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 100;
// The background also fills the viewport outside the grid, and DrawGlyphRuns takes it as already
// painted.
constexpr TextAttributes ScreenAttributes{0xFFFFFF, 0x000000, false};
// Outer size of the view in the main window, border and scroll bars included.
constexpr QSize DesignedSize(577, 369);
// One frame of a 60 Hz display: repainting more often shows nothing more.
constexpr int RepaintIntervalMs = 16;

// fromRgb ignores the top byte and makes the colour opaque, so 0x000000 is solid black, not
// transparent.
QColor ToColor(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// The characters the view shows as ink: the printable ones of Windows-1252.
QString PrintableCharacters() {
    // Characters that fail the test are left out, so a position in this string is not a byte
    // value. The loop starts after the space at 0x20, and isSpace() drops the no-break space at
    // 0xA0, which isPrint() alone would let through.
    QString characters;
    for (int byte = 0x21; byte < 0x100; ++byte) {
        const QChar character(Windows1252ToUnicode(static_cast<std::uint8_t>(byte)));
        if (character.isPrint() && !character.isSpace()) {
            characters.append(character);
        }
    }
    return characters;
}

// The size is in pixels, so the cell does not grow with the screen's dots per inch. The style hint
// and the fixed pitch steer Qt's choice of a substitute when the family cannot be matched.
QFont AtTerminalSize(const QString& family) {
    QFont font(family);
    font.setPixelSize(12);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace

// Works on the raw font because that is one face without Qt's fallback fonts: a character borrowed
// from another face would hide a gap. The painting uses the raw font's glyph indexes too.
bool AdvancesEvenly(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) {
        return false;
    }
    const QList<quint32> glyphs = raw.glyphIndexesForString(PrintableCharacters());
    // Glyph index 0 stands for a character the face lacks, so one gap is enough to refuse the
    // face.
    if (std::find(glyphs.cbegin(), glyphs.cend(), 0U) != glyphs.cend()) {
        return false;
    }
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    return std::all_of(advances.cbegin(), advances.cend(), [&](const QPointF& advance) {
        return qFuzzyCompare(advance.x(), advances.constFirst().x());
    });
}

// "Fixedsys" with a 12-pixel character height: the bitmap face that Debian's
// fonts-wine provides has a single 15-pixel strike, ascent 12 plus descent 3,
// whatever size is asked, which is the cell of the original face. Without it,
// a face is judged by its glyphs rather than by the fixed-pitch flag of its
// file, which some monospaced faces leave clear (Noto Sans Mono) for glyphs
// that the view never shows.
QFont TerminalFont() {
    const QString fixedsys = u"Fixedsys"_s;
    if (QFontDatabase::hasFamily(fixedsys)) {
        return AtTerminalSize(fixedsys);
    }
    // The system's fixed-pitch family must stay first: it is the preferred candidate and also the
    // one constFirst() falls back to when none passes.
    QStringList candidates{QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                           u"DejaVu Sans Mono"_s, u"Liberation Mono"_s, u"Noto Sans Mono"_s,
                           u"Noto Mono"_s};
    candidates.append(QFontDatabase::families());
    for (const QString& family : std::as_const(candidates)) {
        // Without hasFamily(), Qt would quietly substitute another face for an absent family, and
        // the test would judge that one under the wrong name.
        if (QFontDatabase::hasFamily(family) && AdvancesEvenly(AtTerminalSize(family))) {
            return AtTerminalSize(family);
        }
    }
    // No face draws every character at one width: the cells still hold the
    // grid, each glyph at the left of a cell as wide as the widest.
    return AtTerminalSize(candidates.constFirst());
}

TerminalView::TerminalView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , screen_(ScreenColumns, ScreenRows, ScreenAttributes) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::TabFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tracking makes the view follow a bar while it is dragged, not just on release. The filter
    // lets eventFilter stop wheel events that land on the bars themselves.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setTracking(true);
        bar->installEventFilter(this);
    }

    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Base, ToColor(ScreenAttributes.background));
    colours.setColor(QPalette::Text, ToColor(ScreenAttributes.foreground));
    viewport()->setPalette(colours);
    // The paint covers every pixel it is asked for.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    caretBlink_.callOnTimeout(this, &TerminalView::ToggleCaret);
    repaintTimer_.setSingleShot(true);
    // A precise timer keeps to the millisecond, which matters for waits of 16 ms or less.
    repaintTimer_.setTimerType(Qt::PreciseTimer);
    repaintTimer_.callOnTimeout(this, [this] { RepaintChanges(); });
    setFont(TerminalFont());
    // setFont() reaches changeEvent only if the font differs from the one the widget has, so the
    // metrics are taken here in any case. They come before the scroll bars, which divide by the
    // cell size.
    UpdateFontMetrics();
    UpdateScrollBars();
}

TerminalView::~TerminalView() = default;

QSize TerminalView::sizeHint() const {
    return DesignedSize;
}

// Placing and showing are separate: the bytes go to screen_ at once, the pixels follow at the
// frame limit. With a repaint 5 ms ago, a chunk starts the timer for 11 ms; a second chunk 4 ms
// later finds it active and just adds to the screen, and one repaint shows both.
void TerminalView::ReceiveChunk(std::string_view chunk) {
    if (!screen_.ReceiveChunk(chunk)) {
        ++droppedChunks_;
        return;
    }
    placedBytes_ += static_cast<qint64>(chunk.size());
    changesPending_ = true;
    // Before the first repaint the clock is invalid, which counts as a full frame passed, so the
    // first chunk shows without delay.
    const qint64 sinceLast = sinceRepaint_.isValid() ? sinceRepaint_.elapsed() : RepaintIntervalMs;
    if (sinceLast >= RepaintIntervalMs) {
        // The timer is not restarted while it runs; otherwise a steady stream of chunks would keep
        // pushing the repaint off.
        RepaintChanges();
    } else if (!repaintTimer_.isActive()) {
        repaintTimer_.start(static_cast<int>(RepaintIntervalMs - sinceLast));
    }
}

void TerminalView::Clear() {
    screen_.Clear();
    // RepaintChanges returns early unless this is set. The direct call passes over the frame
    // limit.
    changesPending_ = true;
    RepaintChanges();
}

// The bars count in cells, not pixels, as UpdateScrollBars sets their ranges, so their values
// serve directly as column and row.
TerminalView::Origin TerminalView::CurrentOrigin() const {
    return Origin{horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TerminalView::RepaintChanges(Origin origin) {
    // Any direct call takes the place of the timed one, so the timer must not fire again for the
    // same changes.
    repaintTimer_.stop();
    if (!changesPending_) {
        return;
    }
    changesPending_ = false;
    sinceRepaint_.start();
    QWidget* const port = viewport();
    const QRect shown = ScreenRect(origin);
    const int scrolls = screen_.ScrollCount();
    // The old caret cell is kept before the members are overwritten: the block painted there has
    // to be erased as well as the new one drawn.
    const int caretColumn = shownCaretColumn_;
    const int caretRow = shownCaretRow_;
    shownCaretColumn_ = screen_.CaretColumn();
    shownCaretRow_ = screen_.CaretRow();
    // A full repaint is due when the pixels already mix old and new content, or when nothing shown
    // would survive the scroll: with 15-pixel cells and 345 shown pixels, 23 scrolls move
    // everything out.
    if (paintedWhilePending_ || scrolls * cellSize_.height() >= shown.height()) {
        paintedWhilePending_ = false;
        port->update(shown);
        screen_.ClearChanges();
        return;
    }
    if (scrolls > 0) {
        // The updates below name rows as they stand after the scroll, so the pixels move first. Qt
        // itself asks for the strip that the move uncovers.
        port->scroll(0, -scrolls * cellSize_.height(), shown);
    }
    // Without focus no caret block is drawn, so its cells need no extra update. With a block drawn
    // at row 10 and 2 scrolls, the pixels to erase now stand at row 8.
    if (hasFocus()) {
        // The caret block drawn at the last repaint moved up with the scrolled pixels.
        port->update(CellsRect(caretColumn, caretRow - scrolls, caretColumn + 1,
                               caretRow - scrolls + 1, origin));
        port->update(CellsRect(shownCaretColumn_, shownCaretRow_, shownCaretColumn_ + 1,
                               shownCaretRow_ + 1, origin));
    }
    // The extra row covers one cut off by the bottom edge: 350 pixels hold 23 whole rows of 15 and
    // part of a 24th.
    const int endRow =
        std::min(screen_.Rows(), origin.row + port->height() / cellSize_.height() + 1);
    for (int row = origin.row; row < endRow; ++row) {
        const ColumnSpan changed = screen_.ChangedColumns(row);
        if (!changed.IsEmpty()) {
            port->update(CellsRect(changed.first, row, changed.end, row + 1, origin));
        }
    }
    screen_.ClearChanges();
}

// Turns end-excluded cells into a QRect whose right and bottom are included, hence the -1. With
// 8x15 cells and origin column 1, row 0, the cell at column 3, row 2 spans x 16 to 23 and y 30 to
// 44. The result is not clipped and may lie outside the viewport.
QRect TerminalView::CellsRect(int firstColumn, int firstRow, int endColumn, int endRow,
                              Origin origin) const {
    const QPoint topLeft((firstColumn - origin.column) * cellSize_.width(),
                         (firstRow - origin.row) * cellSize_.height());
    const QPoint bottomRight((endColumn - origin.column) * cellSize_.width() - 1,
                             (endRow - origin.row) * cellSize_.height() - 1);
    return QRect(topLeft, bottomRight);
}

QRect TerminalView::ScreenRect(Origin origin) const {
    return CellsRect(0, 0, screen_.Columns(), screen_.Rows(), origin)
        .intersected(viewport()->rect());
}

// The order matters: pending changes are settled first, then the surroundings and the cells are
// drawn, and the caret comes last because it inverts what is already there.
void TerminalView::paintEvent(QPaintEvent* event) {
    ++paints_;
    QPainter painter(viewport());
    if (changesPending_) {
        NotePaintWhilePending(painter, event->region());
    }
    // The cells cover what they draw; only the rest of the viewport is filled.
    const QRegion outside = event->region() - ScreenRect(CurrentOrigin());
    for (const QRect& area : outside) {
        painter.fillRect(area, ToColor(ScreenAttributes.background));
    }
    const bool wholeDevicePixels = CellImagesFit(viewport()->devicePixelRatioF());
    for (const QRect& area : event->region()) {
        if (wholeDevicePixels) {
            DrawCells(painter, area);
        } else {
            // DrawGlyphRuns draws nothing for empty cells and skips the default background, so the
            // area needs this fill first. DrawCells covers its cells completely and does without.
            painter.fillRect(area, ToColor(ScreenAttributes.background));
            DrawGlyphRuns(painter, area);
        }
    }
    if (CaretShown()) {
        const QRect caret = CellRect(screen_.CaretColumn(), screen_.CaretRow());
        if (event->region().intersects(caret)) {
            // Difference with white inverts each colour, so white on black becomes black on white.
            // It depends on the cell having been redrawn in this same paint: inverting twice would
            // make the block vanish. Qt clips the painter to the event's region, so a partly
            // exposed caret is inverted just where the cell was redrawn.
            painter.setCompositionMode(QPainter::CompositionMode_Difference);
            painter.fillRect(caret, Qt::white);
        }
    }
}

void TerminalView::NotePaintWhilePending(const QPainter& painter, const QRegion& region) {
    QBackingStore* const store = viewport()->backingStore();
    // A grab or render() runs the same paintEvent on another device and leaves the screen's pixels
    // as they were, so only a paint into the window's backing store can settle the changes.
    const bool onScreen = store != nullptr && painter.paintEngine() != nullptr &&
                          painter.paintEngine()->paintDevice() == store->paintDevice();
    if (onScreen && (QRegion(ScreenRect(CurrentOrigin())) - region).isEmpty()) {
        // Every shown cell is drawn from the screen as it is now.
        changesPending_ = false;
        paintedWhilePending_ = false;
        repaintTimer_.stop();
        // The next RepaintChanges erases the caret at this position, so it must match the block
        // this paint draws.
        shownCaretColumn_ = screen_.CaretColumn();
        shownCaretRow_ = screen_.CaretRow();
        screen_.ClearChanges();
        return;
    }
    paintedWhilePending_ = true;
}

// Decides between copied images and glyph runs. An 8x15 cell at ratio 2 is 16x30 device pixels and
// fits; at ratio 1.5 its height is 22.5 and it does not.
bool TerminalView::CellImagesFit(qreal devicePixelRatio) const {
    // A cell copied pixel for pixel needs a whole number of device pixels.
    const qreal width = cellSize_.width() * devicePixelRatio;
    const qreal height = cellSize_.height() * devicePixelRatio;
    return width == std::floor(width) && height == std::floor(height);
}

// The images are made on first use for each attribute index and made again when the ratio changes;
// UpdateFontMetrics empties the cache for a new font. A later call with a higher index may resize
// the vector, so the returned reference must not be kept across calls.
const QImage& TerminalView::CellImages(std::uint8_t attributeIndex, qreal devicePixelRatio) {
    if (cellImages_.size() <= attributeIndex) {
        cellImages_.resize(std::size_t{attributeIndex} + 1);
    }
    QImage& images = cellImages_[attributeIndex];
    if (!images.isNull() && images.devicePixelRatio() == devicePixelRatio) {
        return images;
    }
    const int width = cellSize_.width();
    const int height = cellSize_.height();
    const TextAttributes& attributes = screen_.AttributesOf(TerminalCell{0, attributeIndex});
    // One row of 256 cells, so a character's value gives its place: with 8-pixel cells at ratio 2,
    // character 65 starts at device pixel 1040. Setting the ratio afterwards lets the painter work
    // in logical pixels.
    images = QImage(QSize(width * 256, height) * devicePixelRatio, QImage::Format_RGB32);
    images.setDevicePixelRatio(devicePixelRatio);
    images.fill(ToColor(attributes.background));
    QPainter painter(&images);
    painter.setPen(ToColor(attributes.foreground));
    QGlyphRun run;
    run.setRawFont(rawFont_);
    // Character 0 is the empty cell: the background alone.
    for (int character = 1; character < 256; ++character) {
        const QRect cell(character * width, 0, width, height);
        // Each cell is later copied alone, so a glyph that overhangs must not leave ink in its
        // neighbour's image.
        painter.setClipRect(cell);
        run.setGlyphIndexes({glyphs_[static_cast<std::size_t>(character)]});
        run.setPositions({QPointF(cell.left(), ascent_)});
        painter.drawGlyphRun(QPointF(0, 0), run);
        if (attributes.underline) {
            painter.drawLine(cell.left(), ascent_ + 1, cell.right(), ascent_ + 1);
        }
    }
    return images;
}

// Cells touched in part count whole, and the ends are clamped to the grid. With 8-pixel cells and
// origin column 5, an area from x 10 to 30 gives columns 6 up to 9 excluded. An area beside the
// grid gives an end that is not above the start.
TerminalView::CellSpan TerminalView::SpanOf(const QRect& area) const {
    const int width = cellSize_.width();
    const int height = cellSize_.height();
    const Origin origin = CurrentOrigin();
    return CellSpan{
        .origin = origin,
        .firstColumn = std::max(0, origin.column + area.left() / width),
        .endColumn = std::min(screen_.Columns(), origin.column + area.right() / width + 1),
        .firstRow = std::max(0, origin.row + area.top() / height),
        .endRow = std::min(screen_.Rows(), origin.row + area.bottom() / height + 1),
    };
}

void TerminalView::DrawCells(QPainter& painter, const QRect& area) {
    const int width = cellSize_.width();
    const int height = cellSize_.height();
    const auto [origin, firstColumn, endColumn, firstRow, endRow] = SpanOf(area);
    const int originColumn = origin.column;
    const int originRow = origin.row;
    if (firstColumn >= endColumn || firstRow >= endRow) {
        return;
    }

    // The cells are put together in one image, each copied from the images
    // of its attributes' characters, and drawn in one go: no glyph is drawn
    // again once the view has drawn it once.
    const qreal ratio = viewport()->devicePixelRatioF();
    // The casts lose nothing, because paintEvent calls this method only when CellImagesFit holds.
    const auto pixelWidth = static_cast<int>(width * ratio);
    const auto pixelHeight = static_cast<int>(height * ratio);
    const QSize size((endColumn - firstColumn) * pixelWidth, (endRow - firstRow) * pixelHeight);
    // The strip grows in either direction but does not shrink, so it may be wider than this span.
    // Line steps must therefore use its bytesPerLine(), not the span's width.
    if (cellStrip_.width() < size.width() || cellStrip_.height() < size.height()) {
        cellStrip_ = QImage(size.expandedTo(cellStrip_.size()), QImage::Format_RGB32);
    }
    uchar* const strip = cellStrip_.bits();
    const qsizetype stripLine = cellStrip_.bytesPerLine();
    const qsizetype cellBytes = pixelWidth * qsizetype{sizeof(QRgb)};
    for (int row = firstRow; row < endRow; ++row) {
        uchar* const stripRow = strip + qsizetype{row - firstRow} * pixelHeight * stripLine;
        for (int column = firstColumn; column < endColumn;) {
            const TerminalCell& cell = screen_.Cell(column, row);
            const QImage& images = CellImages(cell.attributes, ratio);
            const qsizetype imagesLine = images.bytesPerLine();
            uchar* to = stripRow + (column - firstColumn) * cellBytes;
            if (cell.character == 0) {
                // A run of empty cells is one fill of their background per line.
                int end = column + 1;
                while (end < endColumn && screen_.Cell(end, row).character == 0 &&
                       screen_.Cell(end, row).attributes == cell.attributes) {
                    ++end;
                }
                // The first pixel belongs to character 0, where no glyph is drawn, so it is the
                // plain background colour.
                const QRgb background = *reinterpret_cast<const QRgb*>(images.constBits());
                for (int line = 0; line < pixelHeight; ++line, to += stripLine) {
                    std::fill_n(reinterpret_cast<QRgb*>(to), (end - column) * pixelWidth,
                                background);
                }
                column = end;
                continue;
            }
            ++drawnCells_;
            // Both images are Format_RGB32 at 4 bytes a pixel, so bytes can be copied as they are.
            // With 8 device pixels per cell, a cell line is 32 bytes and character 65 starts at
            // byte 2080.
            const uchar* from = images.constBits() + cell.character * cellBytes;
            for (int line = 0; line < pixelHeight; ++line, from += imagesLine, to += stripLine) {
                std::memcpy(to, from, static_cast<std::size_t>(cellBytes));
            }
            ++column;
        }
    }
    // The target is in logical pixels, the source in device pixels: ten 8-pixel columns at ratio 2
    // are 80 wide here and 160 in the strip, so each strip pixel meets one device pixel.
    const QRectF target((firstColumn - originColumn) * width, (firstRow - originRow) * height,
                        (endColumn - firstColumn) * width, (endRow - firstRow) * height);
    painter.drawImage(target, cellStrip_, QRectF(QPointF(0, 0), size));
}

void TerminalView::DrawGlyphRuns(QPainter& painter, const QRect& area) {
    const int width = cellSize_.width();
    const int height = cellSize_.height();
    const auto [origin, firstColumn, endColumn, firstRow, endRow] = SpanOf(area);
    const int originColumn = origin.column;
    const int originRow = origin.row;

    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(endColumn - firstColumn);
    positions.reserve(endColumn - firstColumn);
    for (int row = firstRow; row < endRow; ++row) {
        const int top = (row - originRow) * height;
        int column = firstColumn;
        while (column < endColumn) {
            const TerminalCell& first = screen_.Cell(column, row);
            if (first.character == 0) {
                ++column;
                continue;
            }
            // One run of neighbouring cells that share their attributes.
            const std::uint8_t attributeIndex = first.attributes;
            const TextAttributes& attributes = screen_.AttributesOf(first);
            const int runStart = column;
            glyphs.clear();
            positions.clear();
            // The loop starts at the cell that opened the run, so each run holds at least one cell
            // and the outer loop moves on.
            for (; column < endColumn; ++column) {
                const TerminalCell& cell = screen_.Cell(column, row);
                if (cell.character == 0 || cell.attributes != attributeIndex) {
                    break;
                }
                glyphs.append(glyphs_[cell.character]);
                // Each glyph gets its own baseline point from its column, so rounding of the
                // font's advances cannot add up along the row.
                positions.append(QPointF((column - originColumn) * width, top + ascent_));
            }
            drawnCells_ += column - runStart;
            const QRect runRect((runStart - originColumn) * width, top, (column - runStart) * width,
                                height);
            if (attributes.background != ScreenAttributes.background) {
                painter.fillRect(runRect, ToColor(attributes.background));
            }
            painter.setPen(ToColor(attributes.foreground));
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
            if (attributes.underline) {
                const int baseline = top + ascent_ + 1;
                painter.drawLine(runRect.left(), baseline, runRect.right(), baseline);
            }
        }
    }
}

void TerminalView::UpdateFontMetrics() {
    // The cached images hold glyphs of the former font at the former cell size.
    cellImages_.clear();
    const QFontMetrics metrics(font());
    rawFont_ = QRawFont::fromFont(font());
    QString characters;
    characters.reserve(256);
    // All 256 bytes are converted, control bytes too, so that an index in the string equals the
    // byte value that glyphs_ is looked up by.
    for (int byte = 0; byte < 256; ++byte) {
        characters.append(QChar(Windows1252ToUnicode(static_cast<std::uint8_t>(byte))));
    }
    const QList<quint32> indexes = rawFont_.glyphIndexesForString(characters);
    glyphs_.fill(0);
    std::copy_n(indexes.cbegin(), std::min<qsizetype>(indexes.size(), 256), glyphs_.begin());

    // The widest character the view can draw, not the widest glyph of the whole
    // face: faces that cover more than Windows-1252 hold wider glyphs it never shows.
    qreal widest = 1;
    // The first 0x20 entries are control characters, whose glyphs must not widen the cell.
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(indexes.mid(0x20));
    for (const QPointF& advance : advances) {
        widest = std::max(widest, advance.x());
    }
    // Both sides are at least 1 because other methods divide by them.
    cellSize_ =
        QSize(std::max(1, qRound(widest)), std::max(1, metrics.ascent() + metrics.descent()));
    ascent_ = metrics.ascent();
}

void TerminalView::UpdateScrollBars() {
    // Which bars are needed depends on each other: the horizontal bar takes
    // height from the vertical range and the vertical bar width from the
    // horizontal one. Starting from no bars, add each bar once it is needed
    // until the choice is stable.
    const QRect area = contentsRect();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    bool horizontal = false;
    bool vertical = false;
    int visibleColumns = 0;
    int visibleRows = 0;
    // The loop ends because a bar only takes room away: a need once found stays. With 8x15 cells,
    // 16-pixel bars and an area of 650x600, 81 columns fit at first but only 40 rows, so the
    // vertical bar is added; that leaves 79 columns, so the horizontal one follows; the third
    // round finds 38 rows and no change.
    for (bool changed = true; changed;) {
        visibleColumns = (area.width() - (vertical ? barWidth : 0)) / cellSize_.width();
        visibleRows = (area.height() - (horizontal ? barHeight : 0)) / cellSize_.height();
        const bool needHorizontal = screen_.Columns() > visibleColumns;
        const bool needVertical = screen_.Rows() > visibleRows;
        changed = needHorizontal != horizontal || needVertical != vertical;
        horizontal = needHorizontal;
        vertical = needVertical;
    }
    // Switching a bar can resize the viewport and come back here through resizeEvent. The choice
    // rests on contentsRect(), which does not depend on the bars, so the nested call reaches the
    // same result.
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The range ends where the last column touches the right edge. If the current value lies
    // beyond it, Qt moves the value, which calls scrollContentsBy.
    horizontalScrollBar()->setRange(0, std::max(0, screen_.Columns() - visibleColumns));
    horizontalScrollBar()->setPageStep(std::max(1, visibleColumns));
    verticalScrollBar()->setRange(0, std::max(0, screen_.Rows() - visibleRows));
    verticalScrollBar()->setPageStep(std::max(1, visibleRows));
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TerminalView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) {
        return;
    }
    // The second condition stops endless recursion: TerminalFont() may itself return a face that
    // does not advance evenly, and that one has to be accepted.
    if (!AdvancesEvenly(font()) && font() != TerminalFont()) {
        setFont(TerminalFont()); // comes back here with a fixed-pitch face
        return;
    }
    UpdateFontMetrics();
    UpdateScrollBars();
    viewport()->update();
}

void TerminalView::scrollContentsBy(int dx, int dy) {
    // The bars have moved already; the shown pixels still stand at the origin
    // that was, so the pending changes go there before the pixels move.
    const Origin now = CurrentOrigin();
    // The deltas are old value minus new. Moving the vertical bar from 10 to 13 gives dy = -3, so
    // 13 - 3 recovers the old row 10, and the pixels then move up by three cells.
    RepaintChanges(Origin{now.column + dx, now.row + dy});
    viewport()->scroll(dx * cellSize_.width(), dy * cellSize_.height());
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    // QWidget turns plain Tab and Shift+Tab into focus moves before this method is called; one
    // that still arrives is passed to the parent by ignore().
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore(); // focus moves are the window's
        return;
    }
    // Everything else is the view's: arrows, Home and the rest do not scroll.
    event->accept();
    const std::string bytes = TypedBytes(event->key(), event->modifiers(), event->text());
    if (!bytes.empty()) {
        Q_EMIT KeysTyped(QByteArray::fromStdString(bytes));
    }
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) {
        StartDrag();
    }
}

// Qt reports the second press of a quick pair as a double click, so without this it would start no
// drag.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TerminalView::StartDrag() {
    // A drag of the view itself, which no control of the window accepts.
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    payload->setData(u"application/x-qualven-terminal-view"_s, QByteArray());
    drag->setMimeData(payload);
    // exec() returns once the drag is over, so the mouse press handler stays on the stack until
    // then. The payload belongs to the drag, and the drag has the view as its parent.
    drag->exec(Qt::MoveAction);
}

// Accepting without calling the base class keeps the wheel from scrolling the view and from
// reaching the parent.
void TerminalView::wheelEvent(QWheelEvent* event) {
    event->accept();
}

// The bars handle the wheel themselves, so wheelEvent alone would not stop it there; returning
// true drops the event before the bar sees it.
bool TerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel &&
        (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TerminalView::focusInEvent(QFocusEvent*) {
    RepaintChanges();
    // A blink stopped in its dark half would otherwise leave the caret hidden when the focus
    // returns.
    caretPhaseOn_ = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (flashTime > 0) {
        // The flash time covers a whole on and off cycle, so 1000 ms means a toggle every 500. At
        // zero or less the timer is not started and the caret stays lit.
        caretBlink_.start(flashTime / 2);
    }
    viewport()->update(CellRect(screen_.CaretColumn(), screen_.CaretRow()));
}

void TerminalView::focusOutEvent(QFocusEvent*) {
    RepaintChanges();
    caretBlink_.stop();
    // The focus is already gone here, so CaretShown() is false and this paint draws the cell
    // without the block.
    viewport()->update(CellRect(screen_.CaretColumn(), screen_.CaretRow()));
}

void TerminalView::ToggleCaret() {
    // Painting the caret cell alone while changes wait would count as a partial paint in
    // NotePaintWhilePending and force a full repaint, so the changes are sent first.
    RepaintChanges();
    caretPhaseOn_ = !caretPhaseOn_;
    viewport()->update(CellRect(screen_.CaretColumn(), screen_.CaretRow()));
}

bool TerminalView::CaretShown() const {
    return hasFocus() && caretPhaseOn_;
}

} // namespace terminal
