/*
 * Feeds ReadingStatistics and compares its counts, its address and its answers about time. Some
 * tests run a whole reading: a simulated box sends on a pseudo-terminal, the serial line hands
 * each chunk to the statistics and to the splitter, and the frames cut there go to the statistics
 * as well. The others call the statistics directly, with frames from the captures or written out,
 * and times made by At. The test supplies each time, so windows of several seconds pass without
 * waiting.
 */
#include "capture_frames.h"
#include "checking/reading_statistics.h"
#include "frames/frame_splitter.h"
#include "serial/qt_serial_port_device.h"
#include "serial/serial_line.h"
#include "sim/simulated_box.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTest>
#include <chrono>
#include <cmath>
#include <memory>

using namespace std::chrono;
using namespace Qt::StringLiterals;
using checking::ReadingStatistics;

namespace {

constexpr auto NoValidGroupWindow = seconds{5};

// The program's reading path on the simulated box: its serial line on the
// box's pseudo-terminal, the splitter, and statistics fed by both, on the
// box's simulated clock.
struct SimulatedReading {
    // Sets two options on its own copy, over whatever the caller chose. The callbacks keep this,
    // so the object has to stay where it was built. They read now when they are called, which
    // gives the time of the step being delivered.
    explicit SimulatedReading(sim::SimulatedBoxOptions options) {
        options.pacingFactor = 0;
        options.eotProbability = 0;
        box = std::make_unique<sim::SimulatedBox>(options);
        splitter.SetStartString("\x02");
        splitter.SetStopString("\r\x03");
        splitter.SetOnPacket([this](std::string_view frame) { statistics.CountFrame(frame, now); });
        splitter.SetOnDiscard([this](frames::FrameSplitter::Discard reason, std::size_t bytes) {
            if (reason == frames::FrameSplitter::Discard::OutsideFrame) {
                statistics.CountBytesOutsideFrames(bytes);
            } else {
                statistics.CountBytesDiscarded(bytes);
            }
        });
        line.AddLink([this](std::string_view chunk) { statistics.CountBytes(chunk.size(), now); });
        line.AddLink([this](std::string_view chunk) { splitter.HandleChunk(chunk); });
        line.SetPort(box->PortName());
    }

    // What the program does to choose a meter, then to start reading.
    void Read(std::uint8_t meterLines, qint32 bitsPerSecond) {
        // Chooses the meter through the driver and closes the handle before the serial line
        // connects. The mask is 0x11 in the tests on meter 1 and 0x22 in the one on meter 2. Reset
        // comes last, so the session starts at the present simulated time.
        adapter::SimDriver& driver = box->Driver();
        adapter::FtHandle handle = 0;
        const std::string description =
            driver.Devices()[static_cast<std::size_t>(box->BoxIndex())].description;
        QCOMPARE(driver.OpenByDescription(description.c_str(), handle), adapter::ft::Ok);
        QCOMPARE(driver.SetBitMode(handle, meterLines, 0x20), adapter::ft::Ok);
        QCOMPARE(driver.Close(handle), adapter::ft::Ok);
        line.SetBaudRate(bitsPerSecond);
        line.SetConnected(true);
        statistics.Reset(now);
    }

    // Runs the meters for simulated time, delivering as the event loop does.
    void Run(milliseconds simulated) {
        // The clock moves on before the events are handled, so bytes sent in a step are stamped
        // with its end. Time passes in whole steps: 20 s are 200 of them, and 250 ms would run
        // 300.
        for (milliseconds done{0}; done < simulated; done += Step) {
            box->Advance(Step);
            now += Step;
            QCoreApplication::processEvents();
        }
    }

    static constexpr milliseconds Step{100};
    // Declared ahead of the serial line and so destroyed after it: the box is still there when the
    // line on its port goes.
    std::unique_ptr<sim::SimulatedBox> box;
    // Simulated time passes at each step, real time hardly at all.
    serial::SerialLine line{serial::MakeSystemSerialDevice(serial::ReceivePacing::EachArrival)};
    frames::FrameSplitter splitter;
    ReadingStatistics statistics;
    ReadingStatistics::TimePoint now{};
};

sim::SimulatedBoxOptions Seeded(std::uint32_t seed) {
    sim::SimulatedBoxOptions options;
    options.seed = seed;
    return options;
}

ReadingStatistics::TimePoint At(int second) {
    return ReadingStatistics::TimePoint{} + seconds{second};
}

} // namespace

