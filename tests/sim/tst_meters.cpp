/*
 * Checks the content of the frames that simulated meters produce at chosen moments: size, energy
 * registers, tariff periods, Tempo colours and horodates. A test builds a meter, asks NextFrame
 * for the frame at a given time, and reads its groups by label through GroupsByLabel. Times are
 * written in UTC while the expected values follow Paris time, one hour ahead in winter and two in
 * summer. The meters carry their energy from one frame to the next, so tests that measure growth
 * keep one meter and only move its time forward.
 */
#include "sim/historique_meter.h"
#include "sim/meter_clock.h"
#include "sim/standard_meter.h"
#include "sim/tariff_calendar.h"
#include "tic_test_support.h"

#include <QTest>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

using namespace std::chrono;
using namespace Qt::StringLiterals;
using sim::MeterTime;

namespace {

// The arguments are UTC, not Paris time: Utc(2024, 1, 15, 9) is 10:00 in Paris.
MeterTime Utc(int y, unsigned m, unsigned d, int h, int min = 0, int s = 0) {
    return MeterTime{sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s}};
}

// Any kind other than "HC" or "Tempo" gives a Standard meter, so a misspelt row would test that
// one.
std::unique_ptr<sim::Meter> MakeMeter(const QString& kind) {
    if (kind == u"HC")
        return std::make_unique<sim::HistoriqueMeter>(sim::HistoriqueMeterSettings{});
    if (kind == u"Tempo")
        return std::make_unique<sim::HistoriqueMeter>(
            sim::HistoriqueMeterSettings{.option = sim::HistoriqueOption::Tempo});
    return std::make_unique<sim::StandardMeter>(sim::StandardMeterSettings{});
}

// Leading zeros are harmless, as stoll reads base 10. It throws when there are no digits, which is
// what happens when operator[] on the map creates an empty group for a missing label.
long long Number(const sim::TicGroup& group) {
    return std::stoll(group.data);
}

} // namespace

class MetersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesCheckAndKeepTheirSize_data();
    void framesCheckAndKeepTheirSize();
    void indexGrowsWithThePowerDrawn();
    void historiqueTariffPeriodFollowsTheClock_data();
    void historiqueTariffPeriodFollowsTheClock();
    void tempoAnnouncesTomorrowInTheEvening();
    void horodateIsFrenchLegalTime_data();
    void horodateIsFrenchLegalTime();
    void standardFrameFollowsTheClock();
};

void MetersTest::framesCheckAndKeepTheirSize_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("smallest");
    QTest::addColumn<int>("largest");
    QTest::newRow("Historique HC") << u"HC"_s << 170 << 290;
    QTest::newRow("Historique Tempo") << u"Tempo"_s << 170 << 290;
    QTest::newRow("Standard three-phase") << u"Standard"_s << 1250 << 1450;
}

// Two days and nights, across a change to summer time, with gaps of
// irregular length between frames.
void MetersTest::framesCheckAndKeepTheirSize() {
    QFETCH(QString, kind);
    QFETCH(int, smallest);
    QFETCH(int, largest);
    const auto meter = MakeMeter(kind);
    // The change to summer time comes at 01:00 UTC on 31 March, 15 hours after this start.
    MeterTime now = Utc(2024, 3, 30, 10);
    for (int i = 0; i < 600; ++i) {
        const std::string frame = meter->NextFrame(now);
        QVERIFY2(sim::FrameChecks(meter->Mode(), frame), frame.c_str());
        QVERIFY2(static_cast<int>(frame.size()) >= smallest &&
                     static_cast<int>(frame.size()) <= largest,
                 qPrintable(QString::number(frame.size())));
        // Gaps run from 1.5 s to about 232 s and add up to some 16 hours, which carries the frames
        // past the clock change.
        now += milliseconds{1500 + 577 * (i % 400)};
    }
}

