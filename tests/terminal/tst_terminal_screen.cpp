/*
 * Checks a text screen model by feeding it raw bytes and reading back its cells, caret, scroll
 * count and changed column spans. Bytes go in through ReceiveChunk, either directly or cut to the
 * size limit by Feed, and rows come back as strings through RowText. Change records add up in the
 * screen until ClearChanges, so a test that measures a later step empties them first. The calls
 * count columns and rows from 0, while the names of the data rows count columns from 1.
 */
#include "terminal/terminal_screen.h"
#include "tests/terminal/screen_text.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

using terminal::ColumnSpan;
using terminal::TerminalScreen;

namespace {

// Cuts the bytes into pieces of at most MaxChunkSize, because ReceiveChunk refuses a longer chunk
// as a whole. QVERIFY returns from Feed only: after a refusal the test is marked as failed, but
// its caller carries on.
void Feed(TerminalScreen& screen, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size(); at += TerminalScreen::MaxChunkSize) {
        const QByteArray chunk = bytes.mid(at, TerminalScreen::MaxChunkSize);
        QVERIFY(screen.ReceiveChunk(std::string_view(chunk.constData(), chunk.size())));
    }
}

// Writes "R0" to "R<rows - 1>" on the rows, one line feed between each: rows - 1 line feeds.
void FillNumberedRows(TerminalScreen& screen) {
    // Starts wherever the caret is. On a fresh 100-row screen R99 lands on the last row without a
    // scroll; from row 1 the same 99 line feeds scroll once.
    for (int row = 0; row < screen.Rows(); ++row) {
        Feed(screen, (row == 0 ? QByteArray("R") : QByteArray("\r\nR")) + QByteArray::number(row));
    }
}

} // namespace

// QTest runs the private slots in the order of their declaration. A slot ending in _data fills the
// table for the slot it is named after, which then runs once per table row.
class TerminalScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsEmptyWithTabStops();
    void clampsItsSize_data();
    void clampsItsSize();
    void writesBytes_data();
    void writesBytes();
    void scrollsOnTheHundredthLineFeed();
    void dropsChunksOverTheLimit_data();
    void dropsChunksOverTheLimit();
    void reportsChangedCellsAcrossScrolls();
    void clearEmptiesTheScrolledScreen();
    void showsRealCaptureOneGroupPerRow();
    void keepsTheCaretOnScreenForAnyInput();
};

void TerminalScreenTest::startsEmptyWithTabStops() {
    const TerminalScreen screen;
    QCOMPARE(screen.Columns(), 80);
    QCOMPARE(screen.Rows(), 100);
    QCOMPARE(screen.CaretColumn(), 0);
    QCOMPARE(screen.CaretRow(), 0);
    for (int row = 0; row < screen.Rows(); ++row) {
        QCOMPARE(RowText(screen, row), QString());
    }
    QList<int> stops;
    for (int column = 0; column < screen.Columns(); ++column) {
        if (screen.IsTabStop(column)) {
            stops.append(column);
        }
    }
    QCOMPARE(stops, (QList<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72}));
}

void TerminalScreenTest::clampsItsSize_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("expectedColumns");
    QTest::addColumn<int>("expectedRows");
    QTest::newRow("too small") << 0 << -5 << 2 << 2;
    QTest::newRow("too large") << 1000 << 1000 << 256 << 100;
    QTest::newRow("smallest allowed") << 2 << 2 << 2 << 2;
}

void TerminalScreenTest::clampsItsSize() {
    QFETCH(int, columns);
    QFETCH(int, rows);
    TerminalScreen screen(columns, rows);
    QFETCH(int, expectedColumns);
    QFETCH(int, expectedRows);
    QCOMPARE(screen.Columns(), expectedColumns);
    QCOMPARE(screen.Rows(), expectedRows);
    // Line feeds, tabs and long rows stay inside even the smallest screen.
    Feed(screen, QByteArray("abc\tdef\n\n\n\tg\r\n") + QByteArray(300, 'x'));
    QVERIFY(screen.CaretColumn() < screen.Columns());
    QVERIFY(screen.CaretRow() < screen.Rows());
}

