/*
 * Works out tariff periods and Tempo colours purely from the French local time it is given, with
 * no stored state, so a date gets the same colour on every run. The colour lookup expects the day
 * that TempoDay returns, not the calendar date.
 */
#include "tariff_calendar.h"

#include <cstdint>

namespace sim {

namespace {

using namespace std::chrono;

// A fixed scramble of the day number, so colours look random yet stay put.
std::uint32_t DayHash(local_days day) {
    auto x = static_cast<std::uint32_t>(day.time_since_epoch().count());
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

} // namespace

bool IsOffPeak(const FrenchLocalTime& local) {
    const auto hour = floor<hours>(local.time - floor<days>(local.time)).count();
    return hour >= 22 || hour < 6;
}

local_days TempoDay(const FrenchLocalTime& local) {
    // 05:59 on the 10th still gives the 9th; 06:00 gives the 10th.
    return floor<days>(local.time - hours{6});
}

TempoColour TempoColourOf(local_days day) {
    const weekday wd{day};
    const unsigned monthNumber = static_cast<unsigned>(year_month_day{day}.month());
    const bool winter = monthNumber >= 11 || monthNumber <= 3;
    // One draw from 0 to 99 serves both tests below, whose ranges do not overlap.
    const std::uint32_t draw = DayHash(day) % 100;
    if (winter && wd != Saturday && wd != Sunday && draw < 15)
        return TempoColour::Red;
    if (wd != Sunday && draw >= 80)
        return TempoColour::White;
    return TempoColour::Blue;
}

} // namespace sim
