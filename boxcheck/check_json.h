#pragma once

#include "boxcheck/check_report.h"

#include <QJsonObject>

namespace boxcheck {

// The whole report as one JSON object, for scripts: the verdict ("PASS",
// "FAIL", "no box", "not run") and its text, the reason, the box, each
// meter's reading, the silence and the record.
QJsonObject CheckReportJson(const CheckReport& report);

} // namespace boxcheck
