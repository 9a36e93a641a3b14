#pragma once

#include "app/driver_choice.h"

#include <QString>
#include <QStringList>

namespace app {

// What the command line asks for. The program takes no settings from it
// beyond the choice of the chip driver or of the simulated interface box.
struct CommandLine {
    enum class Action {
        Run,
        ShowHelp,    // print text on standard output, exit with success
        ShowVersion, // likewise
        ShowHelpAll, // help with Qt's own options: see ShowHelpAllAndExit
        Reject,      // print text on standard error, exit with failure
    };
    Action action = Action::Run;
    // Use the simulated interface box instead of USB hardware.
    bool simulate = false;
    // The chip driver that reaches the real box (--driver).
    ChipDriver chipDriver = DefaultChipDriver;
    // The help or version text, or the error followed by a hint to --help.
    QString text;
};

// The program's version, as the about window shows it after "Version ".
QString ProgramVersion();

// Parses arguments (the program name first, as in argv). The help and
// version texts name the program as QCoreApplication::applicationName().
CommandLine ParseCommandLine(const QStringList& arguments);

// Prints the help with the options that Qt's application object takes, and
// ends the process with success. Qt lists only the options of the application
// object that exists, so a QApplication must exist.
[[noreturn]] void ShowHelpAllAndExit(const QStringList& arguments);

} // namespace app
