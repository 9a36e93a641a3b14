#include "mixed_stream.h"
#include "reading_rig.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// How long the line is flooded; QUALVEN_FLOOD_SECONDS sets it for the long run.
int FloodSeconds() {
    const char* seconds = std::getenv("QUALVEN_FLOOD_SECONDS");
    return seconds != nullptr ? std::max(1, std::atoi(seconds)) : 3;
}

qint64 ResidentKilobytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLongLong();
        }
    }
    return 0;
}

} // namespace

class TestFlood : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void floodAtFullPtySpeedLosesNothing();
};

// A meter line pushed as fast as the pseudo-terminal takes bytes. Every byte
// sent belongs to a frame of under 2048 bytes, so every one must be logged.
// The longest gap between two turns of the event loop (how long the window
// could not answer) and the resident memory are measured and printed; memory
// must stay flat, except under the address sanitizer, whose quarantine grows.
void TestFlood::floodAtFullPtySpeedLosesNothing() {
    reliability::ReadingRig rig;
    rig.Lecture()->click();
    QVERIFY(rig.Reading());
    std::string unit;
    for (const auto& capture : reliability::LoadCaptures(QUALVEN_FIXTURES_DIR)) {
        for (const auto& frame : reliability::CompleteFrames(capture)) {
            unit += frame;
        }
    }

    QElapsedTimer sinceTurn;
    qint64 longestGapNs = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
        longestGapNs = std::max(longestGapNs, sinceTurn.nsecsElapsed());
        sinceTurn.start();
    });
    qint64 settledKb = 0;
    qint64 peakKb = 0;
    QTimer memory;
    memory.setInterval(250);
    QObject::connect(&memory, &QTimer::timeout, &memory, [&] {
        const qint64 now = ResidentKilobytes();
        settledKb = settledKb == 0 ? now : settledKb;
        peakKb = std::max(peakKb, now);
    });

    const int seconds = FloodSeconds();
    QEventLoop flood;
    // The first second fills caches and buffers; memory counts from then.
    QTimer::singleShot(1000, &memory, [&] { memory.start(); });
    QTimer::singleShot(seconds * 1000, &flood, &QEventLoop::quit);
    rig.Line().Repeat(unit);
    sinceTurn.start();
    turns.start();
    flood.exec();
    turns.stop();
    memory.stop();
    rig.Line().StopRepeating();

    QTRY_VERIFY_WITH_TIMEOUT(rig.Line().Idle(), 30000);
    const auto written = static_cast<qint64>(rig.Line().BytesWritten());
    QTRY_COMPARE_WITH_TIMEOUT(rig.LogSize(u"TIC1HISTO.txt"_s), written, 60000);
    QVERIFY(rig.Errors().isEmpty());
    QVERIFY(rig.Reading());

    QFile log(rig.LogPath(u"TIC1HISTO.txt"_s));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray expected(unit.data(), static_cast<qsizetype>(unit.size()));
    for (qint64 at = 0; at < written; at += expected.size()) {
        QVERIFY2(log.read(expected.size()) == expected.left(written - at),
                 qPrintable(u"log differs after byte %1"_s.arg(at)));
    }

    qInfo("flood %d s: %.1f MB logged (%.2f MB/s), longest event-loop gap %.2f ms, "
          "resident memory %lld kB after 1 s, %lld kB at most",
          seconds, static_cast<double>(written) / 1e6, static_cast<double>(written) / 1e6 / seconds,
          static_cast<double>(longestGapNs) / 1e6, settledKb, peakKb);
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(peakKb - settledKb < qint64{32} * 1024, "resident memory grew by 32 MB or more");
#endif
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
