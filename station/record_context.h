#pragma once

#include "boxcheck/box_check.h"

#include <QString>

namespace station {

// How a check was launched, as the record says it.
inline constexpr char LaunchWindow[] = "fenêtre";
inline constexpr char LaunchCommandLine[] = "ligne de commande";
inline constexpr char LaunchBench[] = "banc";

// The name of the user running the program; empty when the system has none.
QString SystemUserName();

// The record's context of a check: the operator, the launch, the options,
// the program's version.
boxcheck::RecordContext MakeRecordContext(const char* launch, const QString& operatorName,
                                          const boxcheck::CheckOptions& options,
                                          const QString& version);

} // namespace station
