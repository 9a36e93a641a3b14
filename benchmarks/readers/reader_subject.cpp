// The program as the end-to-end runners measure it: the real main window
// (offscreen) with everything it does for each delivery, reading the
// pseudo-terminal named on the command line as the box's port, found by the
// real detection on a simulated chip driver. Prints "ready <log file>" once it
// reads, then runs until it is terminated. Each line "counters" on its
// standard input is answered with
//   counters deliveries=<n> received=<bytes> placed=<bytes> dropped=<chunks>
// the deliveries of the line and the bytes in them, and the bytes the terminal
// view placed on its screen and the chunks it dropped.
// Usage: bench_reader_subject <port device> <program folder>

#include "adapter/sim_driver.h"
#include "commands/termination_signals.h"
#include "terminal/terminal_view.h"
#include "window/Unit_a_propos.h"
#include "window/application_fonts.h"
#include "window/unit_principal.h"
#include "window/window_termination.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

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
    window::LoadApplicationFonts();

    adapter::SimDriver driver({adapter::SimDevice{"Interface USB -> Compteur", argv[1], {}, {}}});
    TForm_a_propos about;
    const std::filesystem::path folder(argv[2]);
    TForm1 window(
        TForm1Services{&driver, [](const std::string&) {},
                       [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); },
                       folder},
        about);
    window.show();
    window.Panel1Enter();

    long long deliveries = 0;
    long long received = 0;
    window.ComPort1().AddLink([&](std::string_view chunk) {
        ++deliveries;
        received += static_cast<long long>(chunk.size());
    });
    const auto* view = window.findChild<terminal::TerminalView*>(u"ComTerminal1"_s);
    QSocketNotifier console(STDIN_FILENO, QSocketNotifier::Read);
    std::string typed;
    QObject::connect(&console, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            console.setEnabled(false);
            return;
        }
        typed.append(buffer, static_cast<std::size_t>(got));
        for (auto end = typed.find('\n'); end != std::string::npos; end = typed.find('\n')) {
            if (typed.compare(0, end, "counters") == 0) {
                std::printf("counters deliveries=%lld received=%lld placed=%lld dropped=%lld\n",
                            deliveries, received, view->PlacedByteCount(),
                            view->DroppedChunkCount());
                std::fflush(stdout);
            }
            typed.erase(0, end + 1);
        }
    });

    window.findChild<QAbstractButton*>(u"Buttoncpt1on"_s)->click();
    window.findChild<QAbstractButton*>(u"Button_connecter"_s)->click();
    if (!window.ComPort1().Connected()) {
        std::fprintf(stderr, "the line did not open\n");
        return 1;
    }
    // The runner stops a reader with SIGTERM: the window closes its line, so
    // that no lock file of the port is left behind.
    commands::TerminationSignals stopRequests;
    window::QuitOnTerminationSignals(stopRequests, window,
                                     [](int status) { QCoreApplication::exit(status); });
    std::printf("ready %s\n",
                qPrintable(QDir(folder).filePath(u"enregistrements/TIC1HISTO.txt"_s)));
    std::fflush(stdout);
    return QApplication::exec();
}
