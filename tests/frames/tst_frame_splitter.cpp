/*
 * Checks how frames::FrameSplitter cuts a byte stream into frames, using a table of chunks and
 * expected frames for most tests. The chunks go through TicSplitter, which sets the delimiters and
 * copies each delivered frame into a list. The tests then compare that list, and often the count
 * of bytes still pending, with the table. Two limits shape many rows: pending bytes are emptied on
 * reaching 2048, and a frame is cut at 4096 bytes. The last test replays recorded captures at
 * several chunk sizes and expects the same frames each time.
 */
#include "frames/frame_splitter.h"
#include "tic_frames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using Frames = QList<QByteArray>;
using Chunks = QList<QByteArray>;

namespace {

// The splitter with the delimiters that reading sets at each start.
struct TicSplitter {
    frames::FrameSplitter splitter;
    Frames frames;

    // The handler holds this object's address, so a TicSplitter must stay where it was made. A
    // test may replace the handler or the delimiters afterwards, before it feeds anything.
    TicSplitter() {
        splitter.SetStartString("\x02");
        splitter.SetStopString("\r\x03");
        splitter.SetOnPacket([this](std::string_view frame) {
            // The view is only borrowed from the splitter for the call, so its bytes are copied to
            // outlive it. The explicit size keeps NUL bytes inside a frame.
            frames.append(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
        });
    }

    void Feed(const QByteArray& chunk) {
        // The size is passed along with the pointer because a chunk may hold NUL bytes, which
        // would end a plain C string early.
        splitter.HandleChunk(
            std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())));
    }
};

QByteArray Repeat(char c, qsizetype count) {
    return QByteArray(count, c);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table first,
// then the slot of the same name without that ending runs once per row, so the two names must stay
// in step.
class TestFrameSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsFrames_data();
    void cutsFrames();
    void settingAStringEmptiesPendingOnlyWhenItChanges_data();
    void settingAStringEmptiesPendingOnlyWhenItChanges();
    void handlerFailureKeepsLaterFramesWithinLimit_data();
    void handlerFailureKeepsLaterFramesWithinLimit();
    void chunkFromInsideHandlerIsCutInOrder();
    void reportsTheBytesItDrops_data();
    void reportsTheBytesItDrops();
    void optionalSettings_data();
    void optionalSettings();
    void realCaptures_data();
    void realCaptures();
};