void TerminalScreenTest::writesBytes_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("caretColumn");
    QTest::addColumn<int>("caretRow");

    const QByteArray frame("\x02\nADCO 056234673197 L\r\nOPTARIF BASE 0\r\x03");
    // Each frame holds two line feeds, one after STX and one between the groups, so two frames
    // take the caret from row 0 to row 4 and row 0 stays empty. The CR before ETX leaves the caret
    // in column 0.
    QTest::newRow("TIC frames: one group per row, no mark of STX and ETX, no empty row between")
        << QList<QByteArray>{frame, frame}
        << QStringList{{},
                       u"ADCO 056234673197 L"_s,
                       u"OPTARIF BASE 0"_s,
                       u"ADCO 056234673197 L"_s,
                       u"OPTARIF BASE 0"_s}
        << 0 << 4;
    // In the expected rows '~' marks a cell that the data skipped, as opposed to a written space;
    // cells after the last written one are left out. Here the first tab goes from 1 to 8, BB ends
    // at 10, the next tab goes to 16 and CCC leaves the caret at 19.
    QTest::newRow("short fields separated by HT start at columns 1, 9, 17")
        << QList<QByteArray>{"A\tBB\tCCC"} << QStringList{u"A~~~~~~~BB~~~~~~CCC"_s} << 19 << 0;
    QTest::newRow("a field filling columns 1 to 8 pushes the next one to column 17")
        << QList<QByteArray>{"ABCDEFGH\tX"} << QStringList{u"ABCDEFGH~~~~~~~~X"_s} << 17 << 0;
    QTest::newRow("HT before column 73 stops at column 73")
        << QList<QByteArray>{QByteArray(70, 'a') + "\tZ"}
        << QStringList{QString(70, u'a') + u"~~Z"_s} << 73 << 0;
    QTest::newRow("HT at column 73 or further leaves the caret")
        << QList<QByteArray>{QByteArray(72, 'a') + "\tZ\t"}
        << QStringList{QString(72, u'a') + u"Z"_s} << 73 << 0;
    // The letters a fill columns 0 to 78 and b takes column 79. The caret can't go further, so c,
    // d, e and f overwrite one another there instead of wrapping.
    QTest::newRow("a row longer than 80 keeps its last byte in column 80")
        << QList<QByteArray>{QByteArray(79, 'a') + "bcdef\r"}
        << QStringList{QString(79, u'a') + u"f"_s} << 0 << 0;
    QTest::newRow("BS at column 1 stays")
        << QList<QByteArray>{"\b\bA"} << QStringList{u"A"_s} << 1 << 0;
    QTest::newRow("BS does not erase; the next byte overwrites")
        << QList<QByteArray>{"ABC\b", "\bX"} << QStringList{u"AXC"_s} << 2 << 0;
    QTest::newRow("CR goes to column 1 of the same row")
        << QList<QByteArray>{"ABC\rx"} << QStringList{u"xBC"_s} << 1 << 0;
    QTest::newRow("LF and FF keep the column and clear nothing")
        << QList<QByteArray>{"AB\nC\fD"} << QStringList{u"AB"_s, u"~~C"_s, u"~~~D"_s} << 4 << 2;
    // The length is passed because the literal contains a NUL, where a plain conversion would
    // stop. The literal is split before B, a hex digit that would otherwise be read as part of the
    // escape in front of it.
    QTest::newRow("NUL, BEL, VT, ESC and the other controls leave no mark")
        << QList<QByteArray>{QByteArray("A\x00\x01\x07\x0b\x0e\x1b\x1f"
                                        "B",
                                        10)}
        << QStringList{u"AB"_s} << 2 << 0;
    QTest::newRow("DEL and bytes from 0x80 are characters")
        << QList<QByteArray>{"\x7f\x80\xe9\xff"}
        << QStringList{QString::fromLatin1("\x7f\x80\xe9\xff")} << 4 << 0;
    QTest::newRow("the next chunk continues at the caret")
        << QList<QByteArray>{"HELLO\r\nWORLD\r", "\r", "xy"} << QStringList{u"HELLO"_s, u"xyRLD"_s}
        << 2 << 1;
}

void TerminalScreenTest::writesBytes() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, rows);
    const terminal::TextAttributes attributes{0x00FF00, 0x000080, true};
    TerminalScreen screen(80, 100, attributes);
    for (const QByteArray& chunk : chunks) {
        QVERIFY(screen.ReceiveChunk(std::string_view(chunk.constData(), chunk.size())));
    }
    for (int row = 0; row < screen.Rows(); ++row) {
        // rows.value gives an empty string past the end of the list, so the rows that the data
        // does not name are checked to be empty.
        QCOMPARE(RowText(screen, row), rows.value(row));
    }
    QTEST(screen.CaretColumn(), "caretColumn");
    QTEST(screen.CaretRow(), "caretRow");
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < screen.Columns(); ++column) {
            QCOMPARE(screen.AttributesOf(screen.Cell(column, row)), attributes);
        }
    }
}

