// Renders the program's windows for the documentation, into the folder given:
// main-window.png and about-window.png as the program shows them at start
// (no box attached) and, when a meter capture is given, terminal.png: the main
// window with a detected box reading that capture as meter 1 (on Linux through
// a pseudo-terminal, so that the status line counts its frames; elsewhere
// straight onto the terminal view). With --bench instead of a capture (on
// Linux): bench-good.png, bench-failed.png and bench-two-boxes.png, bench
// mode checking simulated boxes, a good one, one whose meter 2 is dead, then
// two at once.
#include "adapter/sim_driver.h"
#include "terminal/terminal_view.h"
#include "window/Unit_a_propos.h"
#include "window/application_fonts.h"
#include "window/error_box.h"
#include "window/unit_principal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <memory>

#if defined(__linux__)
#include "benchmode/bench_mode.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

bool Save(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The main window on the driver given, shown and active; null on failure.
std::unique_ptr<TForm1> ShowMainWindow(adapter::FtDriver& driver, TForm_a_propos& about) {
    TForm1Services services;
    services.driver = &driver;
    services.adapterErrors = [](const std::string&) {
    };
    services.applicationErrors = [](const QString&) {
    };
    services.logFolderParent = QDir::tempPath().toStdString();
    auto form = std::make_unique<TForm1>(std::move(services), about);
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) {
        std::fprintf(stderr, "the main window did not become active\n");
        return nullptr;
    }
    return form;
}

bool SaveStartWindows(const QDir& folder) {
    adapter::SimDriver noDevice;
    TForm_a_propos about;
    const std::unique_ptr<TForm1> form = ShowMainWindow(noDevice, about);
    if (!form) {
        return false;
    }
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) {
        std::fprintf(stderr, "the about window was not shown\n");
        return false;
    }
    return Save(*form, folder, u"main-window.png"_s) && Save(about, folder, u"about-window.png"_s);
}

// The box's end of the line, held open until the window has been saved: a
// closed end would make the window see its line lost.
struct LineEnd {
    int master = -1;
    int slave = -1;
    LineEnd() = default;
    LineEnd(const LineEnd&) = delete;
    LineEnd& operator=(const LineEnd&) = delete;
    ~LineEnd() {
#if defined(__linux__)
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
#endif
    }
};

