/*
 * Turns a received termination signal into an orderly end: the window's quitter runs first, then
 * exit gets the status derived from the signal number.
 */
#include "window_termination.h"

#include "app/termination_signals.h"
#include "app/unit_principal.h"

#include <cstdio>
#include <exception>

namespace app {

void QuitOnTerminationSignals(TerminationSignals& signals, TForm1& window,
                              std::function<void(int status)> exit) {
    // With the window as context, the connection ends when it is destroyed, so the captured
    // reference is not used afterwards.
    QObject::connect(&signals, &TerminationSignals::Received, &window,
                     [&window, exit = std::move(exit)](int signalNumber) {
                         // A failing quitter must not prevent the exit below.
                         try {
                             window.quitter();
                         } catch (const std::exception& error) {
                             std::fprintf(stderr, "%s\n", error.what());
                         }
                         exit(ExitStatusAfterSignal(signalNumber));
                     });
}

} // namespace app