// Energy counts what the apparent power shown, times the power factor, adds
// up to; the off-peak register does not move during peak hours.
void MetersTest::indexGrowsWithThePowerDrawn() {
    sim::HistoriqueMeter meter({});
    MeterTime now = Utc(2024, 1, 15, 9); // 10:00 in Paris
    // This first frame sets the baseline: registers and power are measured from here, so it must
    // be read before the loop moves the time.
    auto groups = simtest::GroupsByLabel(tic::Mode::Historique, meter.NextFrame(now));
    const long long offPeakAtStart = Number(groups["HCHC"]);
    const long long peakAtStart = Number(groups["HCHP"]);
    double expectedWh = 0;
    std::set<long long> powers;
    long long previousPapp = Number(groups["PAPP"]);
    long long previousPeak = peakAtStart;
    // 1800 steps of 2 s make one hour, from 10:00 to 11:00 in Paris, all within peak hours.
    for (int i = 0; i < 1800; ++i) {
        now += seconds{2};
        groups = simtest::GroupsByLabel(tic::Mode::Historique, meter.NextFrame(now));
        const long long papp = Number(groups["PAPP"]);
        // Takes the mean of two successive readings over the 2 s between them. For 1000 and 1200
        // VA that is 1100 × 0.95 = 1045 W, and 1045 × 2 / 3600 is about 0.58 Wh.
        expectedWh += 0.5 * static_cast<double>(previousPapp + papp) * 0.95 * 2.0 / 3600.0;
        previousPapp = papp;
        powers.insert(papp);
        QCOMPARE(groups["PTEC"].data, std::string("HP.."));
        QVERIFY(Number(groups["HCHP"]) >= previousPeak);
        previousPeak = Number(groups["HCHP"]);
        // The current is the apparent power over 230 V, rounded: 1150 VA should show 5 A. One
        // ampere of difference is allowed because PAPP is itself rounded.
        QVERIFY(std::abs(Number(groups["IINST"]) -
                         std::llround(static_cast<double>(papp) / 230.0)) <= 1);
    }
    QCOMPARE(Number(groups["HCHC"]), offPeakAtStart);
    const double grown = static_cast<double>(Number(groups["HCHP"]) - peakAtStart);
    // Without real growth, the fixed 5 Wh of slack below would let a register that hardly counts
    // pass.
    QVERIFY2(grown > 100.0, qPrintable(QString::number(grown)));
    // PAPP is rounded to 10 VA, hence the slack.
    QVERIFY2(std::abs(grown - expectedWh) <= 0.03 * expectedWh + 5.0,
             qPrintable(u"%1 Wh counted, %2 Wh expected"_s.arg(grown).arg(expectedWh)));
    QVERIFY2(powers.size() > 20, "the power drawn hardly moves");
}

void MetersTest::historiqueTariffPeriodFollowsTheClock_data() {
    QTest::addColumn<qint64>("utcSeconds");
    QTest::addColumn<QString>("period");
    // Table rows hold whole seconds since the epoch in a plain integer, which the test turns back
    // into a MeterTime.
    const auto at = [](MeterTime t) {
        return qint64(floor<seconds>(t).time_since_epoch().count());
    };
    // Rows sit on both sides of the 22:00 and 06:00 limits in Paris. The same 22:00 is 21:00 UTC
    // in January and 20:00 UTC in July, so a meter that ignored summer time would fail the last
    // rows.
    QTest::newRow("winter 21:59") << at(Utc(2024, 1, 15, 20, 59)) << u"HP.."_s;
    QTest::newRow("winter 22:00") << at(Utc(2024, 1, 15, 21, 0)) << u"HC.."_s;
    QTest::newRow("winter 05:59") << at(Utc(2024, 1, 16, 4, 59)) << u"HC.."_s;
    QTest::newRow("winter 06:00") << at(Utc(2024, 1, 16, 5, 0)) << u"HP.."_s;
    QTest::newRow("summer 21:59") << at(Utc(2024, 7, 15, 19, 59)) << u"HP.."_s;
    QTest::newRow("summer 22:00") << at(Utc(2024, 7, 15, 20, 0)) << u"HC.."_s;
}

