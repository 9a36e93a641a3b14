/*
 * Simulates a three-phase meter with solar panels that speaks the TIC standard mode. Each
 * NextFrame first calls MoveOn, which works out the power on every phase and adds it, over the
 * time since the previous frame, to the energy indexes, period means and daily peaks. The frame is
 * then built from that state, so all its groups describe the same instant. The state builds up
 * from call to call, and the instants given should therefore go forward.
 */
#include "standard_meter.h"

#include "tariff_calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace sim {

namespace {

using namespace std::chrono;

// Turns the apparent power of the phases (VA) into the active power (W) that the energy indexes
// and load curves record.
constexpr double PowerFactor = 0.95;
constexpr minutes LoadCurvePeriod{30};
constexpr minutes MeanVoltagePeriod{10};

// The text must not be longer than the width, as the subtraction is unsigned. An odd space goes to
// the right: "TEMPO" on 16 gets 5 spaces before and 6 after.
std::string Centred(const std::string& text, std::size_t width) {
    const std::size_t left = (width - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(width - text.size() - left, ' ');
}

const char* ColourName(TempoColour colour) {
    switch (colour) {
    case TempoColour::Blue:
        return "BLEU";
    case TempoColour::White:
        return "BLANC";
    case TempoColour::Red:
        return "ROUGE";
    }
    return "";
}

// The supplier's tariff index, 1 to 6: HCJB, HPJB, HCJW, HPJW, HCJR, HPJR.
int TariffIndex(const FrenchLocalTime& local) {
    // Each colour takes two indexes, off-peak first: red is 2, so its off-peak hours give 2 * 2 +
    // 1 = 5 and its peak hours 6.
    return 2 * static_cast<int>(TempoColourOf(TempoDay(local))) + (IsOffPeak(local) ? 1 : 2);
}

std::string Hex8(std::uint32_t value) {
    // Eight digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

MeterTime PeriodStart(MeterTime now, minutes period) {
    // The integer division drops the started period: with 30 minutes, 10:47 gives 10:30.
    return MeterTime{floor<minutes>(now.time_since_epoch()) / period * period};
}

} // namespace

// Each phase has its own seed, so the three loads differ. The last argument is 90 % of a third of
// the subscribed power in VA: 3600 for 12 kVA.
StandardMeter::StandardMeter(StandardMeterSettings settings)
    : settings_(std::move(settings))
    , loads_{LoadModel(settings_.seed, 80.0, 0.9 * settings_.subscribedKva * 1000.0 / 3.0),
             LoadModel(settings_.seed + 1, 120.0, 0.9 * settings_.subscribedKva * 1000.0 / 3.0),
             LoadModel(settings_.seed + 2, 60.0, 0.9 * settings_.subscribedKva * 1000.0 / 3.0)}
    , noise_(settings_.seed) {
    // The first six follow TariffIndex, from 1 to 6; the last four stay at 0, since no tariff
    // index reaches them.
    easfWh_ = {2'741'488.0, 5'905'500.0, 624'053.0, 1'070'566.0, 524'151.0, 738'351.0, 0, 0, 0, 0};
    // Starts at the total, and MoveOn adds the same energy to both, so the two stay equal.
    easdWh_ = {eastWh_, 0, 0, 0};
}

// Half a sine wave between 7:00 and 20:00 local time, the same every day: the full peak at 13:30,
// about 71 % of it at 10:15, and 0 outside those hours.
double StandardMeter::SolarWatts(MeterTime now) const {
    const FrenchLocalTime local = ToFrenchLocalTime(now);
    const double hour =
        duration<double, std::ratio<3600>>(local.time - floor<days>(local.time)).count();
    const double sunrise = 7.0;
    const double sunset = 20.0;
    if (hour <= sunrise || hour >= sunset)
        return 0.0;
    return settings_.solarPeakWatts *
           std::sin(std::numbers::pi * (hour - sunrise) / (sunset - sunrise));
}

// Closes each mean whose period has ended by now. A load curve last closed at 10:00 closes again
// at the first call from 10:30 on: its value moves to previousValue and the mean of what was
// gathered becomes the new value. A jump over several periods closes only once, stamped with the
// start of the current period.
void StandardMeter::ClosePeriods(MeterTime now) {
    const auto close = [now](PeriodMean& mean, minutes period) {
        const MeterTime start = PeriodStart(now, period);
        // The default time marks a mean that has no period yet: it is only aligned, with nothing
        // to close.
        if (mean.end == MeterTime{}) {
            mean.end = mean.previousEnd = start;
            return;
        }
        if (start <= mean.end)
            return;
        mean.previousValue = mean.value;
        mean.previousEnd = mean.end;
        // The sum is weighted by seconds, so frames unevenly spaced count for their duration. With
        // no time gathered, the former value stays, which avoids a division by zero.
        mean.value = mean.seconds > 0 ? mean.sum / mean.seconds : mean.value;
        mean.end = start;
        mean.sum = 0;
        mean.seconds = 0;
    };
    close(drawnCurve_, LoadCurvePeriod);
    close(injectedCurve_, LoadCurvePeriod);
    for (PeriodMean& mean : meanVolts_)
        close(mean, MeanVoltagePeriod);
}

void StandardMeter::MoveOn(MeterTime now) {
    const FrenchLocalTime local = ToFrenchLocalTime(now);
    // 0 on the first call, or when the clock has not moved forward: powers are then worked out
    // afresh, but no energy is added.
    const double seconds = last_ && now > *last_ ? duration<double>(now - *last_).count() : 0.0;

    const double solarPerPhase = SolarWatts(now) / 3.0;
    double drawn = 0;
    double injected = 0;
    for (std::size_t phase = 0; phase < 3; ++phase) {
        const double consumed = loads_[phase].Advance(duration<double>(seconds));
        // Negative when the phase produces more than it consumes: 500 VA consumed against 800
        // produced gives -300, which counts as injected.
        netVa_[phase] = consumed - solarPerPhase;
        drawn += std::max(0.0, netVa_[phase]);
        injected += std::max(0.0, -netVa_[phase]);
        // A linear congruential generator that relies on unsigned wrap-around. The lowest 8 bits
        // are dropped, as they are the least random, and the rest becomes a step between -0.2 and
        // 0.2 V.
        noise_ = noise_ * 1664525u + 1013904223u;
        const double step = (static_cast<double>(noise_ >> 8) / 16777216.0 - 0.5) * 0.4;
        // A random walk: the square root keeps its spread independent of how often frames are
        // sent, and the clamp keeps it from drifting out of range. After 4 s the step is at most
        // 0.4 V.
        volts_[phase] = std::clamp(volts_[phase] + step * std::sqrt(seconds), 222.0, 246.0);
    }
    // The meter records the balance of the three phases.
    const double net = drawn - injected;
    const double drawnW = std::max(0.0, net) * PowerFactor;
    injectedVa_ = std::max(0.0, -net);
    const double injectedW = injectedVa_ * PowerFactor;

    // Often under 1 Wh per frame: 1140 W over 2 s is 0.63 Wh. The indexes therefore keep their
    // fractions and are rounded only when written to the frame.
    const double drawnWh = drawnW * seconds / 3600.0;
    const double injectedWh = injectedW * seconds / 3600.0;
    eastWh_ += drawnWh;
    // The whole interval goes to the tariff in force at its end.
    easfWh_[static_cast<std::size_t>(TariffIndex(local) - 1)] += drawnWh;
    easdWh_[0] += drawnWh;
    eaitWh_ += injectedWh;
    erqVarh_[0] += 0.3 * drawnWh;
    erqVarh_[1] += 0.05 * injectedWh;
    erqVarh_[2] += 0.02 * injectedWh;
    erqVarh_[3] += 0.1 * drawnWh;

    // Must come before the sums below: an interval that crosses a boundary is counted in the new
    // period, not in the one just closed.
    ClosePeriods(now);
    drawnCurve_.sum += drawnW * seconds;
    drawnCurve_.seconds += seconds;
    injectedCurve_.sum += injectedW * seconds;
    injectedCurve_.seconds += seconds;
    for (std::size_t phase = 0; phase < 3; ++phase) {
        meanVolts_[phase].sum += volts_[phase] * seconds;
        meanVolts_[phase].seconds += seconds;
        // Until the first period closes, the present voltage stands in for the mean, so that the
        // frame does not show 0 V.
        if (meanVolts_[phase].value == 0)
            meanVolts_[phase].value = meanVolts_[phase].previousValue = volts_[phase];
    }
    if (drawnCurve_.value == 0 && !last_)
        drawnCurve_.value = drawnCurve_.previousValue = drawnW;

    const local_days today = floor<days>(local.time);
    // At local midnight the day's peaks become yesterday's. On the first call there is no
    // yesterday, so plausible peaks are made up from the present power and the solar peak.
    if (today != peakDay_) {
        if (last_) {
            drawnPeaksYesterday_ = drawnPeaks_;
            injectedPeakYesterday_ = injectedPeak_;
        } else {
            for (Peak& peak : drawnPeaksYesterday_)
                peak = {std::max(0.0, net) * 1.5, now - hours{19}};
            injectedPeakYesterday_ = {settings_.solarPeakWatts * 0.8, now - hours{22}};
        }
        drawnPeaks_ = {};
        injectedPeak_ = {};
        peakDay_ = today;
    }
    const std::array<double, 4> drawnNow = {std::max(0.0, net), std::max(0.0, netVa_[0]),
                                            std::max(0.0, netVa_[1]), std::max(0.0, netVa_[2])};
    for (std::size_t i = 0; i < drawnPeaks_.size(); ++i) {
        // Equality counts, so a peak just reset gets the present time even when nothing is drawn,
        // instead of keeping a default date.
        if (drawnNow[i] >= drawnPeaks_[i].va)
            drawnPeaks_[i] = {drawnNow[i], now};
    }
    if (injectedVa_ >= injectedPeak_.va)
        injectedPeak_ = {injectedVa_, now};
    // Set at the end, because the tests above take an empty last_ as the sign of the first call.
    last_ = now;
}

std::string StandardMeter::NextFrame(MeterTime now) {
    MoveOn(now);
    const FrenchLocalTime local = ToFrenchLocalTime(now);
    const local_days tempoDay = TempoDay(local);
    const TempoColour today = TempoColourOf(tempoDay);
    const TempoColour tomorrow = TempoColourOf(tempoDay + days{1});
    const int tariffIndex = TariffIndex(local);

    // Rounded down, so an index never shows a watt-hour before it is complete.
    const auto wh = [](double value) {
        return Digits(std::llround(std::floor(value)), 9);
    };
    const auto va = [](double value) {
        return Digits(std::llround(value), 5);
    };
    const auto peak = [&](const char* label, const Peak& p) {
        return TicGroup{label, TicHorodate(p.at), va(p.va)};
    };

    std::vector<TicGroup> groups;
    // The number of groups added below.
    groups.reserve(63);
    // A group is a label, a timestamp and its data; the timestamp stays empty where the group has
    // none, and DATE has a timestamp without data.
    groups.push_back({"ADSC", {}, settings_.adsc});
    groups.push_back({"VTIC", {}, "02"});
    groups.push_back({"DATE", TicHorodate(now), {}});
    groups.push_back({"NGTF", {}, Centred("TEMPO", 16)});
    groups.push_back(
        {"LTARF",
         {},
         Centred(std::string(IsOffPeak(local) ? "HC" : "HP") + "  " + ColourName(today), 16)});
    groups.push_back({"EAST", {}, wh(eastWh_)});
    for (std::size_t i = 0; i < easfWh_.size(); ++i)
        groups.push_back({"EASF" + Digits(static_cast<long long>(i) + 1, 2), {}, wh(easfWh_[i])});
    for (std::size_t i = 0; i < easdWh_.size(); ++i)
        groups.push_back({"EASD" + Digits(static_cast<long long>(i) + 1, 2), {}, wh(easdWh_[i])});
    groups.push_back({"EAIT", {}, wh(eaitWh_)});
    for (std::size_t i = 0; i < erqVarh_.size(); ++i)
        groups.push_back({"ERQ" + std::to_string(i + 1), {}, wh(erqVarh_[i])});
    // The current carries no sign: a phase injecting 690 VA at 230 V shows 3 A, as one drawing it
    // would.
    for (std::size_t phase = 0; phase < 3; ++phase)
        groups.push_back({"IRMS" + std::to_string(phase + 1),
                          {},
                          Digits(std::llround(std::abs(netVa_[phase]) / volts_[phase]), 3)});
    for (std::size_t phase = 0; phase < 3; ++phase)
        groups.push_back(
            {"URMS" + std::to_string(phase + 1), {}, Digits(std::llround(volts_[phase]), 3)});
    groups.push_back({"PREF", {}, Digits(settings_.subscribedKva, 2)});
    groups.push_back({"PCOUP", {}, Digits(settings_.subscribedKva, 2)});
    groups.push_back(
        {"SINSTS",
         {},
         va(std::max(0.0, netVa_[0]) + std::max(0.0, netVa_[1]) + std::max(0.0, netVa_[2]))});
    for (std::size_t phase = 0; phase < 3; ++phase)
        groups.push_back(
            {"SINSTS" + std::to_string(phase + 1), {}, va(std::max(0.0, netVa_[phase]))});
    groups.push_back(peak("SMAXSN", drawnPeaks_[0]));
    for (std::size_t phase = 1; phase <= 3; ++phase)
        groups.push_back(peak(("SMAXSN" + std::to_string(phase)).c_str(), drawnPeaks_[phase]));
    groups.push_back(peak("SMAXSN-1", drawnPeaksYesterday_[0]));
    for (std::size_t phase = 1; phase <= 3; ++phase)
        groups.push_back(
            peak(("SMAXSN" + std::to_string(phase) + "-1").c_str(), drawnPeaksYesterday_[phase]));
    groups.push_back({"SINSTI", {}, va(injectedVa_)});
    groups.push_back(peak("SMAXIN", injectedPeak_));
    groups.push_back(peak("SMAXIN-1", injectedPeakYesterday_));
    // The curves show the last closed means with the end of their period, not the one being
    // gathered.
    groups.push_back({"CCASN", TicHorodate(drawnCurve_.end), va(drawnCurve_.value)});
    groups.push_back(
        {"CCASN-1", TicHorodate(drawnCurve_.previousEnd), va(drawnCurve_.previousValue)});
    groups.push_back({"CCAIN", TicHorodate(injectedCurve_.end), va(injectedCurve_.value)});
    groups.push_back(
        {"CCAIN-1", TicHorodate(injectedCurve_.previousEnd), va(injectedCurve_.previousValue)});
    for (std::size_t phase = 0; phase < 3; ++phase)
        groups.push_back({"UMOY" + std::to_string(phase + 1), TicHorodate(meanVolts_[phase].end),
                          Digits(std::llround(meanVolts_[phase].value), 3)});
    // Status register: the other bits as a healthy meter reports them, with
    // today's and tomorrow's Tempo colours and the tariff index in place.
    const auto hour = floor<hours>(local.time - floor<days>(local.time)).count();
    // Tomorrow's colour is given only from 20:00 to 6:00; at other hours its field stays 0, which
    // no colour uses since each is stored plus one.
    const bool tomorrowKnown = hour >= 20 || hour < 6;
    // White today, red tomorrow and tariff index 4 put 2 at bit 24, 3 at bit 26 and 3 at bit 10,
    // which gives 0E3A0D01.
    const std::uint32_t status =
        0x003A0101u | (static_cast<std::uint32_t>(today) + 1u) << 24 |
        (tomorrowKnown ? (static_cast<std::uint32_t>(tomorrow) + 1u) << 26 : 0u) |
        static_cast<std::uint32_t>(tariffIndex - 1) << 10;
    groups.push_back({"STGE", {}, Hex8(status)});
    groups.push_back({"MSG1", {}, "PAS DE          MESSAGE         "});
    groups.push_back({"PRM", {}, settings_.prm});
    groups.push_back({"RELAIS", {}, "000"});
    groups.push_back({"NTARF", {}, Digits(tariffIndex, 2)});
    groups.push_back({"NJOURF", {}, "00"});
    groups.push_back({"NJOURF+1", {}, "00"});
    // Two numbers per colour, off-peak then peak: 4001 and 4002 for blue, 4003 and 4004 for white,
    // 4005 and 4006 for red.
    const int offPeakIndex = 4001 + 2 * static_cast<int>(tomorrow);
    // Each block is a start time and an index. For white: "00004003 06004004 22004003", off-peak
    // until 6:00 and again from 22:00.
    std::string profile = "0000" + std::to_string(offPeakIndex) + " 0600" +
                          std::to_string(offPeakIndex + 1) + " 2200" + std::to_string(offPeakIndex);
    // Fills the profile up to 11 blocks, after the three in use.
    for (int i = 0; i < 8; ++i)
        profile += " NONUTILE";
    groups.push_back({"PJOURF+1", {}, profile});
    return EncodeFrame(tic::Mode::Standard, groups);
}

} // namespace sim