#if defined(__linux__)
// Plays the stream into the window's serial line as meter 1 in Historique,
// 1024 bytes at a time as the line hands them out, and shows the status a
// second after the last frame. False when no pseudo-terminal can be had.
bool ReadThroughLine(TForm1& form, const QByteArray& stream, LineEnd& line) {
    char name[128] = {};
    if (::openpty(&line.master, &line.slave, name, nullptr, nullptr) != 0) {
        return false;
    }
    const int master = line.master;
    const int slave = line.slave;
    termios settings{};
    if (::tcgetattr(slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(slave, TCSANOW, &settings);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    auto now = std::make_shared<Clock::time_point>(Clock::now());
    form.SetStatusClock([now] { return *now; });
    form.ComPort1().SetPort(QString::fromLocal8Bit(name));
    form.findChild<QRadioButton*>(u"Buttoncpt1on"_s)->click();
    form.findChild<QRadioButton*>(u"Button_historique"_s)->click();
    form.findChild<QPushButton*>(u"Button_connecter"_s)->click();

    bool delivered = form.ComPort1().Connected();
    for (qsizetype at = 0; delivered && at < stream.size(); at += 1024) {
        const QByteArray chunk = stream.mid(at, 1024);
        qsizetype written = 0;
        while (written < chunk.size()) {
            const ssize_t count = ::write(master, chunk.constData() + written,
                                          static_cast<std::size_t>(chunk.size() - written));
            if (count < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            written += count > 0 ? count : 0;
        }
        const auto expected = static_cast<std::uint64_t>(at + chunk.size());
        delivered = QTest::qWaitFor(
            [&] { return form.ReadingStatistics().BytesReceived() == expected; }, 10000);
    }
    *now += std::chrono::seconds{1};
    form.SetStatusClock([now] { return *now; });
    if (!delivered) {
        std::fprintf(stderr, "the window did not take the capture from its line\n");
    }
    return delivered;
}
#else
bool ReadThroughLine(TForm1&, const QByteArray&, LineEnd&) {
    return false;
}
#endif

bool SaveReadingWindow(const QDir& folder, const QString& capturePath) {
    QFile capture(capturePath);
    if (!capture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(capture.fileName()),
                     qPrintable(capture.errorString()));
        return false;
    }
    const QByteArray stream = capture.readAll();

    adapter::SimDriver box({adapter::SimDevice{"Interface USB -> Compteur", "COM3", {}, {}}});
    TForm_a_propos about;
    const std::unique_ptr<TForm1> form = ShowMainWindow(box, about);
    if (!form) {
        return false;
    }
    auto* terminal = form->findChild<terminal::TerminalView*>(u"ComTerminal1"_s);
    if (terminal == nullptr) {
        std::fprintf(stderr, "the main window has no ComTerminal1\n");
        return false;
    }
    LineEnd line;
    if (!ReadThroughLine(*form, stream, line)) {
        // In chunks no larger than the view takes, as the serial line hands them out.
        for (qsizetype at = 0; at < stream.size(); at += 1024) {
            const QByteArray chunk = stream.mid(at, 1024);
            terminal->ReceiveChunk(std::string_view(chunk.constData(), chunk.size()));
        }
    }
    QCoreApplication::processEvents();
    return Save(*form, folder, u"terminal.png"_s);
}

#if defined(__linux__)
// Bench mode on simulated boxes whose meters run twenty times faster than
// real time, its record and settings in a temporary folder.
bool SaveBenchWindows(const QDir& folder) {
    QTemporaryDir work;
    sim::SimulatedBoxOptions fast;
    fast.pacingFactor = 20;
    fast.eotProbability = 0;
    fast.seed = 29;
    sim::SimulatedBench boxes(fast);
    sim::SimulatedBoxWatcher watcher(boxes);
    TForm_a_propos about;
    const std::unique_ptr<TForm1> form = ShowMainWindow(boxes.Driver(), about);
    if (!form || !work.isValid()) {
        return false;
    }
    station::StationSetup setup;
    setup.driver = &boxes.Driver();
    setup.programFolder = work.path().toStdString();
    setup.settingsFile = work.filePath(u"settings.ini"_s);
    station::Station station(std::move(setup));
    benchmode::BenchModeServices services;
    services.station = &station;
    services.beep = [] {
    };
    benchmode::BenchMode bench(*form, std::move(services));
    bench.Watch(watcher);
    bench.Enter(u"Camille Martin"_s);
    bench.SetOn(true);

    const auto check = [&](const std::vector<sim::SimulatedFault>& faults) {
        QSignalSpy finished(&bench, &benchmode::BenchMode::CheckFinished);
        std::vector<std::string> plugged;
        plugged.reserve(faults.size());
        for (const sim::SimulatedFault fault : faults) {
            plugged.push_back(boxes.Plug(fault));
        }
        while (finished.count() < static_cast<int>(faults.size())) {
            if (!finished.wait(120'000)) {
                std::fprintf(stderr, "a bench check did not end\n");
                return std::vector<std::string>();
            }
        }
        QTest::qWait(200);
        return plugged;
    };
    const auto unplug = [&](const std::vector<std::string>& plugged) {
        for (const std::string& serialNumber : plugged) {
            boxes.Unplug(serialNumber);
        }
    };

    std::vector<std::string> plugged = check({sim::SimulatedFault::None});
    if (plugged.empty() || !Save(*form, folder, u"bench-good.png"_s)) {
        return false;
    }
    unplug(plugged);
    plugged = check({sim::SimulatedFault::Meter2Dead});
    if (plugged.empty() || !Save(*form, folder, u"bench-failed.png"_s)) {
        return false;
    }
    unplug(plugged);
    plugged = check({sim::SimulatedFault::None, sim::SimulatedFault::None});
    return !plugged.empty() && Save(*form, folder, u"bench-two-boxes.png"_s);
}
#else
bool SaveBenchWindows(const QDir&) {
    return true;
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QString::fromUtf8(window::ApplicationTitle));
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fprintf(stderr,
                     "usage: qualven-screenshots OUTPUT_FOLDER [METER_CAPTURE | --bench]\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    window::LoadApplicationFonts();

    if (arguments.size() == 3 && arguments.at(2) == u"--bench"_s) {
        return SaveBenchWindows(folder) ? 0 : 1;
    }
    bool saved = SaveStartWindows(folder);
    if (saved && arguments.size() == 3) {
        saved = SaveReadingWindow(folder, arguments.at(2));
    }
    return saved ? 0 : 1;
}
