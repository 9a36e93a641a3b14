/*
 * Checks the widget that draws the text screen, by comparing what the window really shows with a
 * fresh paint of the same viewport. A test that looks at pixels builds a TerminalWindow, calls
 * Show, feeds bytes or moves the scroll bars, and then waits until Shown equals Rendered, because
 * repaints arrive later through the event loop. Paint and drawn-cell counters on the view tell how
 * much work a change caused. The run needs a display, the Fixedsys font and, in two tests, the
 * DejaVu fonts.
 */
#include "terminal/terminal_view.h"
#include "terminal/windows1252.h"
#include "tests/terminal/screen_text.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using terminal::TerminalView;

namespace {

// The view between two buttons, in tab order, at its size in the main window.
struct TerminalWindow {
    // The window comes first because the three widgets are created with it as their parent, which
    // owns and deletes them. Their creation order also sets the tab order.
    QWidget window;
    QPushButton* before = new QPushButton(u"before"_s, &window);
    TerminalView* view = new TerminalView(&window);
    QPushButton* after = new QPushButton(u"after"_s, &window);

    TerminalWindow() {
        before->setGeometry(8, 4, 100, 25);
        // Inside a 2-pixel frame this leaves at most 573 x 365 pixels for a screen of 640 x 1500
        // in 8 x 15 cells, so both scroll bars are needed at this size.
        view->setGeometry(8, 40, 577, 369);
        after->setGeometry(8, 420, 100, 25);
        window.resize(601, 450);
    }

    // Needed before a test relies on focus or pixels: the window must be active for the focus to
    // take hold, and the first paint must be done. The focus starts on the button before the view,
    // so the view draws no caret until a test tabs to it. Returns false when either wait times
    // out.
    bool Show() {
        window.show();
        if (!QTest::qWaitForWindowActive(&window)) {
            return false;
        }
        before->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return view->PaintCount() > 0; });
    }

    // Waits for the paint that the last change asked for.
    bool Painted(int paintsBefore) const {
        // The count must be read before the change is made. Read afterwards, it could already
        // include the paint, and the wait would run to its timeout.
        return QTest::qWaitFor([&] { return view->PaintCount() > paintsBefore; });
    }

    // What the window shows of the viewport, as painted step by step.
    QImage Shown() const {
        // Grabbed from the screen, so that it keeps errors left by partial repaints, which a fresh
        // paint would hide. The viewport's position is mapped to the window because it lies inside
        // the view's frame.
        const QWidget* port = view->viewport();
        const QPoint at = port->mapTo(&window, QPoint(0, 0));
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), port->width(), port->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The viewport painted afresh from the screen buffer.
    QImage Rendered() const {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Colour of the top-left pixel of a cell (0-based, through the view origin);
    // no Fixedsys glyph inks it.
    QRgb CellCorner(const QImage& image, int column, int row) const {
        // The cell must be in sight, or the point lies outside the image. With the origin at
        // column 3 and 8-pixel cells, column 4 is read at x = (4 - 3) * 8 = 8. The mask drops the
        // alpha byte, so that colours compare with plain 0xRRGGBB values.
        const QSize cell = view->CellSize();
        const int x = (column - view->horizontalScrollBar()->value()) * cell.width();
        const int y = (row - view->verticalScrollBar()->value()) * cell.height();
        return image.pixel(x, y) & 0xFFFFFF;
    }
};

