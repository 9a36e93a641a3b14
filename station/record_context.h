#pragma once

#include <QString>

namespace station {

// How a check was launched, as the record says it.
inline constexpr char LaunchWindow[] = "fenêtre";
inline constexpr char LaunchCommandLine[] = "ligne de commande";
inline constexpr char LaunchBench[] = "banc";

// The name of the user running the program; empty when the system has none.
QString SystemUserName();

} // namespace station