void MetersTest::historiqueTariffPeriodFollowsTheClock() {
    QFETCH(qint64, utcSeconds);
    QFETCH(QString, period);
    // A new meter for each row means the period must come from the time given, not from earlier
    // frames.
    sim::HistoriqueMeter meter({});
    const auto groups = simtest::GroupsByLabel(tic::Mode::Historique,
                                               meter.NextFrame(MeterTime{seconds{utcSeconds}}));
    // at() throws if the group is missing, where operator[] would add an empty one.
    QCOMPARE(QString::fromStdString(groups.at("PTEC").data), period);
}

void MetersTest::tempoAnnouncesTomorrowInTheEvening() {
    sim::HistoriqueMeter meter({.option = sim::HistoriqueOption::Tempo});
    // Walk a winter month at noon and at 20:30, Paris time.
    std::set<std::string> periods;
    for (unsigned dayOfMonth = 1; dayOfMonth <= 28; ++dayOfMonth) {
        // 11:00 UTC is noon in Paris in January, a peak hour before the next day's colour is
        // announced, so DEMAIN holds only dashes.
        const MeterTime noon = Utc(2024, 1, dayOfMonth, 11);
        auto groups = simtest::GroupsByLabel(tic::Mode::Historique, meter.NextFrame(noon));
        QCOMPARE(groups["DEMAIN"].data, std::string("----"));
        // The expected colour comes from the calendar functions, so this checks that the frame
        // agrees with the calendar, not which colour a date has.
        const sim::TempoColour today =
            sim::TempoColourOf(sim::TempoDay(sim::ToFrenchLocalTime(noon)));
        // Indexed by the enumerator's value, so this array and the names below rely on TempoColour
        // counting blue, white, red from 0.
        const char* suffix[] = {"JB", "JW", "JR"};
        QCOMPARE(groups["PTEC"].data, std::string("HP") + suffix[static_cast<int>(today)]);
        periods.insert(groups["PTEC"].data);

        const MeterTime evening = Utc(2024, 1, dayOfMonth, 19, 30);
        groups = simtest::GroupsByLabel(tic::Mode::Historique, meter.NextFrame(evening));
        // The day is taken from the evening's local time and moved on by one, since DEMAIN
        // announces the colour of the next day.
        const sim::TempoColour tomorrow =
            sim::TempoColourOf(sim::TempoDay(sim::ToFrenchLocalTime(evening)) + days{1});
        const char* names[] = {"BLEU", "BLAN", "ROUG"};
        QCOMPARE(groups["DEMAIN"].data, std::string(names[static_cast<int>(tomorrow)]));
    }
    // With one colour all month, a meter that never changed its colour could pass the checks
    // above.
    QVERIFY2(periods.size() >= 2, "every day of the month has the same colour");
}

void MetersTest::horodateIsFrenchLegalTime_data() {
    QTest::addColumn<qint64>("utcSeconds");
    QTest::addColumn<QString>("horodate");
    const auto at = [](MeterTime t) {
        return qint64(floor<seconds>(t).time_since_epoch().count());
    };
    // The letter is H in winter and E in summer, followed by year, month, day, hour, minute and
    // second in two digits each. Here 07:26:25 UTC becomes 08:26:25.
    QTest::newRow("winter") << at(Utc(2021, 1, 14, 7, 26, 25)) << u"H210114082625"_s;
    QTest::newRow("summer") << at(Utc(2021, 4, 14, 6, 26, 25)) << u"E210414082625"_s;
    QTest::newRow("last winter second") << at(Utc(2024, 3, 31, 0, 59, 59)) << u"H240331015959"_s;
    // In spring the clock jumps from 01:59:59 to 03:00:00, so no horodate falls in the hour
    // between.
    QTest::newRow("first summer second") << at(Utc(2024, 3, 31, 1)) << u"E240331030000"_s;
    QTest::newRow("last summer second") << at(Utc(2024, 10, 27, 0, 59, 59)) << u"E241027025959"_s;
    // In autumn the hour from 02:00 occurs twice, and only the letter tells the two apart:
    // E241027020000 comes one hour before H241027020000.
    QTest::newRow("first winter second") << at(Utc(2024, 10, 27, 1)) << u"H241027020000"_s;
    QTest::newRow("new year in Paris") << at(Utc(2024, 12, 31, 23)) << u"H250101000000"_s;
}

