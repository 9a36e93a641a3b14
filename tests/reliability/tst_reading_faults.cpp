#include "mixed_stream.h"
#include "reading_rig.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <functional>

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
    void lossOfLineUnderFloodKeepsLoggedFramesWhole();
    void portVanishedBeforeLectureFailsToOpen();
};

void TestReadingFaults::logFaultShownOnceAndLoggingResumes_data() {
    QTest::addColumn<LogFault>("fault");
    QTest::newRow("full disk") << LogFault{
        [](ReadingRig& rig) {
            return RemoveLog(rig) && QFile::link(u"/dev/full"_s, rig.LogPath(LogName));
        },
        RemoveLog};
    QTest::newRow("log name taken by a directory") << LogFault{
        [](ReadingRig& rig) { return RemoveLog(rig) && QDir().mkdir(rig.LogPath(LogName)); },
        [](ReadingRig& rig) {
            return QDir().rmdir(rig.LogPath(LogName));
        }};
    QTest::newRow("log folder name taken by a file") << LogFault{
        [](ReadingRig& rig) {
            QFile file(rig.LogFolder());
            return QDir(rig.LogFolder()).removeRecursively() && file.open(QIODevice::WriteOnly);
        },
        [](ReadingRig& rig) {
            return QFile::remove(rig.LogFolder());
        }};
}

// While the log cannot be written: one box, the line stays open, the terminal
// goes on; once the cause is gone every later frame is saved, and the next
// failure is a new episode with a box of its own.
void TestReadingFaults::logFaultShownOnceAndLoggingResumes() {
    QFETCH(LogFault, fault);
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
