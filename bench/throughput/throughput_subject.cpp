// The program as the throughput runner measures it: the real main window
// (offscreen), its terminal view and frame log on, reading the pseudo-terminal
// named on the command line as the box's port, found by the real detection on
// a simulated chip driver. Prints "ready <log file>" once it reads, then runs
// until it is terminated.
// Usage: bench_throughput_subject <port device> <program folder>

#include "adapter/sim_driver.h"
#include "app/Unit_a_propos.h"
#include "app/application_fonts.h"
#include "app/unit_principal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <filesystem>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <port device> <program folder>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    app::LoadApplicationFonts();

    adapter::SimDriver driver({adapter::SimDevice{"Interface USB -> Compteur", argv[1], {}}});
    TForm_a_propos about;
    const std::filesystem::path folder(argv[2]);
    TForm1 window(
        TForm1Services{&driver, [](const std::string&) {},
                       [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); },
                       folder},
        about);
    window.show();
    window.Panel1Enter();
    window.findChild<QAbstractButton*>(u"Buttoncpt1on"_s)->click();
    window.findChild<QAbstractButton*>(u"Button_connecter"_s)->click();
    if (!window.ComPort1().Connected()) {
        std::fprintf(stderr, "the line did not open\n");
        return 1;
    }
    std::printf("ready %s\n",
                qPrintable(QDir(folder).filePath(u"enregistrements/TIC1HISTO.txt"_s)));
    std::fflush(stdout);
    return QApplication::exec();
}
