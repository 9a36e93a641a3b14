#pragma once

#include "adapter/ft_driver.h"
#include "app/command_line.h"

#include <QString>
#include <QTextStream>
#include <filesystem>

namespace app {

// The automatic check from the command line, on the driver given: one line
// per step on out as the check goes (or one JSON object at the end with
// --json), the verdict last, adapter and write errors on err. Runs an event
// loop until the check ends. Returns the exit status: 0 PASS, 1 FAIL, 2 no
// box or the check could not run.
int RunCheckCommand(adapter::FtDriver& driver, const CommandLine& commandLine,
                    const std::filesystem::path& logFolderParent, QTextStream& out,
                    QTextStream& err);

} // namespace app