// Sends the bytes as one chunk whatever their length, so that a test can also hand over one that
// is too long.
void Feed(TerminalView& view, const QByteArray& bytes) {
    view.ReceiveChunk(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Fills all 100 rows edge to edge, leaving the caret on the last row.
void FillScreen(TerminalView& view) {
    QByteArray chunk;
    for (int row = 0; row < 100; ++row) {
        QByteArray line = QByteArray::number(row).rightJustified(80, '#');
        chunk += (row == 0 ? QByteArray() : QByteArray("\r\n")) + line;
        // A row adds at most 82 bytes, CR and LF included, so a chunk is sent at 982 bytes at the
        // latest and stays under the limit of 1024.
        if (chunk.size() > 900) {
            Feed(view, chunk);
            chunk.clear();
        }
    }
    Feed(view, chunk);
}

// Gives an empty array when the file can't be opened, so callers have to check for that.
QByteArray Capture(const char* name) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR "/") + QLatin1StringView(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using ViewStep = std::function<void(TerminalView&)>;

} // namespace

Q_DECLARE_METATYPE(ViewStep)

class TerminalViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void usesTheFixedsysCell();
    void fallsBackFromAVariablePitchFont();
    void fitsTheScrollBarsToItsSize_data();
    void fitsTheScrollBarsToItsSize();
    void keepsItsOriginWhileDataFlows();
    void repaintsOnlyChangedCells_data();
    void repaintsOnlyChangedCells();
    void countsPlacedBytesAndDroppedChunks_data();
    void countsPlacedBytesAndDroppedChunks();
    void showsWhatTheScreenHolds_data();
    void showsWhatTheScreenHolds();
    void clearShowsAnEmptyScreen();
    void showsChunksThatComeWithinOneRepaint_data();
    void showsChunksThatComeWithinOneRepaint();
    void drawsEachCharacterAsItsGlyph_data();
    void drawsEachCharacterAsItsGlyph();
    void showsTheCaretOnlyWithTheFocus();
    void takesTheFocusOnlyByTab();
    void ignoresTheWheel();
    void tellsTypedKeysAsBytes();
};

// QTest calls this before the first test; if it fails, none of the tests run.
void TerminalViewTest::initTestCase() {
    // The application registers the face the same way at start.
    QVERIFY(QFontDatabase::addApplicationFont(u"/usr/share/wine/fonts/fixedsys.ttf"_s) >= 0);
    // A steady caret, so that a picture does not depend on the blink phase.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void TerminalViewTest::usesTheFixedsysCell() {
    const TerminalView view;
    QCOMPARE(QFontInfo(view.font()).family(), u"Fixedsys"_s);
    QCOMPARE(view.CellSize(), QSize(8, 15));
    QCOMPARE(view.sizeHint(), QSize(577, 369));
    QCOMPARE(view.frameWidth(), 2);
}

void TerminalViewTest::fallsBackFromAVariablePitchFont() {
    TerminalView view;
    // A proportional face does not fit a grid of equal cells, so the view stays with Fixedsys and
    // its 8 x 15 cell, whatever size was asked for. The fixed-pitch face set below is accepted,
    // and the cell must then be measured again from it.
    view.setFont(QFont(u"DejaVu Sans"_s, 20));
    QCOMPARE(QFontInfo(view.font()).family(), u"Fixedsys"_s);
    QCOMPARE(view.CellSize(), QSize(8, 15));

    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(20);
    view.setFont(mono);
    QCOMPARE(QFontInfo(view.font()).family(), u"DejaVu Sans Mono"_s);
    const QFontMetrics metrics(mono);
    QCOMPARE(view.CellSize().height(), metrics.ascent() + metrics.descent());
    QVERIFY(view.CellSize().width() > 8);
}

void TerminalViewTest::fitsTheScrollBarsToItsSize_data() {
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<int>("extraHeight");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");
    // Sizes are given beside the one where all 80 x 100 cells just fit with no
    // bar; "bar" adds the thickness of a scroll bar.
    QTest::newRow("all fits: no bar") << 0 << 0 << false << false;
    // -1 is one pixel less: with 8-pixel cells the viewport is 639 wide and shows 79 whole
    // columns. The horizontal bar this calls for takes its height from the 100 rows, so the
    // vertical bar must follow.
    QTest::newRow("one column short: the horizontal bar, whose height then needs the vertical")
        << -1 << 0 << true << true;
    QTest::newRow("one row short: the vertical bar, whose width then needs the horizontal")
        << 0 << -1 << true << true;
    QTest::newRow("one row short, room for the vertical bar: only it")
        << 1000 << -1 << false << true;
    QTest::newRow("one column short, room for the horizontal bar: only it")
        << -1 << 1000 << true << false;
}

