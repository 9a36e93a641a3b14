#pragma once

#include "boxcheck/check_report.h"

#include <filesystem>
#include <string>

namespace boxcheck {

// The record of the checks: one line per check in a semicolon-separated file,
// UTF-8, lines ended by CR LF, a field quoted when it holds a separator, a
// quote or a line end.

// The header line, CR LF included.
std::string CheckRecordHeader();

// The report's line, CR LF included: date, time, box description, USB serial
// number, port, then for meters 1 and 2 the mode, address, frames, failures
// and result (empty for a meter not tested), then the verdict and the reason.
std::string CheckRecordLine(const CheckReport& report);

// Appends the report's line to file in one write, preceded by the header
// when the file is new or empty; creates the file's folder (one level) when
// missing. Returns the operator's text of the failure, empty on success.
std::string AppendCheckRecord(const std::filesystem::path& file, const CheckReport& report);

} // namespace boxcheck