class TestReadingStatistics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void meter1InHistoriquePassesWithItsAddress();
    void meter2ReadAt1200ChecksNoGroup();
    void noisyMeterFailsAtTheRateItsNoisePredicts();
    void resetForgetsTheSession();
    void addressChangeIsNoticed();
    void noGroupCheckedNeedsBytesArriving_data();
    void noGroupCheckedNeedsBytesArriving();
    void silenceCountsFromTheLastByte_data();
    void silenceCountsFromTheLastByte();
};

void TestReadingStatistics::meter1InHistoriquePassesWithItsAddress() {
    SimulatedReading reading(Seeded(3));
    reading.Read(0x11, QSerialPort::Baud1200);
    reading.Run(seconds{20});
    const ReadingStatistics& statistics = reading.statistics;
    // The single-phase Historique frame has 170 bytes, which take about 1.4 s at 1200 bit/s with
    // ten bits a character. So 20 s hold at most 14 frames, and asking for 10 leaves room for
    // gaps.
    QVERIFY2(statistics.Frames() >= 10, qPrintable(QString::number(statistics.Frames())));
    QCOMPARE(statistics.FramesFailed(), 0u);
    QCOMPARE(statistics.FramesPassed(), statistics.Frames());
    QCOMPARE(statistics.BadGroups(), 0u);
    QCOMPARE(statistics.Address(), "031328187235");
    QCOMPARE(statistics.AddressMode(), tic::Mode::Historique);
    QCOMPARE(statistics.LastFrameMode(), tic::Mode::Historique);
    QVERIFY(!statistics.AddressChanged());
    QCOMPARE(statistics.LastFrameTime().has_value(), true);
    QVERIFY(reading.now - *statistics.LastFrameTime() < seconds{3});
    QVERIFY(statistics.BytesReceived() > statistics.Frames() * 150);
    QVERIFY(!statistics.NoGroupCheckedFor(NoValidGroupWindow, reading.now));
}

// Meter 2 sends Standard at 9600 bit/s: read at 1200, about one byte comes
// for eight sent and no group can check.
void TestReadingStatistics::meter2ReadAt1200ChecksNoGroup() {
    SimulatedReading reading(Seeded(4));
    reading.Read(0x22, QSerialPort::Baud1200);
    // Time runs one step at a time to catch the first step at which the answer turns true. elapsed
    // is the start of that step, so a notice at 5.1 s is stored as 5.0 s. The loop still goes on
    // to 15 s, where the answer must hold.
    std::optional<milliseconds> noticedAfter;
    for (milliseconds elapsed{0}; elapsed < seconds{15}; elapsed += SimulatedReading::Step) {
        reading.Run(SimulatedReading::Step);
        if (!noticedAfter &&
            reading.statistics.NoGroupCheckedFor(NoValidGroupWindow, reading.now)) {
            noticedAfter = elapsed;
        }
    }
    QVERIFY(noticedAfter.has_value());
    QVERIFY2(*noticedAfter <= NoValidGroupWindow + seconds{1},
             qPrintable(QString::number(noticedAfter->count())));
    QVERIFY(reading.statistics.NoGroupCheckedFor(NoValidGroupWindow, reading.now));
    QVERIFY(reading.statistics.BytesReceived() > 0);
    QCOMPARE(reading.statistics.FramesPassed(), 0u);
    QVERIFY(reading.statistics.Address().empty());
}

