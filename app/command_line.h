#pragma once

#include "app/driver_choice.h"
#include "boxcheck/check_report.h"
#include "sim/simulated_fault.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace app {

// What the command line asks for: the window (on USB hardware through the
// chosen chip driver, or on the simulated box), the automatic check of a box
// or the check of log files, without a window, or a text.
struct CommandLine {
    enum class Action {
        Run,
        ShowHelp,           // print text on standard output, exit with success
        ShowVersion,        // likewise
        ShowHelpAll,        // help with Qt's own options: see ShowHelpAllAndExit
        Reject,             // print text on standard error, exit with status 2
        Verify,             // check the frames of files, with no window
        ShowProfileExample, // print the built-in station profile, exit with success
        Report,             // write the quality report's workbook, with no window
    };
    Action action = Action::Run;
    // Use the simulated interface box instead of USB hardware.
    bool simulate = false;
    // The chip driver that reaches the real box (--driver).
    ChipDriver chipDriver = DefaultChipDriver;
    // The defect given to the simulated box ("--simulate=no-switch"): that
    // of the first box.
    sim::SimulatedFault fault = sim::SimulatedFault::None;
    // The simulated boxes plugged at start, each with its defect or None
    // ("--simulate=ok,meter2-dead"); one good box for a bare --simulate.
    std::vector<sim::SimulatedFault> simulatedBoxes{sim::SimulatedFault::None};
    // Run the automatic check instead of the window.
    bool check = false;
    boxcheck::CheckOptions checkOptions;
    // Print the check's outcome as one JSON object instead of lines.
    bool json = false;
    // With check: the first box found, every box present side by side
    // (--all), or each box as it is plugged until stopped (--wait).
    enum class Bench { One, All, Wait };
    Bench bench = Bench::One;
    // Learn the bench's meters from the box checked (--learn).
    bool learn = false;
    // Who runs the check, for the record (--operator); the system user when empty.
    QString operatorName;
    // Where the checks' records go (--records): a PostgreSQL URI, or "csv"
    // for the bench's own file; recordsGiven is false when not given.
    QString records;
    bool recordsGiven = false;
    // Start the window in bench mode (--bench).
    bool benchMode = false;
    // The station profile's file (--profil); when empty, the setting's, else
    // the built-in profile.
    QString profileFile;
    // --frames was given: it goes before the profile's frames.
    bool framesGiven = false;
    // The files to check, for Verify.
    QStringList files;
    // For Report: the workbook's file, and the first and last day of the
    // checks it reads ("yyyy-MM-dd"; empty for an open end).
    QString reportFile;
    QString reportFrom, reportTo;
    // The help or version text, or the error followed by a hint to --help.
    QString text;
    // Rejected for an option it does not know, which may be one of Qt's own
    // (such as -platform): only the application object can tell.
    bool unknownOption = false;
};

// The desktop entry's file name without ".desktop", which is also the
// program's file and icon name, and its application id on Wayland. On X11 Qt
// gives the windows the class ApplicationTitle, which the entry's
// StartupWMClass names.
inline constexpr char DesktopFileName[] = "qualven-tests";

// The program's version, as the about window shows it after "Version ".
QString ProgramVersion();

// Parses arguments (the program name first, as in argv). The help's usage
// line names the program by the file name of the first argument
// ("qualven-tests" when it has none); the version text names it as
// QCoreApplication::applicationName().
CommandLine ParseCommandLine(const QStringList& arguments);

// Prints the help with the options that Qt's application object takes, and
// ends the process with success. Qt lists only the options of the application
// object that exists, so a QApplication must exist.
[[noreturn]] void ShowHelpAllAndExit(const QStringList& arguments);

} // namespace app
