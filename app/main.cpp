#include "app/command_line.h"
#include "app/driver_choice.h"
#include "app/native_arguments.h"
#include "app/program_folder.h"
#include "app/record_store_choice.h"
#include "app/station_start.h"
#include "benchmode/bench_mode.h"
#include "commands/bench_command.h"
#include "commands/check_command.h"
#include "commands/frame_verification.h"
#include "commands/report_command.h"
#include "commands/termination_signals.h"
#include "frames/frame_log.h"
#include "frames/log_folder.h"
#include "station/station_profile.h"
#include "station/station_settings.h"
#include "window/Unit_a_propos.h"
#include "window/application_fonts.h"
#include "window/error_box.h"
#include "window/unit_principal.h"
#include "window/window_termination.h"

#if defined(__linux__)
#include "window/simulation_menu.h"
#endif

#include <QApplication>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Prints the text that the command line asked for; returns the exit status.
int Answer(const app::CommandLine& commandLine) {
    const bool failed = commandLine.action == app::CommandLine::Action::Reject;
    std::fputs(commandLine.text.toLocal8Bit().constData(), failed ? stderr : stdout);
    return failed ? 2 : 0;
}

// The check without a window: it works over SSH and in scripts.
int RunCheck(int argc, char* argv[], const app::CommandLine& commandLine) {
    const QCoreApplication console(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    std::unique_ptr<app::DriverChoice> driver;
    try {
        driver = app::MakeDriver(commandLine.simulate, commandLine.chipDriver,
                                 adapter::DefaultVendorLibrary, commandLine.fault,
                                 commandLine.simulatedBoxes);
    } catch (const std::exception& error) {
        err << "test impossible : " << QString::fromLocal8Bit(error.what()) << Qt::endl;
        return 2;
    }
    const frames::LogFolderChoice logFolder = app::ChooseProgramLogFolder();
    if (logFolder.place == frames::LogFolderChoice::Place::Nowhere) {
        err << "test impossible : " << QString::fromUtf8(app::NoLogFolderText) << Qt::endl;
        return 2;
    }
    std::error_code ignored;
    std::filesystem::create_directories(logFolder.parent, ignored);
    app::CarryOverOldUserSettings();
    const app::StartedStation started =
        app::StartStation(commandLine, driver->Driver(), logFolder.parent);
    if (!started.station) {
        err << started.profileError << Qt::endl;
        return 2;
    }
    if (!started.store.error.empty())
        err << QString::fromUtf8(started.store.error) << Qt::endl;
    station::Station& station = *started.station;
    switch (commandLine.bench) {
    case app::CommandLine::Bench::All:
        return commands::RunAllChecksCommand(station, out, err);
    case app::CommandLine::Bench::Wait: {
        const std::unique_ptr<adapter::BoxWatcher> watcher = driver->MakeBoxWatcher();
        return commands::RunWaitChecksCommand(station, *watcher, out, err);
    }
    case app::CommandLine::Bench::One:
        break;
    }
    return commands::RunCheckCommand(station,
                                     {.json = commandLine.json, .learn = commandLine.learn}, out,
                                     err, driver->StartWarning());
}

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

// --help, --version, --verify and bad option values answer without a
// display. An unknown option may be one of Qt's own (such as -platform),
// which only the window's application object takes; the check takes none,
// so with it every unknown option is an error of its own.
bool AnswersOnConsole(const app::CommandLine& commandLine, const QStringList& arguments) {
    using Action = app::CommandLine::Action;
    const bool windowless = arguments.contains(u"--check"_s) || arguments.contains(u"-check"_s);
    return commandLine.action == Action::ShowHelp || commandLine.action == Action::ShowVersion ||
           commandLine.action == Action::Verify ||
           commandLine.action == Action::ShowProfileExample ||
           commandLine.action == Action::Report ||
           (commandLine.action == Action::Reject && (!commandLine.unknownOption || windowless));
}

// The quality report of the store in use: --records, else the setting, else
// the bench's database in the log folder.
int RunReport(int argc, char* argv[], const app::CommandLine& commandLine) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const frames::LogFolderChoice logFolder = app::ChooseProgramLogFolder();
    if (logFolder.place == frames::LogFolderChoice::Place::Nowhere) {
        err << "Rapport non écrit : " << QString::fromUtf8(app::NoLogFolderText) << Qt::endl;
        return 2;
    }
    app::CarryOverOldUserSettings();
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    report::ReportRequest request;
    request.file = app::NativeArguments(argc, argv, {commandLine.reportFile}).front();
    request.period = {commandLine.reportFrom.toStdString(), commandLine.reportTo.toStdString()};
    request.storeLocation = app::RecordStoreLocation(commandLine, *settings).toStdString();
    request.logFolder = logFolder.parent / frames::FrameLog::FolderName;
    return commands::RunReportCommand(request, out, err);
}

int AnswerOnConsole(int argc, char* argv[], const app::CommandLine& commandLine) {
    const QCoreApplication console(argc, argv);
    if (commandLine.action == app::CommandLine::Action::Verify) {
        return commands::VerifyFrameFiles(app::NativeArguments(argc, argv, commandLine.files),
                                          stdout, stderr);
    }
    if (commandLine.action == app::CommandLine::Action::ShowProfileExample) {
        // The bytes whose hash the built-in profile carries, whatever the
        // console's encoding.
        const std::string example = station::ExampleProfileText();
        return std::fwrite(example.data(), 1, example.size(), stdout) == example.size() &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 2;
    }
    if (commandLine.action == app::CommandLine::Action::Report)
        return RunReport(argc, argv, commandLine);
    const int status = Answer(commandLine);
    if (commandLine.action == app::CommandLine::Action::ShowHelp) {
        const frames::LogFolderChoice logFolder = app::ChooseProgramLogFolder();
        app::CarryOverOldUserSettings();
        const std::unique_ptr<QSettings> settings = station::OpenSettings();
        std::string report = "\n" + app::LogFolderReport(logFolder);
        if (logFolder.place != frames::LogFolderChoice::Place::Nowhere)
            report += app::RecordStoreReport(commandLine, *settings, logFolder.parent);
        report += app::ProfileReport(commandLine, *settings);
        std::fputs(report.c_str(), stdout);
    }
    return status;
}

