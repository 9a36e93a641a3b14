#pragma once

#include <QString>

class QWidget;

namespace window {

// Caption of the box that ends an automatic check.
inline constexpr char CheckVerdictCaption[] = "Test automatique";

// The button in the status line that cancels a running check; Esc does the
// same.
inline constexpr char CheckCancelCaption[] = "Annuler le test";
// Why the check was cancelled, as its record keeps it.
inline constexpr char CheckCancelledByOperator[] = "à la demande de l'opérateur";
inline constexpr char CheckCancelledByQuitting[] = "programme quitté pendant le test";

// The box at the end of an automatic check: the verdict and the steps, the
// information icon for a PASS and the warning icon otherwise, one "OK".
void ShowCheckVerdictBox(QWidget* parent, const QString& text, bool passed);

} // namespace window
