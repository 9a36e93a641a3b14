#pragma once

#include <chrono>
#include <string>

namespace sim {

// Instants as a meter sees them: UTC to the millisecond.
using MeterTime = std::chrono::sys_time<std::chrono::milliseconds>;

// French legal time at an instant: CET (UTC+1), or CEST (UTC+2) from the last
// Sunday of March to the last Sunday of October, both at 01:00 UTC.
struct FrenchLocalTime {
    std::chrono::local_seconds time;
    bool summer = false;
};

FrenchLocalTime ToFrenchLocalTime(MeterTime instant);

// A Standard-mode horodate: season ('E' summer, 'H' winter) then the local
// date and time as YYMMDDhhmmss, e.g. "E210414082625".
std::string TicHorodate(MeterTime instant);

} // namespace sim