// Each character has a chance rate of one data bit flipped. A flip of bit 6
// in a label or data byte that stays printable escapes the checksum, so a
// frame of n bytes fails with about 1 - (1 - rate * 6/7)^n.
void TestReadingStatistics::noisyMeterFailsAtTheRateItsNoisePredicts() {
    constexpr double Rate = 0.002;
    sim::SimulatedBoxOptions options = Seeded(9);
    options.meter1BitErrorRate = Rate;
    SimulatedReading reading(options);
    reading.Read(0x11, QSerialPort::Baud1200);
    reading.Run(seconds{300});

    const ReadingStatistics& statistics = reading.statistics;
    QVERIFY(statistics.Frames() >= 150);
    const double frameSize =
        static_cast<double>(statistics.BytesReceived()) / static_cast<double>(statistics.Frames());
    // With 170 bytes a frame, 1 - (1 - 0.00171)^170 is about 0.25: one frame in four fails. Of 200
    // frames that is about 51, and the margin of 40 % lets 31 to 70 through, some three standard
    // deviations to each side.
    const double predicted = static_cast<double>(statistics.Frames()) *
                             (1.0 - std::pow(1.0 - Rate * 6.0 / 7.0, frameSize));
    const auto failed = static_cast<double>(statistics.FramesFailed());
    QVERIFY2(std::abs(failed - predicted) <= 0.4 * predicted,
             qPrintable(u"%1 frames failed of %2, %3 predicted"_s.arg(failed)
                            .arg(statistics.Frames())
                            .arg(predicted)));
    QVERIFY(statistics.BadGroups() >= statistics.FramesFailed());
    QCOMPARE(statistics.Address(), "031328187235");
}

void TestReadingStatistics::resetForgetsTheSession() {
    ReadingStatistics statistics;
    statistics.Reset(At(0));
    const std::vector<std::string> frames =
        checktest::CutFrames(checktest::Capture(u"hist_tri_base_lains_2023_canon.bin"_s));
    QVERIFY(!frames.empty());
    statistics.CountBytes(1500, At(1));
    statistics.CountBytesOutsideFrames(20);
    statistics.CountBytesDiscarded(30);
    statistics.CountFrame(frames.front(), At(1));
    // A frame without groups counts as failed, so FramesFailed has something to forget. It carries
    // no address, and the one from the frame before has to stand.
    statistics.CountFrame("\x02\r\x03", At(1));
    QCOMPARE(statistics.Frames(), 2u);
    QCOMPARE(statistics.FramesFailed(), 1u);
    QCOMPARE(statistics.Address(), "056234673197");

    statistics.Reset(At(2));
    QCOMPARE(statistics.Frames(), 0u);
    QCOMPARE(statistics.FramesFailed(), 0u);
    QCOMPARE(statistics.BadGroups(), 0u);
    QCOMPARE(statistics.BytesReceived(), 0u);
    QCOMPARE(statistics.BytesOutsideFrames(), 0u);
    QCOMPARE(statistics.BytesDiscarded(), 0u);
    QVERIFY(statistics.Address().empty());
    QVERIFY(!statistics.LastFrameTime());
    QCOMPARE(statistics.LastFrameMode(), tic::Mode::None);
}

void TestReadingStatistics::addressChangeIsNoticed() {
    ReadingStatistics statistics;
    statistics.Reset(At(0));
    const auto first = checktest::CutFrames(checktest::Capture(u"hist_mono_hc_nokyyz.bin"_s));
    const auto second = checktest::CutFrames(checktest::Capture(u"std_mono_lains.bin"_s));
    // Two frames of one meter come first: neither the first address nor its repetition is a
    // change. at() throws if a capture cannot be read, as there are no frames then.
    statistics.CountFrame(first.at(0), At(1));
    statistics.CountFrame(first.at(1), At(2));
    QVERIFY(!statistics.AddressChanged());
    statistics.CountFrame(second.at(0), At(3));
    QVERIFY(statistics.AddressChanged());
    QCOMPARE(statistics.Address(), "064468368739");
    QCOMPARE(statistics.AddressMode(), tic::Mode::Standard);
    QCOMPARE(statistics.LastFrameMode(), tic::Mode::Standard);
}

