#include "frames/frame_log_file.h"
#include "mixed_stream.h"
#include "reading_rig.h"
#include "terminal/terminal_view.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Qt::StringLiterals;
using reliability::MarkerFrame;
using reliability::MarkerText;
using reliability::ReadingRig;

namespace {

constexpr int DeliveryTimeoutMs = 30000;
const QString LogName = u"TIC1HISTO.txt"_s;

// Historique frames of the real capture, a few at a time so that each step's
// bytes stay under the terminal view's chunk limit and show on the screen.
std::string HistoriqueFrames(std::size_t first, std::size_t count) {
    static const std::vector<std::string> frames = [] {
        for (const auto& capture : reliability::LoadCaptures(QUALVEN_FIXTURES_DIR)) {
            auto found = reliability::CompleteFrames(capture);
            if (!found.empty() && found.front().size() < 400) {
                return found;
            }
        }
        return std::vector<std::string>{};
    }();
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        joined += frames.at((first + i) % frames.size());
    }
    return joined;
}

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Sends frames and a marker, and waits until the terminal shows the marker:
// by then the window has handled every byte before it.
std::string SendAndWait(ReadingRig& rig, std::size_t first, int marker) {
    std::string bytes = HistoriqueFrames(first, 2) + MarkerFrame(marker);
    rig.Line().Send(bytes);
    if (!QTest::qWaitFor([&] { return rig.ScreenShows(MarkerText(marker)); }, DeliveryTimeoutMs)) {
        return {};
    }
    // Lets a failure box posted by the delivery be shown.
    QCoreApplication::processEvents();
    return bytes;
}

struct LogFault {
    std::function<bool(ReadingRig&)> apply;
    std::function<bool(ReadingRig&)> remove;
};

bool RemoveLog(ReadingRig& rig) {
    return QFile::remove(rig.LogPath(LogName));
}

// The soft file-size limit of this process, as `ulimit -f` sets it, for as
// long as the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

// Bytes of heap in use now.
std::size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return ::mallinfo2().uordblks;
#endif
}

QList<QMessageBox*> OpenBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
            boxes.append(box);
        }
    }
    return boxes;
}

// How many failures a box's text stands for: its own, or the count that a
// box following an open one gives.
qint64 FailuresShown(const QString& text) {
    static const QRegularExpression several(u"^(\\d+) autres erreurs"_s);
    if (const QRegularExpressionMatch match = several.match(text); match.hasMatch()) {
        return match.captured(1).toLongLong();
    }
    return 1;
}

} // namespace

Q_DECLARE_METATYPE(LogFault)

// Faults of the disk and of the line while reading, and what the operator and
// the logs see of them.
class TestReadingFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logFaultShownOnceAndLoggingResumes_data();
    void logFaultShownOnceAndLoggingResumes();
    void logFolderRemovedWhileReadingIsMadeAgain();
    void fileSizeLimitKeepsFramesWhole_data();
    void fileSizeLimitKeepsFramesWhole();
    void failingLogShownAgainAfterRestart();
    void flappingLogFailureShowsOneBoxAtATime();
    void restartBetweenTwoHalvesOfAFrame_data();
    void restartBetweenTwoHalvesOfAFrame();
    void keyTypedWhileFloodArrives();
    void lossOfLineUnderFloodKeepsLoggedFramesWhole();
    void portVanishedBeforeLectureFailsToOpen();
};

void TestReadingFaults::logFaultShownOnceAndLoggingResumes_data() {
    QTest::addColumn<LogFault>("fault");
    QTest::addColumn<QString>("reason");
    const QString notRegular = QString::fromUtf8(frames::detail::NotRegularFileReason);
    // A device would take the frames (or fail them) without their being saved.
    for (const QString& device : {u"/dev/full"_s, u"/dev/null"_s}) {
        QTest::addRow("link to the device %s", qPrintable(device))
            << LogFault{[device](ReadingRig& rig) {
                            return RemoveLog(rig) && QFile::link(device, rig.LogPath(LogName));
                        },
                        RemoveLog}
            << notRegular;
    }
    // Opening a FIFO for writing would wait for a reader, window and all.
    QTest::newRow("FIFO in the log's place")
        << LogFault{[](ReadingRig& rig) {
                        return RemoveLog(rig) &&
                               ::mkfifo(QFile::encodeName(rig.LogPath(LogName)).constData(),
                                        0600) == 0;
                    },
                    RemoveLog}
        << notRegular;
    QTest::newRow("log name taken by a directory")
        << LogFault{
               [](ReadingRig& rig) { return RemoveLog(rig) && QDir().mkdir(rig.LogPath(LogName)); },
               [](ReadingRig& rig) {
                   return QDir().rmdir(rig.LogPath(LogName));
               }}
        << u"Is a directory"_s;
    QTest::newRow("log folder name taken by a file")
        << LogFault{[](ReadingRig& rig) {
                        QFile file(rig.LogFolder());
                        return QDir(rig.LogFolder()).removeRecursively() &&
                               file.open(QIODevice::WriteOnly);
                    },
                    [](ReadingRig& rig) {
                        return QFile::remove(rig.LogFolder());
                    }}
        << u"File exists"_s;
}

