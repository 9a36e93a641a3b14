// Time from plugging a clean simulated box to its verdict on the bench
// mode's panel, against the check's own time, with the meters at their real
// pace: what bench mode adds to a check (the plug reported, the box's own
// adapter layer, the verdict shown and the record read back).
// Usage: bench_mode_latency [RUNS]
#include "benchmode/bench_mode.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QTemporaryDir work;
    sim::SimulatedBoxOptions realPace;
    realPace.eotProbability = 0;
    sim::SimulatedBench boxes(realPace);
    sim::SimulatedBoxWatcher watcher(boxes);
    TForm_a_propos about;
    station::StationSetup setup;
    setup.driver = &boxes.Driver();
    setup.programFolder = work.path().toStdString();
    setup.settingsFile = work.filePath(QStringLiteral("settings.ini"));
    station::Station station(std::move(setup));
    TForm1Services services;
    services.driver = &boxes.Driver();
    services.station = &station;
    services.adapterErrors = [](const std::string&) {
    };
    services.applicationErrors = [](const QString&) {
    };
    services.logFolderParent = work.path().toStdString();
    TForm1 window(std::move(services), about);
    window.show();
    benchmode::BenchModeServices benchServices;
    benchServices.station = &station;
    benchServices.beep = [] {
    };
    benchmode::BenchMode bench(window, std::move(benchServices));
    bench.Watch(watcher);
    bench.SetOn(true);

    QElapsedTimer clock;
    qint64 started = 0;
    qint64 checked = 0;
    QObject::connect(&bench, &benchmode::BenchMode::CheckStarted, &bench,
                     [&](const QString&, boxcheck::BoxCheck* check) {
                         started = clock.nsecsElapsed();
                         QObject::connect(check, &boxcheck::BoxCheck::Finished, check,
                                          [&] { checked = clock.nsecsElapsed(); });
                     });
    const auto ms = [](qint64 nanoseconds) {
        return static_cast<double>(nanoseconds) / 1e6;
    };
    std::printf("run  check's own ms  plug->verdict ms  added ms\n");
    for (int run = 1; run <= runs; ++run) {
        QSignalSpy finished(&bench, &benchmode::BenchMode::CheckFinished);
        clock.start();
        const std::string serialNumber = boxes.Plug();
        if (!finished.wait(120'000)) {
            std::fprintf(stderr, "no verdict\n");
            return 1;
        }
        const qint64 total = clock.nsecsElapsed();
        // The check's own time: from its start to its verdict, record written.
        const qint64 check = checked - started;
        std::printf("%3d  %14.1f  %16.1f  %8.1f\n", run, ms(check), ms(total), ms(total - check));
        boxes.Unplug(serialNumber);
    }
    return 0;
}