void MetersTest::horodateIsFrenchLegalTime() {
    QFETCH(qint64, utcSeconds);
    QFETCH(QString, horodate);
    QCOMPARE(QString::fromStdString(sim::TicHorodate(MeterTime{seconds{utcSeconds}})), horodate);
}

// Date, tariff index and label, energy registers and the load curve move
// with the meter's clock.
void MetersTest::standardFrameFollowsTheClock() {
    sim::StandardMeter meter({});
    MeterTime now = Utc(2024, 1, 15, 20, 0); // 21:00 in Paris, peak hours
    auto before = simtest::GroupsByLabel(tic::Mode::Standard, meter.NextFrame(now));
    QCOMPARE(before["DATE"].horodate, std::string("H240115210000"));
    const std::string peakIndex = before["NTARF"].data;
    QVERIFY(before["LTARF"].data.find("HP") != std::string::npos);

    std::map<std::string, sim::TicGroup> after;
    // 360 steps of 20 s make two hours, from 21:00 to 23:00 in Paris, with the tariff change at
    // 22:00 halfway. Only the last frame is kept.
    for (int i = 0; i < 360; ++i) {
        now += seconds{20};
        after = simtest::GroupsByLabel(tic::Mode::Standard, meter.NextFrame(now));
    }
    QCOMPARE(after["DATE"].horodate, std::string("H240115230000"));
    QVERIFY(after["LTARF"].data.find("HC") != std::string::npos);
    // The off-peak index is expected right below the peak one.
    QCOMPARE(std::stoi(after["NTARF"].data), std::stoi(peakIndex) - 1);
    QVERIFY(Number(after["EAST"]) > Number(before["EAST"]));
    // The index text is appended as it stands, leading zero included: "02" names the register
    // EASF02.
    const std::string peakRegister = "EASF" + peakIndex;
    const std::string offPeakRegister = "EASF" + after["NTARF"].data;
    QVERIFY(Number(after[peakRegister]) > Number(before[peakRegister]));
    // The frame taken in peak hours must already list the off-peak register, as its starting value
    // is read from there.
    QVERIFY(Number(after[offPeakRegister]) > Number(before[offPeakRegister]));
    // Each register is floored to the Wh on its own.
    const long long total = Number(after["EAST"]) - Number(before["EAST"]);
    const long long byTariff = (Number(after[peakRegister]) - Number(before[peakRegister])) +
                               (Number(after[offPeakRegister]) - Number(before[offPeakRegister]));
    // Each difference of two floored readings is off by less than 1 Wh, so three of them together
    // are off by less than 3, which in whole numbers is at most 2.
    QVERIFY2(std::abs(total - byTariff) <= 2, qPrintable(u"%1 != %2"_s.arg(total).arg(byTariff)));
    // Load curve points are half an hour apart. The one ending at 23:00 is already the latest in a
    // frame of that very moment, and the one before it is from 22:30.
    QCOMPARE(after["CCASN"].horodate, std::string("H240115230000"));
    QCOMPARE(after["CCASN-1"].horodate, std::string("H240115223000"));
    // No sun at night.
    QCOMPARE(after["SINSTI"].data, std::string("00000"));
}

QTEST_GUILESS_MAIN(MetersTest)
#include "tst_meters.moc"