// Literals are split after a hex escape because the escape takes every hex digit that follows:
// "\x02A" would be the single byte 2A, not STX and A. The _ba suffix applies to the whole joined
// literal and keeps its length, so NUL bytes in it are not lost.
void TestFrameSplitter::cutsFrames_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<int>("pendingAfter");

    // Sized to land on either side of the 2048-byte limit: STX, 2045 letters and "b" make 2047
    // pending bytes, which stay, while "bc" makes 2048, which are dropped.
    const QByteArray longBody = Repeat('a', 2045);
    QTest::newRow("bytes before the first STX dropped") << Chunks{"\0\0xy\x02"_ba
                                                                  "A\r\x03"}
                                                        << Frames{"\x02"_ba
                                                                  "A\r\x03"}
                                                        << 0;
    // The stray CR ETX after "zz" has no STX before it, so it ends nothing: all four bytes are
    // dropped and frame B follows frame A directly.
    QTest::newRow("bytes between frames dropped") << Chunks{"\x02"_ba
                                                            "A\r\x03zz\r\x03\x02"_ba
                                                            "B\r\x03"}
                                                  << Frames{"\x02"_ba
                                                            "A\r\x03",
                                                            "\x02"_ba
                                                            "B\r\x03"}
                                                  << 0;
    QTest::newRow("STX inside a frame is data") << Chunks{"\x02"_ba
                                                          "A\x02"_ba
                                                          "B\r\x03"}
                                                << Frames{"\x02"_ba
                                                          "A\x02"_ba
                                                          "B\r\x03"}
                                                << 0;
    // EOT is no delimiter here. The broken frame stays open until the next CR ETX, so both parts
    // come out as one frame, with the EOT and the second STX inside it.
    QTest::newRow("EOT-broken frame joined to the next") << Chunks{"\x02"_ba
                                                                   "AB\x04",
                                                                   "\x02"_ba
                                                                   "CD\r\x03"}
                                                         << Frames{"\x02"_ba
                                                                   "AB\x04\x02"_ba
                                                                   "CD\r\x03"}
                                                         << 0;
    // The pending CR must be looked at again when the next chunk arrives. A search limited to the
    // new bytes would see ETX alone and miss the end of the frame.
    QTest::newRow("CR ends one chunk, ETX starts the next") << Chunks{"\x02"_ba
                                                                      "A\r",
                                                                      "\x03"}
                                                            << Frames{"\x02"_ba
                                                                      "A\r\x03"}
                                                            << 0;
    QTest::newRow("ETX or CR alone does not end a frame") << Chunks{"\x02"_ba
                                                                    "A\x03"_ba
                                                                    "B\r",
                                                                    "C\r\x03"}
                                                          << Frames{"\x02"_ba
                                                                    "A\x03"_ba
                                                                    "B\rC\r\x03"}
                                                          << 0;
    // The last STX and "4" have no stop string yet, so these 2 bytes stay pending after three
    // whole frames are delivered.
    QTest::newRow("several frames in one chunk, in order") << Chunks{"\x02"_ba
                                                                     "1\r\x03\x02"_ba
                                                                     "2\r\x03\x02"_ba
                                                                     "3\r\x03\x02"_ba
                                                                     "4"}
                                                           << Frames{"\x02"_ba
                                                                     "1\r\x03",
                                                                     "\x02"_ba
                                                                     "2\r\x03",
                                                                     "\x02"_ba
                                                                     "3\r\x03"}
                                                           << 2;
    QTest::newRow("STX CR ETX alone is a frame")
        << Chunks{"\x02\r\x03"_ba} << Frames{"\x02\r\x03"_ba} << 0;
    // The leading "x" goes once STX arrives. The trailing "y" stays as the 1 pending byte, since a
    // byte outside a frame is dropped only when a start string follows or the limit is reached.
    QTest::newRow("one byte at a time") << Chunks{"x", "\x02", "A", "\r", "\x03", "y"}
                                        << Frames{"\x02"_ba
                                                  "A\r\x03"}
                                        << 1;
    QTest::newRow("NUL and high bytes pass unchanged")
        << Chunks{"\x02\0\x80\xff\r\x03"_ba} << Frames{"\x02\0\x80\xff\r\x03"_ba} << 0;
    QTest::newRow("pending just under the limit completes")
        << Chunks{"\x02" + longBody + "b", "\r\x03"} << Frames{"\x02" + longBody + "b\r\x03"} << 0;
    // Emptying the buffer loses the STX too. The rest of that frame, "tail" with its CR ETX,
    // therefore counts as bytes outside a frame, and cutting resumes at the STX before "N".
    QTest::newRow("pending at the limit dropped, rest dropped to the next STX")
        << Chunks{"\x02" + longBody + "bc", "tail\r\x03\x02"_ba
                                            "N\r\x03"}
        << Frames{"\x02"_ba
                  "N\r\x03"}
        << 0;
    // The limit also holds when no frame has begun: 2047 bytes wait, and one more makes 2048 and
    // empties them. The frame in the next chunk is then cut as usual.
    QTest::newRow("bytes without STX dropped at the limit") << Chunks{Repeat('z', 2047), "z",
                                                                      "\x02"_ba
                                                                      "A\r\x03"}
                                                            << Frames{"\x02"_ba
                                                                      "A\r\x03"}
                                                            << 0;
    QTest::newRow("bytes without STX kept under the limit")
        << Chunks{Repeat('z', 2047)} << Frames{} << 2047;
    // Here 1001 pending bytes and a chunk of 3107 make 4108, past the size of 4096. The first 4096
    // bytes leave as one frame, although CR ETX stands inside them: 1 + 1001 + 2 + 3092. The 8
    // letters left over are dropped before the next STX.
    QTest::newRow("one chunk pushes a frame past the size")
        << Chunks{"\x02" + Repeat('a', 1000), "a\r\x03" + Repeat('b', 3100) +
                                                  "\x02"_ba
                                                  "N\r\x03"}
        << Frames{"\x02" + Repeat('a', 1001) + "\r\x03" + Repeat('b', 3092), "\x02"_ba
                                                                             "N\r\x03"}
        << 0;
    // At most 2047 bytes can be pending between chunks, so a chunk of 2048 brings the total to
    // 4095, one short of the size. Reading in chunks no larger than that leaves the stop string
    // alone to end frames.
    QTest::newRow("largest chunk under the limit never reaches the size")
        << Chunks{"\x02" + Repeat('a', 2046), Repeat('b', 2046) + "\r\x03"}
        << Frames{"\x02" + Repeat('a', 2046) + Repeat('b', 2046) + "\r\x03"} << 0;
}