// While the log cannot be written: one box, the line stays open, the terminal
// goes on; once the cause is gone every later frame is saved, and the next
// failure is a new episode with a box of its own.
void TestReadingFaults::logFaultShownOnceAndLoggingResumes() {
    QFETCH(LogFault, fault);
    QFETCH(QString, reason);
    ReadingRig rig;
    rig.Lecture()->click();
    QVERIFY(rig.Reading());
    const std::string before = SendAndWait(rig, 0, 1);
    QVERIFY(!before.empty());
    QCOMPARE(rig.Log(LogName), Bytes(before));

    QVERIFY(fault.apply(rig));
    QVERIFY(!SendAndWait(rig, 2, 2).empty());
    QTRY_COMPARE(rig.Errors().size(), 1);
    QVERIFY2(rig.Errors().front().contains(LogName), qPrintable(rig.Errors().front()));
    QVERIFY2(rig.Errors().front().contains(reason), qPrintable(rig.Errors().front()));
    QVERIFY(!SendAndWait(rig, 4, 3).empty());
    QCOMPARE(rig.Errors().size(), 1);
    QVERIFY(rig.Reading());
    QCOMPARE(rig.Lecture()->text(), u"arret lecture"_s);

    QVERIFY(fault.remove(rig));
    const std::string after = SendAndWait(rig, 6, 4);
    QVERIFY(!after.empty());
    QTRY_COMPARE(rig.Log(LogName), Bytes(after));
    QCOMPARE(rig.Errors().size(), 1);

    QVERIFY(fault.apply(rig));
    QVERIFY(!SendAndWait(rig, 8, 5).empty());
    QTRY_COMPARE(rig.Errors().size(), 2);
    QVERIFY(rig.Reading());
}

void TestReadingFaults::logFolderRemovedWhileReadingIsMadeAgain() {
    ReadingRig rig;
    rig.Lecture()->click();
    QVERIFY(!SendAndWait(rig, 0, 1).empty());
    QVERIFY(QDir(rig.LogFolder()).removeRecursively());
    const std::string after = SendAndWait(rig, 2, 2);
    QVERIFY(!after.empty());
    QCOMPARE(rig.Log(LogName), Bytes(after));
    QVERIFY(rig.Errors().isEmpty());
}

void TestReadingFaults::fileSizeLimitKeepsFramesWhole_data() {
    QTest::addColumn<bool>("partWay");
    QTest::newRow("limit at a frame's start") << false;
    QTest::newRow("limit part-way through a frame") << true;
}

// A file-size limit reached by a frame (as a full disk would be): the write
// fails instead of the program ending, the frame is not left torn in the
// log, one box says so and reading goes on; once the limit is lifted every
// frame is saved again, right after the last whole one.
void TestReadingFaults::fileSizeLimitKeepsFramesWhole() {
    QFETCH(bool, partWay);
    ReadingRig rig;
    rig.Lecture()->click();
    const std::string before = SendAndWait(rig, 0, 1);
    QVERIFY(!before.empty());
    QCOMPARE(rig.Log(LogName), Bytes(before));

    // The two long frames cannot be whole under the limit; the short marker
    // after them fits in the room that the limit leaves part-way.
    const std::size_t room = partWay ? HistoriqueFrames(2, 1).size() / 2 : 0;
    std::string whole = before;
    if (MarkerFrame(2).size() <= room) {
        whole += MarkerFrame(2);
    }
    {
        const FileSizeLimit limit(rig.LogSize(LogName) + static_cast<qint64>(room));
        QVERIFY(limit.Set());
        QVERIFY(!SendAndWait(rig, 2, 2).empty());
        QTRY_COMPARE(rig.Errors().size(), 1);
        QVERIFY2(rig.Errors().front().contains(LogName), qPrintable(rig.Errors().front()));
        QVERIFY2(rig.Errors().front().contains(u"File too large"_s),
                 qPrintable(rig.Errors().front()));
        QCOMPARE(rig.LogSize(LogName), static_cast<qint64>(whole.size()));
        QCOMPARE(rig.Log(LogName), Bytes(whole));
        QVERIFY(rig.Reading());
    }

    const std::string after = SendAndWait(rig, 4, 3);
    QVERIFY(!after.empty());
    QTRY_COMPARE(rig.Log(LogName), Bytes(whole + after));
    QCOMPARE(rig.Errors().size(), 1);
}

