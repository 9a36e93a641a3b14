// Time from plugging a clean simulated box to its verdict on the bench
// mode's panel, against the check's own time, with the meters at their real
// pace: what bench mode adds to a check (the plug reported, the box's own
// adapter layer, the verdict shown and the record read back). With a record
// store of years of checks (scripts/make-records.sh), also the time bench
// mode takes to show and what the record step itself costs.
// Usage: bench_mode_latency [RUNS] [--folder PROGRAM_FOLDER | --records URI]
#include "benchmode/bench_mode.h"
#include "records/open_record_store.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The store as bench mode uses it, each call timed.
class TimedStore final : public records::RecordStore {
public:
    explicit TimedStore(records::RecordStore& store)
        : store_(store) {}

    std::string Description() const override { return store_.Description(); }
    std::string AppendedTo() const override { return store_.AppendedTo(); }
    std::string Acknowledge(const records::Acknowledgement& acknowledgement) override {
        return store_.Acknowledge(acknowledgement);
    }
    std::string Append(const records::CheckRecord& record) override {
        return Timed(appends, [&] { return store_.Append(record); });
    }
    records::RecordQuery Recent(std::size_t count) override {
        return Timed(reads, [&] { return store_.Recent(count); });
    }
    records::RecordQuery Day(const std::string& date) override {
        return Timed(reads, [&] { return store_.Day(date); });
    }
    records::RecordQuery SerialNumber(const std::string& serialNumber) override {
        return Timed(reads, [&] { return store_.SerialNumber(serialNumber); });
    }
    records::StoreStatus Status() const override { return store_.Status(); }
    void SetStatusListener(std::function<void()> listener) override {
        store_.SetStatusListener(std::move(listener));
    }

    std::vector<double> appends;
    std::vector<double> reads;

private:
    template <typename Call>
    std::invoke_result_t<Call> Timed(std::vector<double>& times, Call call) {
        const Clock::time_point start = Clock::now();
        auto result = call();
        times.push_back(Ms(Clock::now() - start));
        return result;
    }

    records::RecordStore& store_;
};

double Worst(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int runs = 3;
    std::string folder;
    std::string location;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (argument == "--records" && i + 1 < argc)
            location = argv[++i];
        else
            runs = std::max(1, std::atoi(argv[i]));
    }

    QTemporaryDir work;
    if (folder.empty())
        folder = work.path().toStdString();
    sim::SimulatedBoxOptions realPace;
    realPace.eotProbability = 0;
    sim::SimulatedBench boxes(realPace);
    sim::SimulatedBoxWatcher watcher(boxes);
    TForm_a_propos about;

    // From the store's opening to bench mode shown with its day's counters
    // and table: what the operator waits for at start.
    const Clock::time_point opening = Clock::now();
    records::OpenedStore opened =
        records::OpenRecordStore(location, std::filesystem::path(folder) / "enregistrements");
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        return 1;
    }
    TimedStore store(*opened.store);
    station::StationSetup setup;
    setup.driver = &boxes.Driver();
    setup.programFolder = folder;
    setup.records = &store;
    setup.settingsFile = work.filePath(QStringLiteral("settings.ini"));
    station::Station station(std::move(setup));
    TForm1Services services;
    services.driver = &boxes.Driver();
    services.station = &station;
    services.records = &store;
    services.adapterErrors = [](const std::string&) {
    };
    services.applicationErrors = [](const QString&) {
    };
    services.logFolderParent = folder;
    TForm1 window(std::move(services), about);
    benchmode::BenchModeServices benchServices;
    benchServices.station = &station;
    benchServices.beep = [] {
    };
    benchmode::BenchMode bench(window, std::move(benchServices));
    bench.Watch(watcher);
    bench.SetOn(true);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    std::printf("bench mode shown in %.1f ms (store opened, day and recent records read: "
                "%.1f ms worst read)\n",
                Ms(Clock::now() - opening), Worst(store.reads));
    store.reads.clear();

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
    std::printf(
        "run  check's own ms  plug->verdict ms  added ms  record step ms  reads after ms\n");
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
        double readsAfter = 0;
        for (const double read : store.reads)
            readsAfter += read;
        std::printf("%3d  %14.1f  %16.1f  %8.1f  %14.1f  %13.1f\n", run, ms(check), ms(total),
                    ms(total - check), Worst(store.appends), readsAfter);
        store.appends.clear();
        store.reads.clear();
        boxes.Unplug(serialNumber);
    }
    return 0;
}