void TestFrameSplitter::cutsFrames() {
    QFETCH(Chunks, chunks);
    QFETCH(Frames, frames);
    QFETCH(int, pendingAfter);

    // A new splitter for each row, so no pending bytes pass from one row to the next.
    TicSplitter tic;
    for (const QByteArray& chunk : chunks) {
        tic.Feed(chunk);
    }
    QCOMPARE(tic.frames, frames);
    // Comparing the pending count as well tells bytes that were dropped from bytes that still
    // wait, which the list of frames alone would not show.
    QCOMPARE(tic.splitter.PendingSize(), static_cast<size_t>(pendingAfter));
}

enum class Setting { Start, Stop, Size, CaseInsensitive };

// Each setting is tried twice, once with the value it already has and once with another. Setting
// the same value again must keep a half-received frame, so a reader may repeat its settings
// without losing data.
void TestFrameSplitter::settingAStringEmptiesPendingOnlyWhenItChanges_data() {
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<bool>("changed");

    QTest::newRow("start, same") << Setting::Start << false;
    QTest::newRow("start, different") << Setting::Start << true;
    QTest::newRow("stop, same") << Setting::Stop << false;
    QTest::newRow("stop, different") << Setting::Stop << true;
    QTest::newRow("size, same") << Setting::Size << false;
    QTest::newRow("size, different") << Setting::Size << true;
    QTest::newRow("case, same") << Setting::CaseInsensitive << false;
    QTest::newRow("case, different") << Setting::CaseInsensitive << true;
}

void TestFrameSplitter::settingAStringEmptiesPendingOnlyWhenItChanges() {
    QFETCH(Setting, setting);
    QFETCH(bool, changed);

    TicSplitter tic;
    tic.Feed("\x02"_ba
             "head");
    frames::FrameSplitter& s = tic.splitter;
    switch (setting) {
    case Setting::Start:
        s.SetStartString(changed ? "\x01" : "\x02");
        break;
    case Setting::Stop:
        s.SetStopString(changed ? "\r\n" : "\r\x03");
        break;
    case Setting::Size:
        // 100 still leaves room for the 13 bytes fed afterwards, so this row shows the effect of
        // the change itself and not a cut by size.
        s.SetSize(changed ? 100 : frames::FrameSplitter::DefaultSize);
        break;
    case Setting::CaseInsensitive:
        s.SetCaseInsensitive(changed);
        break;
    }
    // The 5 bytes are STX and "head". The count is read before the delimiters are set again below,
    // since that step could empty the buffer too.
    QCOMPARE(s.PendingSize(), changed ? size_t{0} : size_t{5});

    // Without the pending head, the tail is not a frame; with it, it is.
    s.SetStartString("\x02");
    // Puts back the delimiters that the start and stop rows changed. In the other rows these are
    // the values already set, so the pending head is left alone.
    s.SetStopString("\r\x03");
    tic.Feed("tail\r\x03\x02"_ba
             "next\r\x03");
    const Frames expected = changed ? Frames{"\x02"_ba
                                             "next\r\x03"}
                                    : Frames{"\x02"_ba
                                             "headtail\r\x03",
                                             "\x02"_ba
                                             "next\r\x03"};
    QCOMPARE(tic.frames, expected);
}

// A handler that throws must not cost the frames behind it, nor let pending bytes grow past the
// limit. The first row checks the frames, the second the limit.
void TestFrameSplitter::handlerFailureKeepsLaterFramesWithinLimit_data() {
    QTest::addColumn<QByteArray>("afterFirstFrame");
    QTest::addColumn<Frames>("laterFrames");

    // B is whole and C only begun when the handler throws on A. After the next chunk both must
    // have arrived, C completed by the "D" that opens that chunk.
    QTest::newRow("later frame kept") << "\x02"_ba
                                         "B\r\x03\x02"_ba
                                         "C"
                                      << Frames{"\x02"_ba
                                                "B\r\x03",
                                                "\x02"_ba
                                                "CD\r\x03"};
    // STX and 2100 letters make 2101 bytes, over the limit of 2048, so they are emptied in spite
    // of the exception. The "D" that opens the next chunk then has no STX and is dropped, and the
    // second "D" is the first frame kept.
    QTest::newRow("pending over the limit emptied") << "\x02" + Repeat('b', 2100)
                                                    << Frames{"\x02"_ba
                                                              "D\r\x03"};
}

