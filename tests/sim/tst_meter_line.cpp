/*
 * Tests the simulated serial line between a meter and its reader: pacing, frames cut by EOT,
 * damaged characters and reading at the wrong speed. MakeLine builds a line around a meter,
 * Advance moves its clock and returns segments of idle bits and bytes, and BytesOf joins the bytes
 * for the decoder's frame checks. Several tests compare two lines built from the same seed, which
 * only works because equal seeds give equal traffic.
 */
#include "sim/historique_meter.h"
#include "sim/line_pacing.h"
#include "sim/line_receiver.h"
#include "sim/meter_line.h"
#include "sim/standard_meter.h"
#include "tic_test_support.h"

#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

using namespace std::chrono;
using namespace Qt::StringLiterals;
using sim::LineSegment;
using sim::MeterLine;

// Lets tic::Mode be a column type in the test tables, where QFETCH looks values up by their meta
// type.
Q_DECLARE_METATYPE(tic::Mode)

namespace {

// Noon UTC on 6 May 2024, which is 14:00 in Paris.
const sim::MeterTime Start{sys_days{year{2024} / 5 / 6} + hours{12}};

// The seed goes to both the meter and the line, so two calls with the same arguments give lines
// that can be compared byte for byte. The defaults give a line with no cuts and no damage.
MeterLine MakeLine(tic::Mode mode, double eotProbability = 0.0, std::uint32_t seed = 7,
                   double bitErrorRate = 0.0) {
    std::unique_ptr<sim::Meter> meter;
    if (mode == tic::Mode::Historique)
        meter = std::make_unique<sim::HistoriqueMeter>(sim::HistoriqueMeterSettings{.seed = seed});
    else
        meter = std::make_unique<sim::StandardMeter>(sim::StandardMeterSettings{.seed = seed});
    return MeterLine(std::move(meter), {.start = Start,
                                        .eotProbability = eotProbability,
                                        .bitErrorRate = bitErrorRate,
                                        .seed = seed});
}

// Drops the idle times: the result shows what was sent, not when.
std::string BytesOf(const std::vector<LineSegment>& segments) {
    std::string bytes;
    for (const LineSegment& segment : segments)
        bytes += segment.bytes;
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// its namesake, which then runs once per row.
class MeterLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pacesCharactersAndGaps_data();
    void pacesCharactersAndGaps();
    void stepSizeDoesNotChangeTheLine();
    void historiqueFramesAreSometimesCutByEot();
    void noisyLineFlipsOneDataBitAtItsRate_data();
    void noisyLineFlipsOneDataBitAtItsRate();
    void sameSpeedReceivesWhatWasSent();
    void wrongSpeedReceivesNoFrame_data();
    void wrongSpeedReceivesNoFrame();
};

void MeterLineTest::pacesCharactersAndGaps_data() {
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<int>("charactersPerSecond");
    // At 10 bits per character, 1200 bit/s carries 120 characters per second and 9600 bit/s
    // carries 960.
    QTest::newRow("Historique") << tic::Mode::Historique << 120;
    QTest::newRow("Standard") << tic::Mode::Standard << 960;
}

// Every bit time of the run is either silence or part of a character, and
// the silences between frames last 16.7 to 33.4 ms.
void MeterLineTest::pacesCharactersAndGaps() {
    QFETCH(tic::Mode, mode);
    QFETCH(int, charactersPerSecond);
    MeterLine line = MakeLine(mode);
    QCOMPARE(sim::CharactersPerSecond(line.BitsPerSecond()), charactersPerSecond);

    const seconds run{60};
    const auto segments = line.Advance(run);
    // At 1200 bit/s the 60 s run holds 72,000 bit times, and at 9600 bit/s 576,000.
    const std::uint64_t totalBits = sim::BitTimes(run, line.BitsPerSecond());
    std::uint64_t usedBits = 0;
    const std::uint64_t shortest = sim::BitTimes(sim::ShortestFrameGap, line.BitsPerSecond());
    const std::uint64_t longest = sim::BitTimes(sim::LongestFrameGap, line.BitsPerSecond());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const LineSegment& segment = segments[i];
        usedBits += segment.idleBits + sim::BitsPerCharacter * segment.bytes.size();
        // The first segment has no predecessor to compare with, and a segment without bytes is
        // silence that no frame has ended yet, so its length may still be below the shortest gap.
        if (i > 0 && !segment.bytes.empty()) {
            QVERIFY2(segment.idleBits >= shortest && segment.idleBits <= longest,
                     qPrintable(QString::number(segment.idleBits)));
            QCOMPARE(segment.bytes.front(), sim::Stx);
            QCOMPARE(segments[i - 1].bytes.back(), sim::Etx);
        }
    }
    // Must come before the subtraction below, which is unsigned and would wrap. What is left over
    // is less than one character, the one still being sent when the run ends.
    QVERIFY(usedBits <= totalBits);
    QVERIFY(totalBits - usedBits < sim::BitsPerCharacter);
    QCOMPARE(line.Now(), Start + run);

