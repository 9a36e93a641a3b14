/*
 * Words the reason for a check stopped by a signal, falling back on the number; SIGHUP has a case
 * only where the platform defines it.
 */
#include "commands/termination_signals.h"

#include <csignal>

using namespace Qt::StringLiterals;

namespace commands {

QString StoppedBySignalReason(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return u"arrêté par SIGINT"_s;
    case SIGTERM:
        return u"arrêté par SIGTERM"_s;
#if defined(SIGHUP)
    case SIGHUP:
        return u"arrêté par SIGHUP"_s;
#endif
    default:
        return u"arrêté par le signal %1"_s.arg(signalNumber);
    }
}

} // namespace commands
