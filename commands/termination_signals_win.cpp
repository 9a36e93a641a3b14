#include "commands/termination_signals.h"

namespace commands {

// Windows delivers a console's Ctrl-C and close events to a handler thread of
// their own; until that is wired, the program stops as the system stops it.
TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::Deliver() {}

} // namespace commands