    const std::string stream = BytesOf(segments);
    const int frames = static_cast<int>(sim::FramesIn(stream).size());
    QVERIFY(frames >= 20);
    QCOMPARE(simtest::CheckingFrames(mode, stream), frames);
}

// The program's timer fires at irregular moments; the line must come out the
// same however the time is cut.
void MeterLineTest::stepSizeDoesNotChangeTheLine() {
    MeterLine whole = MakeLine(tic::Mode::Standard, 0.0, 11);
    MeterLine inSteps = MakeLine(tic::Mode::Standard, 0.0, 11);
    const std::string expected = BytesOf(whole.Advance(seconds{20}));
    std::string got;
    nanoseconds done{0};
    for (int i = 0; done < seconds{20}; ++i) {
        // The steps cycle through 7,919, 11,220, 14,521, 17,822 and 21,123 µs. The first is about
        // 76 bit times at 9600 bit/s, no whole number of characters. The last step is shortened so
        // that the run ends at exactly 20 s.
        const nanoseconds step =
            std::min<nanoseconds>(microseconds{7'919 + 3'301 * (i % 5)}, seconds{20} - done);
        got += BytesOf(inSteps.Advance(step));
        done += step;
    }
    // Comparing sizes first shows a lost or repeated byte as two numbers; the check after it only
    // says whether the content matches.
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

void MeterLineTest::historiqueFramesAreSometimesCutByEot() {
    MeterLine always = MakeLine(tic::Mode::Historique, 1.0);
    const auto cut = always.Advance(seconds{30});
    const std::string stream = BytesOf(cut);
    QVERIFY(std::count(stream.begin(), stream.end(), sim::Eot) >= 10);
    // FramesIn drops an open frame at EOT, so with every frame cut nothing is left.
    QVERIFY(sim::FramesIn(stream).empty());
    for (std::size_t i = 1; i < cut.size(); ++i) {
        if (!cut[i].bytes.empty() && !cut[i - 1].bytes.empty()) {
            QCOMPARE(cut[i - 1].bytes.back(), sim::Eot);
            QCOMPARE(cut[i].bytes.front(), sim::Stx);
        }
    }

    // A Standard line sends no EOT even when the probability is 1.
    MeterLine standard = MakeLine(tic::Mode::Standard, 1.0);
    const std::string standardStream = BytesOf(standard.Advance(seconds{30}));
    QCOMPARE(std::count(standardStream.begin(), standardStream.end(), sim::Eot), 0);

    // Rare by default: the stream still carries mostly whole frames.
    MeterLine usual = MakeLine(tic::Mode::Historique, sim::MeterLineSettings{}.eotProbability);
    const std::string usualStream = BytesOf(usual.Advance(minutes{10}));
    // 300 good frames in 600 s is one every 2 s, or at most 240 characters per frame at 120
    // characters per second.
    QVERIFY(simtest::CheckingFrames(tic::Mode::Historique, usualStream) >= 300);
}

void MeterLineTest::noisyLineFlipsOneDataBitAtItsRate_data() {
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<double>("rate");
    QTest::newRow("Historique, every character") << tic::Mode::Historique << 1.0;
    QTest::newRow("Historique, 1 %") << tic::Mode::Historique << 0.01;
    QTest::newRow("Standard, 0.1 %") << tic::Mode::Standard << 0.001;
}

// Against a clean line of the same seed, which sends the same frames at the
// same times: each damaged character differs by one of its 7 data bits.
void MeterLineTest::noisyLineFlipsOneDataBitAtItsRate() {
    QFETCH(tic::Mode, mode);
    QFETCH(double, rate);
    MeterLine clean = MakeLine(mode);
    MeterLine noisy = MakeLine(mode, 0.0, 7, rate);
    const std::string sent = BytesOf(clean.Advance(minutes{5}));
    const std::string received = BytesOf(noisy.Advance(minutes{5}));
    // Also guards the loop below, which indexes both strings with the same i.
    QCOMPARE(received.size(), sent.size());

    std::size_t damaged = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto difference = static_cast<unsigned>(static_cast<unsigned char>(sent[i]) ^
                                                      static_cast<unsigned char>(received[i]));
        if (difference == 0)
            continue;
        ++damaged;
        // Below 0x80 the high bit is untouched, and a value with one bit set gives zero when ANDed
        // with itself minus one: 0x04 & 0x03 is 0, while 0x06 & 0x05 is 4 and fails.
        QVERIFY2(difference < 0x80 && (difference & (difference - 1)) == 0,
                 qPrintable(u"byte %1 differs by 0x%2"_s.arg(i).arg(difference, 0, 16)));
    }
    // The rate counts per character. At 1 %, 30,000 bytes should have 300 damaged, give or take
    // 65; the fixed 5 keeps small counts from failing by chance.
    const double expected = rate * static_cast<double>(sent.size());
    QVERIFY2(std::abs(static_cast<double>(damaged) - expected) <= 0.2 * expected + 5,
             qPrintable(u"%1 damaged of %2 bytes"_s.arg(damaged).arg(sent.size())));
}

