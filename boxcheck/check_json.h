#pragma once

#include "boxcheck/check_report.h"

#include <QJsonObject>

namespace boxcheck {

// The version of the JSON's layout: 2 added the steps' judged measurements,
// "marginal" and "schema" itself.
inline constexpr int JsonSchemaVersion = 2;

// The whole report as one JSON object, for scripts: the verdict (one of the
// words of VerdictWord) and its text, the reason, the box and its model, each
// meter's reading, the steps with their values and measurements, the
// measurements that passed inside their marginal band, the silence, the
// frames not logged and the record.
QJsonObject CheckReportJson(const CheckReport& report);

} // namespace boxcheck
