#pragma once

#include <QString>

class QWidget;

namespace app {

// Caption of the box that ends an automatic check.
inline constexpr char CheckVerdictCaption[] = "Test automatique";

// The box at the end of an automatic check: the verdict and the steps, the
// information icon for a PASS and the warning icon otherwise, one "OK".
void ShowCheckVerdictBox(QWidget* parent, const QString& text, bool passed);

} // namespace app
