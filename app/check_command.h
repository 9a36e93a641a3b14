#pragma once

#include "adapter/ft_driver.h"
#include "app/command_line.h"

#include <QString>
#include <QTextStream>
#include <filesystem>
#include <string>

namespace app {

// The automatic check from the command line, on the driver given: one line
// per step on out as the check goes (or one JSON object at the end with
// --json), the verdict last; the driver's warning (why it sees no box),
// adapter and write errors on err. Compares the box's meters with the bench's
// learned ones, or learns them with --learn. Runs an event loop until the
// check ends; SIGINT, SIGTERM or SIGHUP cancel it (the line closed, no meter
// routed, the record "annulé"). Takes the process's termination signals while
// it runs. Returns the exit status: 0 CONFORME, 1 NON CONFORME, 2 no box, the
// check could not run or the bench's meters could not be kept, 128 + the
// signal's number when a signal stopped it.
int RunCheckCommand(adapter::FtDriver& driver, const CommandLine& commandLine,
                    const std::filesystem::path& logFolderParent, QTextStream& out,
                    QTextStream& err, const std::string& driverWarning = {});

} // namespace app
