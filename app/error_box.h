#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace app {

// Caption of the application error box and the program's name on the desktop.
inline constexpr char ApplicationTitle[] = "QUALVEN 2 Compteurs tests";

// The text that the application error box shows for an error message: a full
// stop is added when the last character sorts after ".".
QString ApplicationErrorText(const QString& message);

// Shows the application error box with a text already passed through
// ApplicationErrorText. Tests replace it to read the texts without a modal loop.
using ErrorBoxPresenter = std::function<void(const QString& text)>;

// The real box: caption ApplicationTitle, error icon, one "OK".
void ShowApplicationErrorBox(QWidget* parent, const QString& text);

// The adapter layer's box: caption "Error", error icon, one "OK".
void ShowAdapterErrorBox(QWidget* parent, const QString& text);

// Runs an operator-action handler; an exception that leaves it is shown in
// the application error box, so that none ever crosses the event loop.
void RunGuarded(const ErrorBoxPresenter& presenter, const std::function<void()>& handler);

} // namespace app
