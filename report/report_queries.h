#pragma once

#include "report/report_source.h"

#include <string>

// The SQL of every figure of the quality report, one text for both stores
// (the bench's SQLite database and the PostgreSQL server have the same
// tables). ?1 and ?2 are the period's first and last day.
namespace report::queries {

// The records' schema version whose columns these queries read (tries,
// quarantine, bench checks): a store of an earlier version is refused.
inline constexpr int SchemaVersion = 3;

std::string Totals();
std::string Profiles();
std::string Yield();
std::string Defects();
std::string Measurements();
// ?3, ?4 and ?5: the measurement's step, name and unit; from and width: its classes.
std::string Histogram(ReportSource::Dialect dialect, double from, double width);
std::string Checks();

} // namespace report::queries