void TestFrameSplitter::handlerFailureKeepsLaterFramesWithinLimit() {
    QFETCH(QByteArray, afterFirstFrame);
    QFETCH(Frames, laterFrames);

    TicSplitter tic;
    bool fail = true;
    tic.splitter.SetOnPacket([&](std::string_view frame) {
        if (fail) {
            // Cleared before the throw, so that only the first frame fails and later ones are
            // recorded.
            fail = false;
            throw std::runtime_error("handler failed");
        }
        tic.frames.append(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
    });
    // The exception has to reach whoever fed the chunk: the splitter neither swallows it nor turns
    // it into a lost frame.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tic.Feed("\x02"_ba
                                                          "A\r\x03" +
                                                          afterFirstFrame));
    QVERIFY(tic.splitter.PendingSize() < frames::FrameSplitter::DefaultMaxBufferSize);
    tic.Feed("D\r\x03"_ba
             "\x02"_ba
             "D\r\x03");
    QCOMPARE(tic.frames.first(), laterFrames.first());
    // The first row delivers one more frame than its table lists, the closing "D", so only the
    // leading part is compared.
    QCOMPARE(tic.frames.mid(0, laterFrames.size()), laterFrames);
}

// A chunk fed by the handler while the splitter is still cutting must wait its turn. C is fed
// during the delivery of A, yet B, already in the outer chunk, comes first.
void TestFrameSplitter::chunkFromInsideHandlerIsCutInOrder() {
    TicSplitter tic;
    bool fedOnce = false;
    tic.splitter.SetOnPacket([&](std::string_view frame) {
        tic.frames.append(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
        // Without this flag the delivery of C would feed another C, and so on without end.
        if (!fedOnce) {
            fedOnce = true;
            tic.Feed("\x02"_ba
                     "C\r\x03");
        }
    });
    tic.Feed("\x02"_ba
             "A\r\x03\x02"_ba
             "B\r\x03");
    QCOMPARE(tic.frames, (Frames{"\x02"_ba
                                 "A\r\x03",
                                 "\x02"_ba
                                 "B\r\x03",
                                 "\x02"_ba
                                 "C\r\x03"}));
}

void TestFrameSplitter::reportsTheBytesItDrops_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<int>("outside");
    QTest::addColumn<int>("limit");

    QTest::newRow("nothing dropped") << Chunks{"\x02"_ba
                                               "A\r\x03\x02"_ba
                                               "B\r\x03"}
                                     << 0 << 0;
    QTest::newRow("before the first STX") << Chunks{"xyz\x02"_ba
                                                    "A\r\x03"}
                                          << 3 << 0;
    // The first "zz" stays pending at the end of its chunk and is dropped with the second once STX
    // arrives, so the total is 4 whichever chunk the bytes came in.
    QTest::newRow("between frames, over two chunks") << Chunks{"\x02"_ba
                                                               "A\r\x03zz",
                                                               "zz\x02"_ba
                                                               "B\r\x03"}
                                                     << 4 << 0;
    QTest::newRow("no STX yet: kept, not dropped") << Chunks{"abc"} << 0 << 0;
    // All 2100 bytes are reported, not just those over the limit, because the whole buffer is
    // emptied.
    QTest::newRow("garbage reaching the limit")
        << Chunks{Repeat('g', 1500), Repeat('g', 600)} << 0 << 2100;
    // The two causes are counted apart: "ab" before STX is outside a frame, then STX with 1000 and
    // 1100 letters makes the 2101 bytes dropped at the limit.
    QTest::newRow("a frame growing past the limit")
        << Chunks{"ab\x02"_ba + Repeat('a', 1000), Repeat('a', 1100)} << 2 << 2101;
    // 1001 and 3200 bytes make 4201. A frame of 4096 is cut by size and the other 105 stay
    // pending, so nothing is reported as dropped.
    QTest::newRow("cut by size: nothing dropped")
        << Chunks{"\x02"_ba + Repeat('a', 1000), Repeat('a', 3200)} << 0 << 0;
}

// Every byte fed is in a frame, reported dropped, or still pending.
void TestFrameSplitter::reportsTheBytesItDrops() {
    QFETCH(Chunks, chunks);
    QFETCH(int, outside);
    QFETCH(int, limit);
    TicSplitter tic;
    std::size_t droppedOutside = 0;
    std::size_t droppedAtLimit = 0;
    // The conditional picks one of the two counters and the sum is added to it. Any reason other
    // than OutsideFrame goes to the limit counter, so a new reason would be counted there.
    tic.splitter.SetOnDiscard([&](frames::FrameSplitter::Discard reason, std::size_t bytes) {
        (reason == frames::FrameSplitter::Discard::OutsideFrame ? droppedOutside
                                                                 : droppedAtLimit) += bytes;
    });
    qsizetype fed = 0;
    for (const QByteArray& chunk : chunks) {
        tic.Feed(chunk);
        fed += chunk.size();
    }
    QCOMPARE(droppedOutside, static_cast<std::size_t>(outside));
    QCOMPARE(droppedAtLimit, static_cast<std::size_t>(limit));
    qsizetype inFrames = 0;
    for (const QByteArray& frame : tic.frames) {
        inFrames += frame.size();
    }
    // The sum comes out even only because frames are delivered with their start and stop strings.
    // With those left out, the delimiter bytes would be in none of the four counts.
    QCOMPARE(static_cast<std::size_t>(inFrames) + droppedOutside + droppedAtLimit +
                 tic.splitter.PendingSize(),
             static_cast<std::size_t>(fed));
}

