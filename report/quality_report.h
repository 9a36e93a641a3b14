#pragma once

#include "report/report_source.h"

#include <filesystem>
#include <memory>
#include <string>

// The quality report, whichever door asks for it (--rapport, or "Rapport…"
// in the window's menu): the store read, the period checked, the workbook
// written beside its final name and put there only once it is whole.
namespace report {

// Empty when text is a day written AAAA-MM-JJ that exists; otherwise the
// operator's text naming option.
std::string CheckDay(const std::string& option, const std::string& text);
// The same for both ends, and a first day after the last.
std::string CheckPeriod(const Period& period);

struct OpenedSource {
    std::unique_ptr<ReportSource> source; // null when error is set
    std::string error;                    // the operator's text
};

// The store that location names, as the program keeps its records: empty
// for the bench's database (bilan.sqlite in logFolder, which must exist), or
// a PostgreSQL connection URI without a password.
OpenedSource OpenReportSource(const std::string& location, const std::filesystem::path& logFolder);

struct ReportRequest {
    std::filesystem::path file; // the workbook, made or replaced
    Period period;
    std::string storeLocation; // as for OpenReportSource
    std::filesystem::path logFolder;
    std::string madeAt; // "yyyy-MM-dd HH:mm:ss"; the local time now when empty
};

// Writes the workbook; the operator's text of a failure, empty on success.
// A failure leaves no file of the workbook's name behind that was not there.
std::string MakeQualityReport(const ReportRequest& request);

} // namespace report