void TerminalViewTest::fitsTheScrollBarsToItsSize() {
    QFETCH(int, extraWidth);
    QFETCH(int, extraHeight);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());

    // A QCOMPARE that fails in here returns from the lambda only; the test goes on, already marked
    // as failed.
    const auto check = [&view](bool shownHorizontal, bool shownVertical) {
        QScrollBar* const columns = view.horizontalScrollBar();
        QScrollBar* const rows = view.verticalScrollBar();
        QCOMPARE(columns->isVisible(), shownHorizontal);
        QCOMPARE(rows->isVisible(), shownVertical);
        // Ranges are what the viewport shows in whole cells; an empty range hides the bar.
        const QSize cell = view.CellSize();
        const int visibleColumns = view.viewport()->width() / cell.width();
        const int visibleRows = view.viewport()->height() / cell.height();
        QCOMPARE(columns->maximum(), std::max(0, 80 - visibleColumns));
        QCOMPARE(rows->maximum(), std::max(0, 100 - visibleRows));
        QCOMPARE(columns->pageStep(), visibleColumns);
        QCOMPARE(rows->pageStep(), visibleRows);
        QCOMPARE(columns->maximum() > 0, shownHorizontal);
        QCOMPARE(rows->maximum() > 0, shownVertical);
    };

    // The designed size needs both bars.
    check(true, true);

    const QSize cell = view.CellSize();
    const int frame = 2 * view.frameWidth();
    const int barHeight = view.horizontalScrollBar()->sizeHint().height();
    const int barWidth = view.verticalScrollBar()->sizeHint().width();
    // 1000 is a marker for the thickness of the bar, taken from its size hint, and not a number of
    // pixels; other values are added as they are.
    const int width = 80 * cell.width() + frame + (extraWidth == 1000 ? barWidth : extraWidth);
    const int height =
        100 * cell.height() + frame + (extraHeight == 1000 ? barHeight : extraHeight);
    view.resize(width, height);
    check(horizontal, vertical);
}