void TestFrameSplitter::optionalSettings_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("stop");
    QTest::addColumn<bool>("includeStrings");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Frames>("frames");

    QTest::newRow("strings left out") << "\x02"_ba
                                      << "\r\x03"_ba << false << false
                                      << "\x02"_ba
                                         "AB\r\x03"
                                      << Frames{"AB"};
    // Case is ignored when looking for the delimiters only: the frame keeps the letters as they
    // came, "<T>" and "</t>", not as they were set.
    QTest::newRow("case folded") << "<t>"_ba
                                 << "</T>"_ba << true << true << "x<T>a</t>"_ba
                                 << Frames{"<T>a</t>"};
    // With case kept, "<T>" opens nothing and "</t>" closes nothing, so the first frame is passed
    // over.
    QTest::newRow("case kept") << "<t>"_ba
                               << "</T>"_ba << true << false << "<T>a</t><t>b</T>"_ba
                               << Frames{"<t>b</T>"};
    // The first ">" may be data or half of the stop string, which only the next byte decides. The
    // "b>>" after the frame has no start string and gives no second frame.
    QTest::newRow("stop string split across the scan") << "<<"_ba
                                                       << ">>"_ba << true << false
                                                       << "<<a>"_ba
                                                          ">b>>"_ba
                                                       << Frames{"<<a>>"};
    QTest::newRow("no start string") << ""_ba
                                     << "\r\x03"_ba << true << false
                                     << "A\r\x03"_ba
                                        "B\r\x03"
                                     << Frames{"A\r\x03", "B\r\x03"};
}

void TestFrameSplitter::optionalSettings() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, stop);
    QFETCH(bool, includeStrings);
    QFETCH(bool, caseInsensitive);
    QFETCH(QByteArray, stream);
    QFETCH(Frames, frames);

    TicSplitter tic;
    tic.splitter.SetStartString(start.toStdString());
    tic.splitter.SetStopString(stop.toStdString());
    tic.splitter.SetIncludeStrings(includeStrings);
    tic.splitter.SetCaseInsensitive(caseInsensitive);
    // Feeding single bytes splits every delimiter longer than one byte across chunks, the hardest
    // case for the search.
    for (const char byte : stream) {
        tic.Feed(QByteArray(1, byte));
    }
    QCOMPARE(tic.frames, frames);
}

void TestFrameSplitter::realCaptures_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<int>("chunkSize");

    const QDir fixtures(QStringLiteral(QUALVEN_FIXTURES_DIR));
    const QStringList captures = fixtures.entryList({u"*.bin"_s}, QDir::Files, QDir::Name);
    // An empty or wrong folder must fail here; otherwise the table would have no capture in it and
    // nothing would be checked.
    QVERIFY(!captures.isEmpty());
    for (const QString& capture : captures) {
        // From single bytes up to 2048, the largest chunk that cannot bring the pending bytes to
        // the size of 4096.
        for (const int chunkSize : {1, 7, 64, 2048}) {
            QTest::addRow("%s by %d", qPrintable(capture), chunkSize)
                << fixtures.filePath(capture) << chunkSize;
        }
    }
}

void TestFrameSplitter::realCaptures() {
    QFETCH(QString, capture);
    QFETCH(int, chunkSize);

    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();
    const Frames expected = CompleteFrames(stream);
    // Two empty lists would compare equal, so a capture without a complete frame is refused.
    QVERIFY(!expected.isEmpty());

    TicSplitter tic;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize) {
        // The last piece may be shorter than chunkSize, since mid stops at the end of the stream.
        tic.Feed(stream.mid(at, chunkSize));
    }
    // Compared first so that a lost or extra frame shows as a plain difference in count.
    QCOMPARE(tic.frames.size(), expected.size());
    QCOMPARE(tic.frames, expected);
}

// Runs without a graphical session. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFrameSplitter)
#include "tst_frame_splitter.moc"
