#pragma once

#include "report/report_source.h"

#include <filesystem>
#include <string>

// The quality manager's workbook: a cover, every check of the period, the
// yield, the defects' Pareto and the measurements' capability, with native
// charts, written with libxlsxwriter in constant memory (the checks are
// streamed from the source one row at a time).
namespace report {

inline constexpr char CoverSheet[] = "Rapport";
inline constexpr char ChecksSheet[] = "Bilans";
inline constexpr char YieldSheet[] = "Rendement";
inline constexpr char DefectsSheet[] = "Défauts";
inline constexpr char MeasurementsSheet[] = "Mesures";

// Classes of the histogram of the least capable measurement.
inline constexpr int HistogramClasses = 12;

struct WorkbookHeading {
    Period period;
    std::string madeAt; // "yyyy-MM-dd HH:mm:ss", the bench's local time
};

// Writes the workbook to file (made or replaced); the operator's text of a
// failure, empty on success. A failure may leave part of file behind: the
// caller writes to a temporary name.
std::string WriteQualityWorkbook(ReportSource& source, const WorkbookHeading& heading,
                                 const std::filesystem::path& file);

} // namespace report