// An operator who stops and starts reading to mend the log is told at once
// when it still fails.
void TestReadingFaults::failingLogShownAgainAfterRestart() {
    ReadingRig rig;
    rig.Lecture()->click();
    QVERIFY(QDir().mkpath(rig.LogPath(LogName)));
    QVERIFY(!SendAndWait(rig, 0, 1).empty());
    QTRY_COMPARE(rig.Errors().size(), 1);

    rig.Lecture()->click();
    QVERIFY(!rig.Reading());
    rig.Lecture()->click();
    QVERIFY(rig.Reading());
    QVERIFY(!SendAndWait(rig, 2, 2).empty());
    QTRY_COMPARE(rig.Errors().size(), 2);
    QVERIFY2(rig.Errors().back().contains(LogName), qPrintable(rig.Errors().back()));
}

// A log failure that comes and goes a thousand times while the first box is
// open, reported from that box's modal loop as deliveries would be: the real
// boxes are shown one at a time, together they account for every failure,
// and the heap does not grow with the failures.
void TestReadingFaults::flappingLogFailureShowsOneBoxAtATime() {
    constexpr int Flaps = 1000;
    ReadingRig rig(ReadingRig::ErrorBoxes::Real);
    QVERIFY(QDir().mkpath(rig.LogFolder()));
    const QString blocker = rig.LogPath(LogName);
    const std::string frame = MarkerFrame(1);
    // Frames reach the log through the reading's splitter, as deliveries
    // bring them.
    rig.Lecture()->click();
    QVERIFY(rig.Reading());

    int flaps = 0;
    qsizetype mostOpen = 0;
    QStringList shown;
    std::size_t heapEarly = 0;
    std::size_t heapLate = 0;
    bool done = false;
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const QList<QMessageBox*> open = OpenBoxes();
        mostOpen = std::max(mostOpen, open.size());
        if (flaps < Flaps && open.size() <= 1) {
            QFile::remove(blocker);
            QDir().mkdir(blocker);
            rig.Window().ComDataPacket1().HandleChunk(frame);
            QDir().rmdir(blocker);
            rig.Window().ComDataPacket1().HandleChunk(frame);
            ++flaps;
            if (flaps == Flaps / 10) {
                heapEarly = LiveHeapBytes();
            }
            return;
        }
        if (heapLate == 0) {
            heapLate = LiveHeapBytes();
        }
        if (open.isEmpty()) {
            done = true;
            driver.stop();
        }
        for (QMessageBox* box : open) {
            shown.append(box->text());
            box->done(QMessageBox::Ok);
        }
    });
    driver.start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 300000);

    QCOMPARE(mostOpen, qsizetype{1});
    QCOMPARE(flaps, Flaps);
    QVERIFY(!shown.isEmpty());
    QVERIFY2(shown.front().contains(LogName), qPrintable(shown.front()));
    qint64 accounted = 0;
    for (const QString& text : shown) {
        accounted += FailuresShown(text);
    }
    QCOMPARE(accounted, qint64{Flaps});
    const auto growth = static_cast<qint64>(heapLate) - static_cast<qint64>(heapEarly);
    qInfo("%d flaps, %lld boxes, heap %zu bytes after %d flaps, %zu after %d", Flaps,
          static_cast<long long>(shown.size()), heapEarly, Flaps / 10, heapLate, Flaps);
    QVERIFY2(growth < qint64{256} * 1024, qPrintable(u"heap grew by %1 bytes"_s.arg(growth)));
}

void TestReadingFaults::restartBetweenTwoHalvesOfAFrame_data() {
    QTest::addColumn<QString>("meterAfter");
    QTest::addColumn<QString>("logAfter");
    QTest::newRow("same meter") << u"Buttoncpt1on"_s << u"TIC1HISTO.txt"_s;
    QTest::newRow("meter changed") << u"Buttoncpt2on"_s << u"TIC2HISTO.txt"_s;
}

