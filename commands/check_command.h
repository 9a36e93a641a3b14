#pragma once

#include "station/station.h"

#include <QString>
#include <QTextStream>
#include <string>

namespace commands {

struct CheckCommandOptions {
    // One JSON object at the end instead of a line per step.
    bool json = false;
    // Learn the bench's meters from the box checked.
    bool learn = false;
};

// The automatic check from the command line, made by the station: one line
// per step on out as the check goes (or one JSON object at the end with
// --json), the verdict last; the driver's warning (why it sees no box),
// adapter and write errors on err. Compares the box's meters with the bench's
// learned ones, or learns them with --learn. Runs an event loop until the
// check ends; SIGINT, SIGTERM or SIGHUP cancel it (the line closed, no meter
// routed, the record "annulé"). Takes the process's termination signals while
// it runs. Returns the exit status: 0 CONFORME, 1 NON CONFORME, 2 no box, the
// check could not run or the bench's meters could not be kept, 128 + the
// signal's number when a signal stopped it.
int RunCheckCommand(station::Station& station, CheckCommandOptions options, QTextStream& out,
                    QTextStream& err, const std::string& driverWarning = {});

} // namespace commands
