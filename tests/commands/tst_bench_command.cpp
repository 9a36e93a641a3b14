/*
 * Runs the bench commands from station start to exit status against simulated boxes. Each test
 * makes a bench, starts a station from a parsed command line in a temporary folder, and compares
 * the status, the lines written and the records in bilan.csv. A command holds the test's thread
 * until it ends, so whatever has to happen meanwhile, such as plugging a box or raising a signal,
 * is done by timers that fire in the event loop during the command.
 */
#include "app/station_start.h"
#include "commands/bench_command.h"
#include "records/record_file.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/station/station_rig.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(std::vector<SimulatedFault>)

namespace {

// The commands as the program runs them: on the station that the command
// line makes.
int RunAll(adapter::FtDriver& driver, const app::CommandLine& commandLine,
           const std::filesystem::path& folder, QTextStream& out, QTextStream& err) {
    // Kept in a local so that the started station lives until the command has returned.
    const app::StartedStation started = app::StartStation(commandLine, driver, folder);
    return commands::RunAllChecksCommand(*started.station, out, err);
}

int RunWait(adapter::FtDriver& driver, adapter::BoxWatcher& watcher,
            const app::CommandLine& commandLine, const std::filesystem::path& folder,
            QTextStream& out, QTextStream& err) {
    const app::StartedStation started = app::StartStation(commandLine, driver, folder);
    return commands::RunWaitChecksCommand(*started.station, watcher, out, err);
}

app::CommandLine BenchCommandLine(const QString& option) {
    // The list begins with the program name, as argv does. The profile is set after parsing and so
    // replaces what the parser left there.
    app::CommandLine commandLine =
        app::ParseCommandLine({u"qualven-tests"_s, u"--check"_s, option});
    commandLine.profileFile = stationrig::FastProfileFile();
    return commandLine;
}

QStringList RecordLines(const QTemporaryDir& folder) {
    QFile file(folder.path() + u"/enregistrements/bilan.csv"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Keeps the lines that hold "SIM0", the start of the simulated serials, so a heading and the
    // empty piece behind the last CR LF drop out. A missing file gives no lines either, which
    // allWithoutBox accepts.
    return QString::fromUtf8(file.readAll()).split(u"\r\n"_s).filter(u"SIM0"_s);
}

QStringList Lines(const QString& text) {
    // Skips the empty piece behind the final line break, so the size is the number of lines; the
    // timer in waitChecksEachBoxPlugged relies on it.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestBenchCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void all_data();
    void all();
    void allWithoutBox();
    void waitChecksEachBoxPlugged();
    void signalCancelsRunningChecks_data();
    void signalCancelsRunningChecks();
};

void TestBenchCommand::all_data() {
    QTest::addColumn<std::vector<SimulatedFault>>("boxes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("verdicts");
    QTest::newRow("ok, meter2-dead")
        << std::vector<SimulatedFault>{SimulatedFault::None, SimulatedFault::Meter2Dead} << 1
        << QStringList{u"SIM00001 : CONFORME"_s, u"SIM00002 : NON CONFORME"_s};
    QTest::newRow("ok, ok") << std::vector<SimulatedFault>{SimulatedFault::None,
                                                           SimulatedFault::None}
                            << 0 << QStringList{u"SIM00001 : CONFORME"_s, u"SIM00002 : CONFORME"_s};
    QTest::newRow("one same-address among three")
        << std::vector<SimulatedFault>{SimulatedFault::None, SimulatedFault::SameAddress,
                                       SimulatedFault::None}
        << 1
        << QStringList{u"SIM00001 : CONFORME"_s, u"SIM00002 : NON CONFORME"_s,
                       u"SIM00003 : CONFORME"_s};
}

// Every box present, side by side: one line and one record line per box,
// status 1 when one box fails.
void TestBenchCommand::all() {
    QFETCH(std::vector<SimulatedFault>, boxes);
    QFETCH(int, status);
    QFETCH(QStringList, verdicts);
    sim::SimulatedBench bench(checkrig::FastBox(SimulatedFault::None));
    for (const SimulatedFault fault : boxes)
        bench.Plug(fault);
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(RunAll(bench.Driver(), BenchCommandLine(u"--all"_s), folder.path().toStdString(),
                    outStream, errStream),
             status);
    QStringList lines = Lines(out);
    QCOMPARE(lines.size(), verdicts.size());
    // "SIM00002 (pts/5) : NON CONFORME : ..." as "SIM00002 : NON CONFORME",
    // in serial order.
    for (QString& line : lines)
        line = line.section(u' ', 0, 0) + u" : "_s + line.section(u" : "_s, 1, 1);
    // Boxes checked side by side may finish in any order. The serials are padded with zeros, so
    // sorting as text puts them in numeric order.
    lines.sort();
    QCOMPARE(lines, verdicts);
    QCOMPARE(RecordLines(folder).size(), verdicts.size());
    QVERIFY2(err.isEmpty(), qPrintable(err));
}

void TestBenchCommand::allWithoutBox() {
    // With nothing plugged the status is 2, apart from the 1 of a failing box.
    sim::SimulatedBench bench(checkrig::FastBox(SimulatedFault::None));
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(RunAll(bench.Driver(), BenchCommandLine(u"--all"_s), folder.path().toStdString(),
                    outStream, errStream),
             2);
    QVERIFY(out.startsWith(u"no box: "_s));
    QVERIFY(RecordLines(folder).isEmpty());
}

// Three boxes plugged in turn, each after the line of the one before: three
// lines, three record lines, then SIGTERM ends the bench with status 0.
void TestBenchCommand::waitChecksEachBoxPlugged() {
    sim::SimulatedBench bench(checkrig::FastBox(SimulatedFault::None));
    sim::SimulatedBoxWatcher watcher(bench);
    const std::vector<SimulatedFault> plugged = {SimulatedFault::None, SimulatedFault::Meter1Dead,
                                                 SimulatedFault::None};
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // The number of boxes plugged so far. While a box is checked there is one line fewer than
    // next, and nothing happens; once its line appears both are equal and the next box goes in. At
    // three lines no box is left, so the second branch stops the timer and raises SIGTERM once.
    std::size_t next = 0;
    // The operator: plugs a box when the bench shows the line of the last.
    QTimer operatorHand;
    operatorHand.setInterval(20);
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        const auto lines = static_cast<std::size_t>(Lines(out).size());
        if (lines == next && next < plugged.size()) {
            bench.Plug(plugged[next++]);
        } else if (lines == plugged.size()) {
            operatorHand.stop();
            std::raise(SIGTERM);
        }
    });
    operatorHand.start();
    // A hang guard only.
    QTimer::singleShot(120'000, this, [] { std::raise(SIGINT); });

    const int status = RunWait(bench.Driver(), watcher, BenchCommandLine(u"--wait"_s),
                               folder.path().toStdString(), outStream, errStream);
    // The guard's SIGINT would give 0 too, so it is the three lines below that show the bench got
    // through its boxes.
    QCOMPARE(status, 0);
    const QStringList lines = Lines(out);
    QCOMPARE(lines.size(), 3);
    // The colon in the ending matters: "NON CONFORME" ends with "CONFORME" but not with " :
    // CONFORME".
    QVERIFY(lines[0].startsWith(u"SIM00001 ("_s) && lines[0].endsWith(u" : CONFORME"_s));
    QVERIFY2(lines[1].startsWith(u"SIM00002 ("_s) &&
                 lines[1].contains(u" : NON CONFORME : Compteur 1"_s),
             qPrintable(lines[1]));
    QVERIFY(lines[2].startsWith(u"SIM00003 ("_s) && lines[2].endsWith(u" : CONFORME"_s));
    QCOMPARE(RecordLines(folder).size(), 3);
}

// With --all a signal breaks off the work, and the status is 128 plus its number: 130 for SIGINT
// (2), 143 for SIGTERM (15). With --wait a signal is the normal end, hence 0.
void TestBenchCommand::signalCancelsRunningChecks_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("reason");
    QTest::newRow("--all, SIGINT") << u"--all"_s << SIGINT << 130 << u"arrêté par SIGINT"_s;
    QTest::newRow("--all, SIGTERM") << u"--all"_s << SIGTERM << 143 << u"arrêté par SIGTERM"_s;
    QTest::newRow("--wait, SIGINT") << u"--wait"_s << SIGINT << 0 << u"arrêté par SIGINT"_s;
    QTest::newRow("--wait, SIGTERM") << u"--wait"_s << SIGTERM << 0 << u"arrêté par SIGTERM"_s;
}

// A signal while a box's meter 1 is read cancels its check, which is
// recorded, and ends the command.
void TestBenchCommand::signalCancelsRunningChecks() {
    QFETCH(QString, option);
    QFETCH(int, signalNumber);
    QFETCH(int, exitStatus);
    QFETCH(QString, reason);
    sim::SimulatedBench bench(checkrig::FastBox(SimulatedFault::None));
    // Plugged before the command starts, so the --wait rows also need a box that is already there
    // to be checked.
    bench.Plug(SimulatedFault::None);
    sim::SimulatedBoxWatcher watcher(bench);
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    app::CommandLine commandLine = BenchCommandLine(option);
    // More frames than a reading can give before the signal.
    commandLine.checkOptions.frames = 1000;
    commandLine.framesGiven = true;
    // The signal comes once meter 1's first frame is in its log.
    QTimer meter1Read;
    meter1Read.setInterval(5);
    // size() is 0 for a missing file as for an empty one, so the poll can start before the log
    // exists. A new QFileInfo at each tick avoids a cached size.
    connect(&meter1Read, &QTimer::timeout, this, [&] {
        if (QFileInfo(folder.path() + u"/enregistrements/TIC1HISTO.txt"_s).size() == 0)
            return;
        meter1Read.stop();
        std::raise(signalNumber);
    });
    meter1Read.start();
    // A hang guard only.
    QTimer hangGuard;
    hangGuard.setSingleShot(true);
    connect(&hangGuard, &QTimer::timeout, this, [] { std::raise(SIGINT); });
    hangGuard.start(120'000);

    const int status =
        option == u"--all"_s
            ? RunAll(bench.Driver(), commandLine, folder.path().toStdString(), outStream, errStream)
            : RunWait(bench.Driver(), watcher, commandLine, folder.path().toStdString(), outStream,
                      errStream);
    QCOMPARE(status, exitStatus);
    // Tells the sources of the signal apart: the guard raises SIGINT too and could give the
    // expected status, but it leaves this timer running.
    QVERIFY(!meter1Read.isActive());
    const QStringList lines = Lines(out);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(u"SIM00001 ("_s) && lines[0].endsWith(u" : annulé : "_s + reason),
             qPrintable(lines[0]));
    // The variable may bear the namespace's name, as lookup in front of :: passes over variables.
    const std::vector<records::CheckRecord> records =
        records::ReadRecordFile((folder.path() + u"/enregistrements/bilan.csv"_s).toStdString())
            .parsed.records;
    QCOMPARE(records.size(), std::size_t{1});
    QCOMPARE(records[0].verdict, std::string("annulé"));
    QCOMPARE(QString::fromStdString(records[0].reason), reason);
    // The reading of meter 1 was under way, so its own result is cancelled along with the verdict.
    QCOMPARE(records[0].meter1.result, std::string("annulé"));
}

QTEST_GUILESS_MAIN(TestBenchCommand)
#include "tst_bench_command.moc"
