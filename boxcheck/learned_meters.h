#pragma once

#include "boxcheck/check_report.h"

#include <QSettings>
#include <optional>

namespace boxcheck {

// The bench's meters kept in the user's settings; none when never learned or
// when what is kept is incomplete.
std::optional<LearnedMeters> LoadLearnedMeters(QSettings& settings);
void SaveLearnedMeters(QSettings& settings, const LearnedMeters& meters);

// The bench's meters as a box known to be good shows them: only from a check
// that passed and read every meter of the box's model; otherwise none, with
// why in whyNot (the operator's words).
std::optional<LearnedMeters> LearnFrom(const CheckReport& report, QString& whyNot);

// "adresse (mode)" of each meter, as steps and messages show them.
QString LearnedMetersText(const LearnedMeters& meters);

} // namespace boxcheck
