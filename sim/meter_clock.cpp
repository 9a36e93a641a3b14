/*
 * Converts UTC instants to French local time and to horodate text, computing the summer-time
 * changes itself instead of asking a time zone database. TicHorodate takes both its season letter
 * and its date from ToFrenchLocalTime.
 */
#include "meter_clock.h"

#include <cstdio>

namespace sim {

namespace {

using namespace std::chrono;

sys_seconds SummerTimeChange(year y, month m) {
    const year_month_weekday_last lastSunday{y, m, weekday_last{Sunday}};
    return sys_days{lastSunday} + hours{1};
}

} // namespace

FrenchLocalTime ToFrenchLocalTime(MeterTime instant) {
    const sys_seconds utc = floor<seconds>(instant);
    const year y = year_month_day{floor<days>(utc)}.year();
    // The start is included and the end is not: at exactly 01:00 UTC on the October change, winter
    // time already applies.
    const bool summer = utc >= SummerTimeChange(y, March) && utc < SummerTimeChange(y, October);
    const hours offset = summer ? hours{2} : hours{1};
    return {local_seconds{utc.time_since_epoch() + offset}, summer};
}

std::string TicHorodate(MeterTime instant) {
    const FrenchLocalTime local = ToFrenchLocalTime(instant);
    // The day is cut from local time, so 23:30 UTC in winter already carries the next date.
    const local_days day = floor<days>(local.time);
    const year_month_day date{day};
    const hh_mm_ss clock{local.time - day};
    // The text takes 13 characters and a terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02u%02u%02d%02d%02d", local.summer ? 'E' : 'H',
                  static_cast<int>(date.year()) % 100, static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

} // namespace sim
