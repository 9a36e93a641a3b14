#pragma once

#include "report/quality_report.h"

#include <QTextStream>

namespace commands {

// --rapport: writes the quality report's workbook and says where on out, or
// why not on err. Returns the exit status: 0 written, 2 not written.
int RunReportCommand(const report::ReportRequest& request, QTextStream& out, QTextStream& err);

} // namespace commands