void TerminalScreenTest::scrollsOnTheHundredthLineFeed() {
    TerminalScreen screen;
    FillNumberedRows(screen); // 99 line feeds
    QCOMPARE(screen.CaretRow(), 99);
    QCOMPARE(screen.ScrollCount(), 0);
    QCOMPARE(RowText(screen, 0), u"R0"_s);
    QCOMPARE(RowText(screen, 99), u"R99"_s);

    // After R99 the caret is at column 3. The line feed scrolls but keeps that column, so N is
    // written there on the uncovered row and the caret ends at 4.
    Feed(screen, "\nN");
    QCOMPARE(screen.CaretRow(), 99);
    QCOMPARE(screen.CaretColumn(), 4);
    QCOMPARE(screen.ScrollCount(), 1);
    for (int row = 0; row < 98; ++row) {
        QCOMPARE(RowText(screen, row), u"R"_s + QString::number(row + 1));
    }
    QCOMPARE(RowText(screen, 98), u"R99"_s);
    QCOMPARE(RowText(screen, 99), u"~~~N"_s);
}

void TerminalScreenTest::dropsChunksOverTheLimit_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("shown");
    QTest::newRow("1024 bytes are shown") << 1024 << true;
    QTest::newRow("1025 bytes are dropped") << 1025 << false;
}

void TerminalScreenTest::dropsChunksOverTheLimit() {
    QFETCH(int, size);
    QFETCH(bool, shown);
    TerminalScreen screen;
    // Moves the caret off the start, so that a dropped chunk has a position to preserve. The
    // change record is then emptied, so row 0 counts as changed only if the chunk itself is
    // written.
    Feed(screen, "ab");
    screen.ClearChanges();
    // 16-byte rows of text, so that a shown chunk fills many rows.
    QByteArray chunk;
    while (chunk.size() < size) {
        chunk.append("0123456789ABCD\r\n");
    }
    // 1024 bytes are exactly 64 rows of 16, too few to scroll. For 1025 the loop appends a 65th
    // row, of which the cut leaves the first byte.
    chunk.truncate(size);

    QCOMPARE(screen.ReceiveChunk(std::string_view(chunk.constData(), chunk.size())), shown);
    QCOMPARE(RowText(screen, 1), shown ? u"0123456789ABCD"_s : QString());
    QCOMPARE(screen.ChangedColumns(0).IsEmpty(), !shown);
    if (!shown) {
        QCOMPARE(screen.CaretColumn(), 2);
        QCOMPARE(screen.CaretRow(), 0);
    }
    // The stream goes on at the caret after a dropped chunk.
    const int row = screen.CaretRow();
    const int column = screen.CaretColumn();
    Feed(screen, "Z");
    QCOMPARE(screen.Cell(column, row).character, std::uint8_t{'Z'});
}

void TerminalScreenTest::reportsChangedCellsAcrossScrolls() {
    TerminalScreen screen;
    Feed(screen, "\tAB");
    // Spans are half open: A and B at columns 8 and 9 give {8, 10}, and the cells the tab passed
    // over do not count.
    QCOMPARE(screen.ChangedColumns(0), (ColumnSpan{8, 10}));
    QVERIFY(screen.ChangedColumns(1).IsEmpty());
    Feed(screen, "\rC");
    // A row has one span, so C at column 0 widens it to {0, 10} and takes in the untouched cells
    // between.
    QCOMPARE(screen.ChangedColumns(0), (ColumnSpan{0, 10}));
    screen.ClearChanges();
    QVERIFY(screen.ChangedColumns(0).IsEmpty());

    FillNumberedRows(screen);
    screen.ClearChanges();
    // A cell written on the last row moves up with it when the screen scrolls.
    Feed(screen, "\tX\n\nY");
    QCOMPARE(screen.ScrollCount(), 2);
    // X was written at column 8 of row 99 and two line feeds carried it to row 97. The two rows
    // uncovered below are reported over their full width, although Y is the only byte written
    // there. Row 96 held R98 before and has only moved, so it reports no change.
    QCOMPARE(screen.ChangedColumns(97), (ColumnSpan{8, 9}));
    QCOMPARE(screen.ChangedColumns(98), (ColumnSpan{0, 80}));
    QCOMPARE(screen.ChangedColumns(99), (ColumnSpan{0, 80}));
    QVERIFY(screen.ChangedColumns(96).IsEmpty());
    QCOMPARE(RowText(screen, 99), u"~~~~~~~~~Y"_s);

    // Past a full screen of scrolls the count stops at the row count.
    Feed(screen, QByteArray(1000, '\n'));
    QCOMPARE(screen.ScrollCount(), screen.Rows());
}