// Qt's options are those of a QApplication; one on the offscreen platform
// lists them without a display.
[[noreturn]] void ShowHelpAllOffscreen(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication lister(argc, argv);
    app::ShowHelpAllAndExit(QApplication::arguments());
}

// The main window. firstParse is read again only when it met an option that
// may be one of Qt's, which the application object takes out.
int RunWindow(int argc, char* argv[], const app::CommandLine& firstParse) {
    QApplication application(argc, argv);
    const app::CommandLine commandLine =
        firstParse.unknownOption ? app::ParseCommandLine(QApplication::arguments()) : firstParse;
    if (commandLine.action == app::CommandLine::Action::ShowHelpAll) {
        app::ShowHelpAllAndExit(QApplication::arguments());
    }
    if (commandLine.action != app::CommandLine::Action::Run) {
        return Answer(commandLine);
    }
    window::LoadApplicationFonts();
    QApplication::setWindowIcon(QIcon(u":/qualven/icon.png"_s));

    std::unique_ptr<app::DriverChoice> driver;
    try {
        driver = app::MakeDriver(commandLine.simulate, commandLine.chipDriver,
                                 adapter::DefaultVendorLibrary, commandLine.fault,
                                 commandLine.simulatedBoxes);
    } catch (const std::exception& error) {
        window::ShowApplicationErrorBox(
            nullptr, window::ApplicationErrorText(QString::fromLocal8Bit(error.what())));
        return 1;
    }
    // A driver that could not be loaded is said once; the window then runs
    // as with no box attached.
    if (const std::string warning = driver->StartWarning(); !warning.empty()) {
        window::ShowApplicationErrorBox(nullptr, QString::fromStdString(warning));
    }
    TForm_a_propos about;
    TForm1Services services;
    services.driver = &driver->Driver();
    const frames::LogFolderChoice logFolder = app::ChooseProgramLogFolder();
    if (logFolder.place == frames::LogFolderChoice::Place::Nowhere) {
        window::ShowApplicationErrorBox(nullptr, QString::fromUtf8(app::NoLogFolderText));
        return 1;
    }
    if (!logFolder.programFolderKnown) {
        std::fputs(app::LogFolderReport(logFolder).c_str(), stderr);
    }
    // The frame log makes only "enregistrements" itself; the application data
    // folder above it may be missing. A failure shows at the first frame.
    std::error_code ignored;
    std::filesystem::create_directories(logFolder.parent, ignored);
    services.logFolderParent = logFolder.parent;
    // A store that cannot be used is said, and the bench's own file takes
    // the records: none is lost.
    app::CarryOverOldUserSettings();
    const app::StartedStation started =
        app::StartStation(commandLine, driver->Driver(), logFolder.parent);
    if (!started.station) {
        window::ShowApplicationErrorBox(nullptr,
                                        window::ApplicationErrorText(started.profileError));
        return 2;
    }
    if (!started.store.error.empty()) {
        window::ShowApplicationErrorBox(nullptr, QString::fromStdString(started.store.error));
    }
    services.records = &started.station->Records();
    services.recordsLocation =
        app::RecordStoreLocation(commandLine, started.station->Settings()).toStdString();
    services.station = started.station.get();
    TForm1 form(std::move(services), about);
#if defined(__linux__)
    if (sim::SimulatedBench* simulated = driver->SimulatedBoxes()) {
        window::AddSimulationMenu(form, *simulated);
    }
#endif
    benchmode::BenchModeServices benchServices;
    benchServices.station = started.station.get();
    benchmode::BenchMode bench(form, std::move(benchServices));
    const std::unique_ptr<adapter::BoxWatcher> watcher = driver->MakeBoxWatcher();
    bench.Watch(*watcher);
    if (commandLine.benchMode || bench.Remembered()) {
        bench.SetOn(true);
    }
    form.show();
    // Every event loop ends, a modal box's included.
    commands::TerminationSignals stopRequests;
    window::QuitOnTerminationSignals(stopRequests, form,
                                     [](int status) { QCoreApplication::exit(status); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
#ifndef _WIN32
    // A reader that goes away (| head) must not end a check before its
    // record is written; output to it then simply fails.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The window title stays "QUALVEN tests": no display name is set, so Qt
    // appends nothing to it, while the desktop shows the application name.
    QApplication::setApplicationName(QString::fromUtf8(window::ApplicationTitle));
    QApplication::setApplicationVersion(app::ProgramVersion());
    QApplication::setDesktopFileName(QString::fromUtf8(app::DesktopFileName));

    const QStringList arguments = ArgumentsOf(argc, argv);
    const app::CommandLine commandLine = app::ParseCommandLine(arguments);
    if (AnswersOnConsole(commandLine, arguments)) {
        return AnswerOnConsole(argc, argv, commandLine);
    }
    if (commandLine.action == app::CommandLine::Action::Run && commandLine.check) {
        return RunCheck(argc, argv, commandLine);
    }
    if (commandLine.action == app::CommandLine::Action::ShowHelpAll) {
        ShowHelpAllOffscreen(argc, argv);
    }
    return RunWindow(argc, argv, commandLine);
}