void TerminalViewTest::keepsItsOriginWhileDataFlows() {
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    const QByteArray stream = Capture("std_mono_lains.bin");
    QVERIFY(!stream.isEmpty());
    for (qsizetype at = 0; at < stream.size(); at += 1024) {
        Feed(view, stream.mid(at, 1024));
    }
    // Shows that the stream reached the bottom of the screen, far below the 24 rows that fit in
    // the view at most. Otherwise an unmoved origin would prove nothing.
    QVERIFY(view.Screen().CaretRow() == 99);
    QCOMPARE(view.horizontalScrollBar()->value(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    // The top of the view shows row 1 of the screen, whatever the caret did.
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
    QCOMPARE(fixture.CellCorner(fixture.Shown(), 0, 0), 0x000000u);
}

void TerminalViewTest::repaintsOnlyChangedCells_data() {
    QTest::addColumn<ViewStep>("setUp");
    QTest::addColumn<ViewStep>("change");
    // The expected growth of DrawnCellCount. -1 stands for one row over the shown columns, worked
    // out in the test because it depends on the width of the viewport.
    QTest::addColumn<int>("cells");
    const ViewStep nothing = [](TerminalView&) {
    };
    const ViewStep fillToTheBottom = [](TerminalView& view) {
        FillScreen(view);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    };
    QTest::newRow("a printable byte: its cell")
        << nothing << ViewStep([](TerminalView& view) { Feed(view, "A"); }) << 1;
    QTest::newRow("a line: its cells")
        << nothing << ViewStep([](TerminalView& view) { Feed(view, "\r\nHELLO"); }) << 5;
    QTest::newRow("a dropped chunk: nothing, then the next byte")
        << nothing << ViewStep([](TerminalView& view) {
               Feed(view, QByteArray(1025, 'x'));
               Feed(view, "A");
           })
        << 1;
    // The count is 1 although a whole row is uncovered: the rows that moved up are not drawn
    // again, and the blank cells beside B are not counted.
    QTest::newRow("a screen scroll with the last row shown: the uncovered last row")
        << fillToTheBottom << ViewStep([](TerminalView& view) { Feed(view, "\r\nB"); }) << 1;
    QTest::newRow("a scroll-bar line: the uncovered row, in all its shown columns")
        << ViewStep([](TerminalView& view) {
               FillScreen(view);
               // Whole rows shown, so that the uncovered strip is exactly one row.
               const int cellHeight = view.CellSize().height();
               // A viewport 352 pixels high with 15-pixel cells, for example, loses 352 % 15 = 7
               // and then shows exactly 23 rows.
               view.resize(view.width(), view.height() - view.viewport()->height() % cellHeight);
           })
        << ViewStep([](TerminalView& view) {
               view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
           })
        << -1;
}

void TerminalViewTest::repaintsOnlyChangedCells() {
    QFETCH(ViewStep, setUp);
    QFETCH(ViewStep, change);
    QFETCH(int, cells);
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    setUp(view);
    // Lets the repaints caused by setUp finish before the counters are read; they would otherwise
    // be added to those of the change.
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
    if (cells < 0) {
        const QSize cell = view.CellSize();
        // Rounds up, since a column cut off at the right edge is drawn too: 557 pixels of 8-pixel
        // cells give (557 + 7) / 8 = 70.
        cells = (view.viewport()->width() + cell.width() - 1) / cell.width();
    }

    const int paints = view.PaintCount();
    const qint64 drawn = view.DrawnCellCount();
    change(view);
    QVERIFY(fixture.Painted(paints));
    // Compared before the next call of Rendered, whose own paint of the viewport could add to the
    // count.
    QCOMPARE(view.DrawnCellCount() - drawn, cells);
    QCOMPARE(fixture.Shown(), fixture.Rendered());
}

void TerminalViewTest::countsPlacedBytesAndDroppedChunks_data() {
    QTest::addColumn<QList<int>>("chunkSizes");
    QTest::addColumn<qint64>("placed");
    QTest::addColumn<qint64>("dropped");
    QTest::newRow("nothing yet") << QList<int>{} << qint64{0} << qint64{0};
    // 1 + 80 + 1024 = 1105. Bytes count even where they overwrite one another, as a run of x
    // without line feeds stays on one row of 80 cells.
    QTest::newRow("chunks up to the limit") << QList<int>{1, 80, 1024} << qint64{1105} << qint64{0};
    QTest::newRow("one byte over the limit") << QList<int>{1025} << qint64{0} << qint64{1};
    QTest::newRow("dropped between shown ones")
        << QList<int>{3, 2048, 1025, 7} << qint64{10} << qint64{2};
}

void TerminalViewTest::countsPlacedBytesAndDroppedChunks() {
    QFETCH(QList<int>, chunkSizes);
    QFETCH(qint64, placed);
    QFETCH(qint64, dropped);
    // Not shown in a window: the counters follow the data, not the paints.
    TerminalView view;
    for (const int size : chunkSizes) {
        Feed(view, QByteArray(size, 'x'));
    }
    QCOMPARE(view.PlacedByteCount(), placed);
    QCOMPARE(view.DroppedChunkCount(), dropped);
}

void TerminalViewTest::showsWhatTheScreenHolds_data() {
    QTest::addColumn<int>("originColumn");
    QTest::addColumn<int>("originRow");
    QTest::addColumn<bool>("focused");
    QTest::newRow("origin at the top") << 0 << 0 << false;
    // A row origin of 100 is past the end of the bar's range, so setValue stops at the maximum,
    // which puts the last row in sight.
    QTest::newRow("origin at the bottom") << 0 << 100 << false;
    QTest::newRow("origin in the middle") << 7 << 40 << false;
    QTest::newRow("with the caret") << 11 << 100 << true;
}

// After data, scrolls of the screen and moves of the bars, each painted as it
// comes, the view shows what a fresh paint of the whole screen shows.
void TerminalViewTest::showsWhatTheScreenHolds() {
    QFETCH(int, originColumn);
    QFETCH(int, originRow);
    QFETCH(bool, focused);
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    if (focused) {
        QTest::keyClick(fixture.before, Qt::Key_Tab);
        QVERIFY(view.hasFocus());
    }
    view.horizontalScrollBar()->setValue(originColumn);
    view.verticalScrollBar()->setValue(originRow);

    const QByteArray stream =
        Capture("std_tri_prod_openhab_rebuilt.bin") + Capture("hist_mono_hc_nokyyz.bin");
    QVERIFY(!stream.isEmpty());
    int chunks = 0;
    for (qsizetype at = 0; at < stream.size(); at += 700) {
        // Pieces of 700 bytes cut the stream without regard to its lines, so a row can be painted
        // half written and finished by the next piece.
        Feed(view, stream.mid(at, 700));
        QCoreApplication::processEvents(); // paints what the chunk changed in sight
        // After every fifth piece the view also moves one row up and one column right, so that
        // moves of the bars mix with scrolls of the screen. At the end of a bar's range the step
        // changes nothing.
        if (++chunks % 5 == 0) {
            view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
    }
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
}

// Cleared with a repaint of the full screen still pending, the view shows
// nothing, where the scroll bars left it, and the next bytes from the top.
void TerminalViewTest::clearShowsAnEmptyScreen() {
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    view.horizontalScrollBar()->setValue(3);
    view.verticalScrollBar()->setValue(0);
    // Events must not be processed from here to Clear, or the repaint would no longer be pending.
    FillScreen(view);
    Feed(view, "\r\nlast row");
    view.Clear();
    QCOMPARE(view.horizontalScrollBar()->value(), 3);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
    const QImage cleared = fixture.Rendered();
    int inked = 0;
    for (int y = 0; y < cleared.height(); ++y) {
        for (int x = 0; x < cleared.width(); ++x) {
            inked += (cleared.pixel(x, y) & 0xFFFFFF) != 0x000000 ? 1 : 0;
        }
    }
    QCOMPARE(inked, 0);

    // With the origin at column 3, the first three dots are out of sight and the word starts one
    // cell in, at column 4, so the picture must differ from the cleared one.
    Feed(view, "....first");
    QCOMPARE(RowText(view.Screen(), 0), u"....first"_s);
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
    QVERIFY(fixture.Rendered() != cleared);
}

void TerminalViewTest::showsChunksThatComeWithinOneRepaint_data() {
    QTest::addColumn<ViewStep>("between");
    QTest::newRow("nothing between") << ViewStep([](TerminalView&) {});
    // repaint() paints at once instead of waiting for the event loop, so here one row is brought
    // up to date while the rest of the view still waits.
    QTest::newRow("a paint of one row") << ViewStep([](TerminalView& view) {
        view.viewport()->repaint(0, 0, view.viewport()->width(), view.CellSize().height());
    });
    QTest::newRow("a paint of the whole view")
        << ViewStep([](TerminalView& view) { view.viewport()->repaint(); });
    QTest::newRow("a scroll-bar line up") << ViewStep([](TerminalView& view) {
        view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    });
    QTest::newRow("a scroll-bar page right") << ViewStep([](TerminalView& view) {
        view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    });
}

// Chunks that come back to back, faster than the display's frames, with the
// screen scrolling in sight and other paints or scroll-bar moves between them,
// end up shown as the screen holds them.
void TerminalViewTest::showsChunksThatComeWithinOneRepaint() {
    QFETCH(ViewStep, between);
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    FillScreen(view);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());

    // No events are processed from here to the last Feed, so the scrolls add up: the three chunks
    // scroll the screen by 1, 2 and 2 rows. The row "third line" is written half before the step
    // between and half after it.
    Feed(view, "\r\nfirst line");
    Feed(view, "\r\nsecond line\r\nthird");
    between(view);
    Feed(view, " line\r\nfourth line\r\nfifth line");
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
}

void TerminalViewTest::drawsEachCharacterAsItsGlyph_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("Fixedsys") << u"Fixedsys"_s << 12;
    QTest::newRow("an antialiased face") << u"DejaVu Sans Mono"_s << 17;
}

// Every byte the view can show, drawn cell by cell, gives the pixels of its
// glyph drawn alone on the background, white.
void TerminalViewTest::drawsEachCharacterAsItsGlyph() {
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QFont font(family);
    font.setPixelSize(pixelSize);
    view.setFont(font);
    QVERIFY(fixture.Show());
    // 224 bytes in 7 rows of 32, each ended after a byte such as 0x3F, whose remainder by 32 is
    // 31. With 14 bytes of line ends the chunk has 238 bytes, well within the limit.
    QByteArray bytes;
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        bytes += static_cast<char>(byte);
        if (byte % 32 == 31) {
            bytes += "\r\n";
        }
    }
    const int paints = view.PaintCount();
    Feed(view, bytes);
    QVERIFY(fixture.Painted(paints));
    const QImage shown = fixture.Rendered();

    const QSize cell = view.CellSize();
    // Glyphs are looked up directly in the raw face, without text layout or a substitute font, so
    // that the expected picture is the bare glyph.
    const QRawFont raw = QRawFont::fromFont(view.font());
    const int ascent = QFontMetrics(view.font()).ascent();
    QImage expected(shown.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    painter.setPen(Qt::white);
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        const int column = (byte - 0x20) % 32;
        const int row = (byte - 0x20) / 32;
        const QRect area(column * cell.width(), row * cell.height(), cell.width(), cell.height());
        // Ink that reaches beyond its cell is cut off, so that the expected picture does not
        // depend on the order in which neighbours are drawn.
        painter.setClipRect(area);
        const QString character(
            QChar(terminal::Windows1252ToUnicode(static_cast<std::uint8_t>(byte))));
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(raw.glyphIndexesForString(character));
        run.setPositions({QPointF(area.left(), area.top() + ascent)});
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    painter.end();
    const QRect drawn(0, 0, 32 * cell.width(), 7 * cell.height());
    QCOMPARE(shown.copy(drawn), expected.copy(drawn));
}

void TerminalViewTest::showsTheCaretOnlyWithTheFocus() {
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    // Leaves the caret at column 2 of row 0. That cell is blank, so its corner turns white only
    // when the caret is drawn.
    Feed(view, "AB");
    QTRY_COMPARE(fixture.Shown(), fixture.Rendered());
    QCOMPARE(fixture.CellCorner(fixture.Shown(), 2, 0), 0x000000u);

    QTest::keyClick(fixture.before, Qt::Key_Tab);
    QVERIFY(view.hasFocus());
    QTRY_COMPARE(fixture.CellCorner(fixture.Shown(), 2, 0), 0xFFFFFFu);

    // The caret follows the data and leaves the cells it was on as they are.
    int paints = view.PaintCount();
    Feed(view, "\r\nC");
    QVERIFY(fixture.Painted(paints));
    // The chunk took the caret from column 2 of row 0 to column 1 of row 1, so the old place must
    // be back to the background colour.
    QCOMPARE(fixture.CellCorner(fixture.Shown(), 2, 0), 0x000000u);
    QCOMPARE(fixture.CellCorner(fixture.Shown(), 1, 1), 0xFFFFFFu);

    QTest::keyClick(&view, Qt::Key_Tab);
    QVERIFY(fixture.after->hasFocus());
    QTRY_COMPARE(fixture.CellCorner(fixture.Shown(), 1, 1), 0x000000u);
    QCOMPARE(fixture.Shown(), fixture.Rendered());
}

void TerminalViewTest::takesTheFocusOnlyByTab() {
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    QVERIFY(fixture.before->hasFocus());

    // A press starts a drag that no one takes; the focus stays where it was.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(fixture.before->hasFocus());

    // Tab walks forward through before, view and after, and Shift+Tab walks back, so the view
    // takes the focus from both sides and passes it on instead of keeping the key.
    QTest::keyClick(fixture.before, Qt::Key_Tab);
    QVERIFY(view.hasFocus());
    QTest::keyClick(&view, Qt::Key_Tab);
    QVERIFY(fixture.after->hasFocus());
    QTest::keyClick(fixture.after, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(view.hasFocus());
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(fixture.before->hasFocus());
}

void TerminalViewTest::ignoresTheWheel() {
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    FillScreen(view);
    for (QWidget* target : {view.viewport(), static_cast<QWidget*>(view.verticalScrollBar())}) {
        // -120 is one notch downwards. The view starts at the top, so this is the direction that
        // could move it; upwards the value would stay 0 in any case.
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        QCOMPARE(view.verticalScrollBar()->value(), 0);
    }
}

void TerminalViewTest::tellsTypedKeysAsBytes() {
    TerminalWindow fixture;
    TerminalView& view = *fixture.view;
    QVERIFY(fixture.Show());
    QTest::keyClick(fixture.before, Qt::Key_Tab);
    QVERIFY(view.hasFocus());
    QByteArray told;
    connect(&view, &TerminalView::KeysTyped, this, [&](const QByteArray& bytes) {
        QCOMPARE(bytes.size(), 1); // one key, one byte
        told += bytes;
    });

    QTest::keyClicks(&view, u"ADCO 1"_s);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // These keys have no byte to tell, and an ordinary scroll area would scroll on some of them,
    // which is why the bar's value is checked below.
    for (const Qt::Key silent : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Home, Qt::Key_PageDown}) {
        QTest::keyClick(&view, silent);
    }
    // The text is passed along with the key, and U+00E9 is told as the single byte 0xE9, its place
    // in Windows-1252.
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Eacute, u"\u00e9"_s, Qt::NoModifier);
    QCOMPARE(told, QByteArray("ADCO 1\r\b\x1b\x03\xe9"));

    // Nothing typed is shown, and the keys did not move the view.
    for (int row = 0; row < view.Screen().Rows(); ++row) {
        QCOMPARE(RowText(view.Screen(), row), QString());
    }
    QCOMPARE(view.verticalScrollBar()->value(), 0);

    // Tab leaves the view and is not told.
    QTest::keyClick(&view, Qt::Key_Tab);
    QVERIFY(!view.hasFocus());
    QCOMPARE(told, QByteArray("ADCO 1\r\b\x1b\x03\xe9"));
}

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TerminalViewTest)
#include "tst_terminal_view.moc"
