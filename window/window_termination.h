#pragma once

#include <functional>

class TForm1;

namespace commands {
class TerminationSignals;
} // namespace commands

namespace window {

// Ends the window as its "Quitter" does when signals reports a termination
// signal (a logout, a shutdown, a supervisor or Ctrl-C stopping it): the
// serial line closed, so that its lock file goes, no meter routed, the
// window closed; then exit(128 + the signal's number) ends the program. A
// line that fails to close is said on standard error and the program ends
// all the same: nobody is left to answer an error box.
void QuitOnTerminationSignals(commands::TerminationSignals& signals, TForm1& window,
                              std::function<void(int status)> exit);

} // namespace window
