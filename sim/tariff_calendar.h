#pragma once

#include "meter_clock.h"

#include <chrono>

namespace sim {

// The tariff periods the simulated meters follow, in French legal time.

// Off-peak hours: 22:00 to 06:00.
bool IsOffPeak(const FrenchLocalTime& local);

enum class TempoColour { Blue, White, Red };

// A Tempo day runs from 06:00 to 06:00 the next morning.
std::chrono::local_days TempoDay(const FrenchLocalTime& local);

// The colour of a Tempo day. Red days fall on weekdays from November to
// March, white days never on Sundays, every other day is blue; which days
// within that is fixed per date, as the grid operator's calendar would be.
TempoColour TempoColourOf(std::chrono::local_days day);

} // namespace sim
