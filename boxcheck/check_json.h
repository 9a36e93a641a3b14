#pragma once

#include "boxcheck/check_report.h"

#include <QJsonObject>

namespace boxcheck {

// The whole report as one JSON object, for scripts: the verdict (one of the
// words of VerdictWord) and its text, the reason, the box and its model, each
// meter's reading, the silence, the frames not logged and the record.
QJsonObject CheckReportJson(const CheckReport& report);

} // namespace boxcheck
