/*
 * Ties termination signals to the window: its quitter runs first, then exit receives the status
 * for that signal.
 */
#include "window_termination.h"

#include "commands/termination_signals.h"
#include "window/unit_principal.h"

#include <cstdio>
#include <exception>

namespace window {

void QuitOnTerminationSignals(commands::TerminationSignals& signals, TForm1& window,
                              std::function<void(int status)> exit) {
    // With the window as context, the connection ends when it is destroyed, so the captured
    // reference cannot dangle.
    QObject::connect(&signals, &commands::TerminationSignals::Received, &window,
                     [&window, exit = std::move(exit)](int signalNumber) {
                         try {
                             window.quitter();
                         } catch (const std::exception& error) {
                             std::fprintf(stderr, "%s\n", error.what());
                         }
                         exit(commands::ExitStatusAfterSignal(signalNumber));
                     });
}

} // namespace window