// The head of a frame received before a stop never joins bytes received
// after the next start: the frame would miss what was sent in between, and
// could be half one meter and half the other.
void TestReadingFaults::restartBetweenTwoHalvesOfAFrame() {
    QFETCH(QString, meterAfter);
    QFETCH(QString, logAfter);
    ReadingRig rig;
    rig.Lecture()->click();
    rig.Line().Send("\x02\nHEAD X");
    QTRY_VERIFY_WITH_TIMEOUT(rig.ScreenShows(u"HEAD X"_s), DeliveryTimeoutMs);

    rig.Lecture()->click();
    QVERIFY(!rig.Reading());
    rig.Click(meterAfter.toLatin1().constData());
    rig.Lecture()->click();
    QVERIFY(rig.Reading());
    rig.Line().Send(" TAIL\r\x03" + MarkerFrame(2));
    QTRY_VERIFY_WITH_TIMEOUT(rig.ScreenShows(MarkerText(2)), DeliveryTimeoutMs);

    QCOMPARE(rig.Log(logAfter), Bytes(MarkerFrame(2)));
    for (const QString& log : {u"TIC1HISTO.txt"_s, u"TIC2HISTO.txt"_s}) {
        QVERIFY2(!rig.Log(log).contains("HEAD"), qPrintable(log));
    }
}

// Typing into the view while the line is flooded: every key goes out, and no
// delivery runs inside the key handling (a nested delivery would run the view,
// the splitter and the log from there, and report its failures as the key's).
void TestReadingFaults::keyTypedWhileFloodArrives() {
    bool typing = false;
    int deliveriesWhileTyping = 0;
    ReadingRig rig;
    rig.Window().ComPort1().AddLink([&](std::string_view) {
        if (typing) {
            ++deliveriesWhileTyping;
        }
    });
    rig.Lecture()->click();
    std::string unit;
    for (std::size_t first = 0; first < 40; first += 2) {
        unit += HistoriqueFrames(first, 2);
    }
    rig.Line().Repeat(unit);
    QTRY_VERIFY_WITH_TIMEOUT(rig.LogSize(LogName) > qint64{64} * 1024, DeliveryTimeoutMs);

    auto* view = rig.Window().findChild<terminal::TerminalView*>(u"ComTerminal1"_s);
    const std::string keys = "qualven";
    for (const char key : keys) {
        typing = true;
        QTest::keyClick(view, key);
        typing = false;
        QTest::qWait(1);
    }
    std::string received;
    QTRY_COMPARE_WITH_TIMEOUT((received += rig.Line().TakeReceived(), received), keys,
                              DeliveryTimeoutMs);
    rig.Line().StopRepeating();
    QCOMPARE(deliveriesWhileTyping, 0);
    QVERIFY2(rig.Errors().isEmpty(), qPrintable(rig.Errors().join(u'\n')));
    QVERIFY(rig.Reading());
}

// The box unplugged while the line is full: one box naming the port, the
// window back to Idle, and the log holds whole frames only, each as sent.
void TestReadingFaults::lossOfLineUnderFloodKeepsLoggedFramesWhole() {
    ReadingRig rig;
    rig.Lecture()->click();
    std::string unit;
    for (std::size_t first = 0; first < 40; first += 2) {
        unit += HistoriqueFrames(first, 2);
    }
    rig.Line().Repeat(unit);
    QTRY_VERIFY_WITH_TIMEOUT(rig.LogSize(LogName) > qint64{256} * 1024, DeliveryTimeoutMs);
    rig.Line().Unplug();

    QTRY_COMPARE_WITH_TIMEOUT(rig.Errors().size(), 1, DeliveryTimeoutMs);
    QVERIFY2(rig.Errors().front().contains(rig.Window().ComPort1().Port()),
             qPrintable(rig.Errors().front()));
    QTRY_VERIFY(!rig.Reading());
    QCOMPARE(rig.Lecture()->text(), u"lecture"_s);
    QVERIFY(rig.Window().findChild<QWidget*>(u"Buttoncpt1on"_s)->isEnabled());
    QCoreApplication::processEvents();
    QCOMPARE(rig.Errors().size(), 1);

    const QByteArray logged = rig.Log(LogName);
    QVERIFY(logged.endsWith("\r\x03"));
    const QByteArray whole = Bytes(unit);
    for (qsizetype at = 0; at < logged.size(); at += whole.size()) {
        const QByteArray part = logged.mid(at, whole.size());
        QVERIFY2(whole.startsWith(part), qPrintable(u"log differs after byte %1"_s.arg(at)));
    }
}

// Detection found the port; the box is gone before "Lecture".
void TestReadingFaults::portVanishedBeforeLectureFailsToOpen() {
    ReadingRig rig;
    const QString port = rig.Window().ComPort1().Port();
    rig.Line().Unplug();
    rig.Lecture()->click();
    QCOMPARE(rig.Errors(),
             QStringList{u"COM Port Error: Unable to open com port on %1."_s.arg(port)});
    QVERIFY(!rig.Reading());
    QCOMPARE(rig.Lecture()->text(), u"Lecture"_s);
    QVERIFY(rig.Window().findChild<QWidget*>(u"Buttoncpt1on"_s)->isEnabled());
}

QTEST_MAIN(TestReadingFaults)
#include "tst_reading_faults.moc"