// Times are seconds on the test's clock, with the session reset at 0. The answer is true only
// while bytes arrive and the last good check, or the start if there was none, lies far enough
// back: 10 - 7 = 3 is too recent, 20 - 7 = 13 is not. In the last row the bytes ended 11 s ago, so
// the line counts as silent.
void TestReadingStatistics::noGroupCheckedNeedsBytesArriving_data() {
    QTest::addColumn<int>("lastByte");     // -1: none
    QTest::addColumn<int>("checkedFrame"); // -1: none
    QTest::addColumn<int>("now");
    QTest::addColumn<bool>("noGroupChecked");

    QTest::newRow("silent line") << -1 << -1 << 20 << false;
    QTest::newRow("bytes, too early to say") << 3 << -1 << 4 << false;
    QTest::newRow("bytes, nothing checked since start") << 9 << -1 << 10 << true;
    QTest::newRow("bytes, a group checked lately") << 9 << 7 << 10 << false;
    QTest::newRow("bytes, last check long ago") << 19 << 7 << 20 << true;
    QTest::newRow("bytes stopped long ago") << 9 << -1 << 20 << false;
}

void TestReadingStatistics::noGroupCheckedNeedsBytesArriving() {
    QFETCH(int, lastByte);
    QFETCH(int, checkedFrame);
    QFETCH(int, now);
    QFETCH(bool, noGroupChecked);
    const std::vector<std::string> frames =
        checktest::CutFrames(checktest::Capture(u"hist_tri_base_lains_2023_canon.bin"_s));
    ReadingStatistics statistics;
    statistics.Reset(At(0));
    // Times rise within each row: with a good frame at 7 the bad one comes at 8 and the bytes at 9
    // or 19. Without a good frame, max turns -1 into 0 and the bad one comes at 1.
    if (checkedFrame >= 0) {
        statistics.CountFrame(frames.front(), At(checkedFrame));
    }
    // A frame whose groups all fail does not count as checking.
    statistics.CountFrame("\x02\nADCO 056234673197 X\r\r\x03", At(std::max(checkedFrame, 0) + 1));
    if (lastByte >= 0) {
        statistics.CountBytes(10, At(lastByte));
    }
    QCOMPARE(statistics.NoGroupCheckedFor(NoValidGroupWindow, At(now)), noGroupChecked);
}

// Times are seconds on a clock where the session starts at 10, so 17 without bytes is a silence of
// 7. A negative entry is an empty chunk at that second: -15 counts 0 bytes at 15, and at 18 the
// silence is still 18 - 11 = 7, not 3.
void TestReadingStatistics::silenceCountsFromTheLastByte_data() {
    QTest::addColumn<QList<int>>("bytesAt"); // seconds after the start
    QTest::addColumn<int>("now");
    QTest::addColumn<int>("silence");

    QTest::newRow("nothing yet, at the start") << QList<int>{} << 10 << 0;
    QTest::newRow("nothing since the start") << QList<int>{} << 17 << 7;
    QTest::newRow("bytes arriving") << QList<int>{11, 12, 13} << 13 << 0;
    QTest::newRow("a stream that stopped") << QList<int>{11, 12, 13} << 19 << 6;
    // An empty delivery is no sign of life.
    QTest::newRow("an empty chunk") << QList<int>{11, -15} << 18 << 7;
}

void TestReadingStatistics::silenceCountsFromTheLastByte() {
    QFETCH(QList<int>, bytesAt);
    QFETCH(int, now);
    QFETCH(int, silence);
    ReadingStatistics statistics;
    // A session before this one leaves nothing behind.
    statistics.Reset(At(0));
    // If this byte at 9 outlived the second Reset, the row without bytes at 17 would give 8 in
    // place of 7.
    statistics.CountBytes(100, At(9));
    statistics.Reset(At(10));
    for (const int at : bytesAt) {
        statistics.CountBytes(at < 0 ? 0 : 10, At(std::abs(at)));
    }
    QCOMPARE(statistics.SilenceAt(At(now)), std::chrono::steady_clock::duration(seconds{silence}));
}

QTEST_GUILESS_MAIN(TestReadingStatistics)
#include "tst_reading_statistics.moc"