void MeterLineTest::sameSpeedReceivesWhatWasSent() {
    MeterLine line = MakeLine(tic::Mode::Historique);
    sim::LineReceiver receiver(1200, 1200);
    const auto segments = line.Advance(seconds{10});
    QVERIFY(receiver.Receive(segments) == BytesOf(segments));
}

void MeterLineTest::wrongSpeedReceivesNoFrame_data() {
    QTest::addColumn<tic::Mode>("sent");
    QTest::addColumn<int>("readAt");
    QTest::newRow("Historique read at 9600") << tic::Mode::Historique << 9600;
    QTest::newRow("Standard read at 1200") << tic::Mode::Standard << 1200;
}

void MeterLineTest::wrongSpeedReceivesNoFrame() {
    QFETCH(tic::Mode, sent);
    QFETCH(int, readAt);
    MeterLine line = MakeLine(sent);
    sim::LineReceiver receiver(line.BitsPerSecond(), readAt);
    std::string sentBytes;
    std::string received;
    // 1000 steps of 16 ms make 16 s of line time, all read by the same receiver in order.
    for (int i = 0; i < 1000; ++i) {
        const auto segments = line.Advance(milliseconds{16});
        sentBytes += BytesOf(segments);
        received += receiver.Receive(segments);
    }
    // Needed for the checks below: all_of accepts an empty string, and the ratio divides by this
    // size.
    QVERIFY(!received.empty());
    QCOMPARE(simtest::CheckingFrames(tic::Mode::Historique, received), 0);
    QCOMPARE(simtest::CheckingFrames(tic::Mode::Standard, received), 0);
    // One bit sent at 1200 bit/s lasts eight bit times at 9600. The sent start bit therefore fills
    // the receiver's start bit and seven data bits with zeros, and the eighth bit comes from the
    // next bit sent, which is why 0x80 can appear too.
    if (readAt > line.BitsPerSecond()) {
        // Each start bit read eight times too fast looks like zeros.
        QVERIFY(std::all_of(received.begin(), received.end(),
                            [](char byte) { return byte == '\0' || byte == '\x80'; }));
    } else {
        // About one byte for eight sent.
        const double ratio = double(sentBytes.size()) / double(received.size());
        // Ten bits at 1200 bit/s last as long as eighty at 9600, so one character read spans eight
        // sent. Idle gaps and the wait for a start bit move the ratio a little.
        QVERIFY2(ratio > 6.0 && ratio < 10.0, qPrintable(QString::number(ratio)));
    }
}

// Supplies a main() without a GUI, so no display is needed. The .moc file included below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(MeterLineTest)
#include "tst_meter_line.moc"
