// The headless bench and bench mode on the shared PostgreSQL server: the
// rows they leave there name the operator, the version, the launch and the
// options, as the bench's own file does.
#include "app/command_line.h"
#include "app/station_start.h"
#include "benchmode/bench_mode.h"
#include "commands/bench_command.h"
#include "records/open_record_store.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/records/postgres_cluster.h"
#include "tests/station/station_rig.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

class TestDoorsOnServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsNameTheirCheck();
};

void TestDoorsOnServer::rowsNameTheirCheck() {
    const ClusterAddress cluster = ReadClusterAddress();
    QVERIFY2(!cluster.port.empty(), "the tests' PostgreSQL server does not run");
    const QString uri = QString::fromStdString(cluster.Uri("postgres", "postgres"));
    // The operator and the server's address go in as command line arguments, so the test also
    // covers their way from the parser through StartStation to the rows.
    app::CommandLine commandLine =
        app::ParseCommandLine({u"qualven-tests"_s, u"--check"_s, u"--all"_s, u"--operator"_s,
                               u"Inès"_s, u"--records"_s, uri});
    QCOMPARE(commandLine.action, app::CommandLine::Action::Run);
    commandLine.profileFile = stationrig::FastProfileFile();

    // Declaration order matters: the station started below uses this folder and the driver of
    // these boxes, and locals are destroyed in reverse, so it goes first.
    QTemporaryDir folder;
    sim::SimulatedBench boxes(checkrig::FastBox(SimulatedFault::None));
    const std::string first = boxes.Plug();
    const app::StartedStation started =
        app::StartStation(commandLine, boxes.Driver(), folder.path().toStdString());
    QVERIFY2(started.store.error.empty(), started.store.error.c_str());
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // Leaves the first of the two rows expected below, before bench mode starts on the same
    // station.
    QCOMPARE(commands::RunAllChecksCommand(*started.station, outStream, errStream), 0);

    // Bench mode on the same station, a second box plugged while it is on.
    {
        // The block ends bench mode, its form and the watcher before the rows are read. The
        // services hold the station as a plain pointer; it stays owned by started, which outlives
        // the block.
        sim::SimulatedBoxWatcher watcher(boxes);
        TForm1Services services;
        services.driver = &boxes.Driver();
        services.station = started.station.get();
        services.logFolderParent = folder.path().toStdString();
        services.checkVerdicts = [](const QString&, bool) {
        };
        TForm_a_propos about;
        TForm1 form(std::move(services), about);
        benchmode::BenchModeServices benchServices;
        benchServices.station = started.station.get();
        benchServices.beep = [] {
        };
        benchmode::BenchMode bench(form, std::move(benchServices));
        bench.Watch(watcher);
        if (!bench.Shift().SignedIn())
            bench.Enter(started.station->OperatorName());
        QSignalSpy finished(&bench, &benchmode::BenchMode::CheckFinished);
        QVERIFY(bench.SetOn(true));
        // Runs the event loop until CheckFinished is emitted, and fails after 60 seconds without
        // it.
        QVERIFY(finished.wait(60'000));
    }

    records::RecordStore& store = started.station->Records();
    // Rows may still be waiting to reach the server when the check finishes. This polls until none
    // is, for up to 30 seconds; reading sooner could find fewer than two.
    QTRY_COMPARE_WITH_TIMEOUT(store.Status().waiting, std::size_t{0}, 30'000);
    // What the server holds, read by a store of its own.
    const records::OpenedStore reader =
        records::OpenRecordStore(uri.toStdString(), folder.filePath(u"lecteur"_s).toStdString());
    QVERIFY(reader.store);
    const records::RecordQuery rows = reader.store->SerialNumber(first);
    QVERIFY2(rows.error.empty(), rows.error.c_str());
    // One row from the command and one from bench mode, both for the box plugged first.
    QCOMPARE(rows.records.size(), std::size_t{2});
    QStringList launches;
    for (const records::CheckRecord& row : rows.records) {
        QCOMPARE(QString::fromStdString(row.operatorName), u"Inès"_s);
        QCOMPARE(QString::fromStdString(row.version), app::ProgramVersion());
        QCOMPARE(row.options, std::string("--meters 1,2 --mode auto --frames 3"));
        QCOMPARE(row.verdict, std::string("CONFORME"));
        launches.append(QString::fromStdString(row.launch));
    }
    // Sorted so that the comparison does not depend on the order in which the query returns the
    // rows; "banc" sorts before "ligne de commande".
    launches.sort();
    QCOMPARE(launches, (QStringList{u"banc"_s, u"ligne de commande"_s}));
}

QTEST_MAIN(TestDoorsOnServer)
#include "tst_doors_on_server.moc"
