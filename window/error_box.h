#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace window {

// Caption of the application error box and the program's name on the desktop.
inline constexpr char ApplicationTitle[] = "QUALVEN 2 Compteurs tests";

// The text that the application error box shows for an error message: a full
// stop is added when the last character sorts after ".".
QString ApplicationErrorText(const QString& message);

// Shows the application error box with a text already passed through
// ApplicationErrorText. Tests replace it to read the texts without a modal loop.
using ErrorBoxPresenter = std::function<void(const QString& text)>;

// Shows the boxes of presenter one at a time. A box opened inside another's
// modal loop would nest, and a failure that comes and goes would pile them up
// until the stack gives out: an error reported while a box is open is only
// counted, and once that box is closed one more box gives the last such error
// and how many there were. The state kept is one count and one text.
ErrorBoxPresenter OneBoxAtATime(ErrorBoxPresenter presenter);

// The text of the box that follows an open one: count errors came while it
// was open, last being the last of them (already through ApplicationErrorText).
QString ErrorsMeanwhileText(qint64 count, const QString& last);

// The real box: caption ApplicationTitle, error icon, one "OK".
void ShowApplicationErrorBox(QWidget* parent, const QString& text);

// The adapter layer's box: caption "Error", error icon, one "OK".
void ShowAdapterErrorBox(QWidget* parent, const QString& text);

// Runs an operator-action handler; an exception that leaves it is shown in
// the application error box, so that none ever crosses the event loop.
void RunGuarded(const ErrorBoxPresenter& presenter, const std::function<void()>& handler);

} // namespace window