// After scrolls, so that the screen's rows no longer start at its first
// stored row: cleared, every row is empty and changed, and the stream starts
// again at the top-left cell.
void TerminalScreenTest::clearEmptiesTheScrolledScreen() {
    TerminalScreen screen;
    FillNumberedRows(screen);
    Feed(screen, "\n\n\tX");
    QCOMPARE(RowText(screen, 0), u"R2"_s);
    screen.Clear();
    QCOMPARE(screen.CaretColumn(), 0);
    QCOMPARE(screen.CaretRow(), 0);
    QCOMPARE(screen.ScrollCount(), 0);
    for (int row = 0; row < screen.Rows(); ++row) {
        QCOMPARE(RowText(screen, row), QString());
        QCOMPARE(screen.ChangedColumns(row), (ColumnSpan{0, screen.Columns()}));
    }
    screen.ClearChanges();
    Feed(screen, "A\r\nB");
    QCOMPARE(RowText(screen, 0), u"A"_s);
    QCOMPARE(RowText(screen, 1), u"B"_s);
    QCOMPARE(screen.ChangedColumns(1), (ColumnSpan{0, 1}));
    QVERIFY(screen.ChangedColumns(2).IsEmpty());
    // A full screen later, it scrolls on the hundredth line feed as at start.
    FillNumberedRows(screen);
    // After A and B the caret is on row 1, so 98 line feeds reach the last row and the 99th
    // scrolls. That brings row 1, where R0 was added behind B, to the top.
    QCOMPARE(screen.ScrollCount(), 1);
    QCOMPARE(RowText(screen, 0), u"BR0"_s);
}

void TerminalScreenTest::showsRealCaptureOneGroupPerRow() {
    QFile capture(QStringLiteral(QUALVEN_FIXTURES_DIR "/hist_tri_base_lains_2023_canon.bin"));
    QVERIFY2(capture.open(QIODevice::ReadOnly), qPrintable(capture.errorString()));
    const QByteArray stream = capture.readAll();
    TerminalScreen screen;
    Feed(screen, stream);

    // Each line of the stream, less the bytes that leave no mark, is one row;
    // the capture holds a few lines more than the screen, so the first ones
    // have scrolled away.
    const QList<QByteArray> lines = stream.split('\n');
    // A stream with n line feeds splits into n + 1 lines, the last of which is the caret's row.
    // With 103 lines, 3 have scrolled away and row 0 shows lines.at(3).
    const qsizetype scrolledAway = lines.size() - screen.Rows();
    QVERIFY(scrolledAway > 0);
    for (int row = 0; row < screen.Rows(); ++row) {
        QByteArray expected = lines.at(row + scrolledAway);
        expected.replace('\r', "").replace('\x02', "").replace('\x03', "");
        QCOMPARE(RowText(screen, row), QString::fromLatin1(expected));
    }
}

void TerminalScreenTest::keepsTheCaretOnScreenForAnyInput() {
    QRandomGenerator random(20240615);
    // Small screens put every edge within reach of random input.
    for (const auto& [columns, rows] : {std::pair{2, 2}, std::pair{9, 3}, std::pair{80, 100}}) {
        TerminalScreen screen(columns, rows);
        for (int round = 0; round < 2000; ++round) {
            // Lengths run from 0 to 1099, so some chunks are empty and some exceed the 1024-byte
            // limit. The result of ReceiveChunk is not checked, because a dropped chunk is a valid
            // outcome here.
            QByteArray chunk(static_cast<qsizetype>(random.bounded(1100)), '\0');
            for (char& byte : chunk) {
                // Mostly controls, so that the caret moves a lot.
                byte = static_cast<char>(random.bounded(2) ? random.bounded(0x20)
                                                           : random.bounded(256));
            }
            screen.ReceiveChunk(std::string_view(chunk.constData(), chunk.size()));
            QVERIFY(screen.CaretColumn() >= 0 && screen.CaretColumn() < columns);
            QVERIFY(screen.CaretRow() >= 0 && screen.CaretRow() < rows);
        }
    }
}

// Runs on a QCoreApplication, as the screen needs no window system.
QTEST_GUILESS_MAIN(TerminalScreenTest)
#include "tst_terminal_screen.moc"
