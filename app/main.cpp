#include "app/Unit_a_propos.h"
#include "app/application_fonts.h"
#include "app/command_line.h"
#include "app/driver_choice.h"
#include "app/error_box.h"
#include "app/unit_principal.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Prints the text that the command line asked for; returns the exit status.
int Answer(const app::CommandLine& commandLine) {
    const bool failed = commandLine.action == app::CommandLine::Action::Reject;
    std::fputs(commandLine.text.toLocal8Bit().constData(), failed ? stderr : stdout);
    return failed ? 1 : 0;
}

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    // The window title stays "QUALVEN tests": no display name is set, so Qt
    // appends nothing to it, while the desktop shows the application name.
    QApplication::setApplicationName(QString::fromUtf8(app::ApplicationTitle));
    QApplication::setApplicationVersion(app::ProgramVersion());
    QApplication::setDesktopFileName(u"qualven-tests"_s);

    // --help and --version answer without a display. Qt's own options (such
    // as -platform) are known only once the application object took them.
    const app::CommandLine early = app::ParseCommandLine(ArgumentsOf(argc, argv));
    if (early.action == app::CommandLine::Action::ShowHelp ||
        early.action == app::CommandLine::Action::ShowVersion) {
        const QCoreApplication console(argc, argv);
        return Answer(app::ParseCommandLine(QCoreApplication::arguments()));
    }
    if (early.action == app::CommandLine::Action::ShowHelpAll) {
        // Qt's options are those of a QApplication; one on the offscreen
        // platform lists them without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QApplication lister(argc, argv);
        app::ShowHelpAllAndExit(QApplication::arguments());
    }

    QApplication application(argc, argv);
    const app::CommandLine commandLine = app::ParseCommandLine(QApplication::arguments());
    if (commandLine.action == app::CommandLine::Action::ShowHelpAll) {
        app::ShowHelpAllAndExit(QApplication::arguments());
    }
    if (commandLine.action != app::CommandLine::Action::Run) {
        return Answer(commandLine);
    }
    app::LoadApplicationFonts();
    QApplication::setWindowIcon(QIcon(u":/qualven/icon.png"_s));

    std::unique_ptr<app::DriverChoice> driver;
    try {
        driver = app::MakeDriver(commandLine.simulate, commandLine.chipDriver);
    } catch (const std::exception& error) {
        app::ShowApplicationErrorBox(
            nullptr, app::ApplicationErrorText(QString::fromLocal8Bit(error.what())));
        return 1;
    }
    // A driver that could not be loaded is said once; the window then runs
    // as with no box attached.
    if (const std::string warning = driver->StartWarning(); !warning.empty()) {
        app::ShowApplicationErrorBox(nullptr, QString::fromStdString(warning));
    }
    TForm_a_propos about;
    TForm1Services services;
    services.driver = &driver->Driver();
    services.programFolder = QApplication::applicationDirPath();
    TForm1 form(std::move(services), about);
    form.show();
    return QApplication::exec();
}
