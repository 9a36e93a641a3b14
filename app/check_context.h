#pragma once

#include "boxcheck/box_check.h"

#include <QString>

namespace app {

// How a check was launched, as the record says it.
inline constexpr char LaunchWindow[] = "fenêtre";
inline constexpr char LaunchCommandLine[] = "ligne de commande";

// The name of the user running the program; empty when the system has none.
QString SystemUserName();

// The record's context of a check: the operator given, or the system user;
// the launch; the options; the program's version.
boxcheck::RecordContext CheckRecordContext(const char* launch, const QString& operatorName,
                                           const boxcheck::CheckOptions& options);

} // namespace app
