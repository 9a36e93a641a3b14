/*
 * Drives the command-line check from end to end against a simulated box and compares exit status,
 * printed lines, stored records and saved settings with what is expected. Most tests build a box
 * with a chosen fault, hand its driver to RunCommand, then inspect the Outcome it returns. Each
 * run gets its own temporary program folder, so records never carry over from one run to another.
 * Learned meters live in the user settings instead, which the tests share: the settings directory
 * is redirected once at the start and emptied before each test row.
 */
#include "adapter/sim_driver.h"
#include "app/station_start.h"
#include "boxcheck/learned_meters.h"
#include "commands/check_command.h"
#include "records/record_csv.h"
#include "records/record_file.h"
#include "station/record_context.h"
#include "station/station_settings.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/station/station_rig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

// QTest::addColumn and QFETCH carry values through QVariant, so the column types that Qt does not
// know must be declared here, at global scope, ahead of their first use in a data function.
Q_DECLARE_METATYPE(SimulatedFault)
Q_DECLARE_METATYPE(boxcheck::LearnedMeters)
Q_DECLARE_METATYPE(std::string)

using checkrig::LastRouteMask;
using checkrig::LockFile;

namespace {

// Holds everything a test may look at once the run is over. It owns copies only, because the
// program folder it was read from is deleted when RunCommand returns.
struct Outcome {
    int status = -1;
    QStringList lines;
    QString errors;
    // Parsed back from bilan.csv, the spreadsheet copy, whereas the next list comes from the
    // database through the running station. Keeping both lets a test tell a late copy from a
    // record that was lost.
    std::vector<records::CheckRecord> records;
    // As the bench's database keeps them, and the measurements' copy.
    std::vector<records::CheckRecord> stored;
    // Raw bytes of mesures.csv, so that separators and line endings can be compared too. Stays
    // empty when the file cannot be opened.
    QByteArray measurementsCopy;
};

// whileRunning, when given, is called with the program folder just before
// the check starts.
Outcome RunCommand(adapter::FtDriver& driver, const QStringList& arguments,
                   const std::string& driverWarning = {},
                   const std::function<void(const QString&)>& whileRunning = {}) {
    // Goes through the real argument parser, so a test row also exercises the options it passes.
    // The first element stands in for the program name, and --check is always added, so callers
    // give only the remaining options.
    app::CommandLine commandLine =
        app::ParseCommandLine(QStringList{u"qualven-tests"_s, u"--check"_s} + arguments);
    // QVERIFY returns without a value and cannot be used in a function that returns an Outcome. A
    // command line that does not lead to a run is a mistake in the test itself, so it aborts the
    // whole program with the parser's text.
    if (commandLine.action != app::CommandLine::Action::Run)
        qFatal("%s", qPrintable(commandLine.text));
    // A test that passes --profil keeps its own profile; the others get the fast one.
    if (commandLine.profileFile.isEmpty())
        commandLine.profileFile = stationrig::FastProfileFile();
    // Declared before the started station, so it is destroyed after it: the station's files are
    // closed before their folder is removed.
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    Outcome outcome;
    // Must come before StartStation, so that an obstacle planted in the folder is already there
    // when the station first opens its files. Work meant to happen during the check has to be
    // scheduled from here, for instance with a timer.
    if (whileRunning)
        whileRunning(folder.path());
    const app::StartedStation started =
        app::StartStation(commandLine, driver, folder.path().toStdString());
    outcome.status = commands::RunCheckCommand(
        *started.station, {.json = commandLine.json, .learn = commandLine.learn}, outStream,
        errStream, driverWarning);
    // Blank lines are dropped, so the last element is the last line with text. The tests rely on
    // that to find the verdict.
    outcome.lines = out.split(u'\n', Qt::SkipEmptyParts);
    outcome.errors = err;
    outcome.records =
        records::ReadRecordFile((folder.path() + u"/enregistrements/bilan.csv"_s).toStdString())
            .parsed.records;
    // The station must still be alive here, as its own record store answers. The folder is new for
    // each run, so one check is expected to give one record.
    outcome.stored = started.station->Records().Recent(10).records;
    QFile copy(folder.path() + u"/enregistrements/mesures.csv"_s);
    if (copy.open(QIODevice::ReadOnly))
        outcome.measurementsCopy = copy.readAll();
    return outcome;
}

// Erases the whole settings store, not just the meters, so it must not run before initTestCase has
// redirected the settings directory. The sync writes the removal out before another QSettings
// object reads the store.
void ForgetLearnedMeters() {
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    settings->clear();
    settings->sync();
}

// The settings object is a temporary that dies at the end of the statement, and the QSettings
// destructor writes pending changes. The meters are therefore stored by the time a check opens the
// settings.
void KeepLearnedMeters(const boxcheck::LearnedMeters& meters) {
    boxcheck::SaveLearnedMeters(*station::OpenSettings(), meters);
}

// The addresses the simulated box's two meters report. The expected texts below spell out the same
// digits, so both have to change together.
constexpr char Meter1Address[] = "031328187235";
constexpr char Meter2Address[] = "041876097236";

} // namespace

// Qt Test runs each private slot as a test, except the reserved names: initTestCase runs once
// first, init before each data row, and a slot ending in _data fills the table for the test of the
// same name. A failed QVERIFY or QCOMPARE returns from the current function, so later lines may
// index what an earlier one has checked.
class TestCheckCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void verdictLastAndStatus_data();
    void verdictLastAndStatus();
    void json();
    void recordForAServerThatIsAway();
    void tightProfileMakesABoxMarginal();
    void recordThatCannotBeKept_data();
    void recordThatCannotBeKept();
    void noBox();
    void driverThatCouldNotLoad();
    void signalCancels_data();
    void signalCancels();
    void oneMeterModel_data();
    void oneMeterModel();
    void learnedMeters_data();
    void learnedMeters();
    void learning_data();
    void learning();
    void framesAskedForCanBeMet_data();
    void framesAskedForCanBeMet();

private:
    // The user's settings, away from the real ones.
    QTemporaryDir configHome_;
};

void TestCheckCommand::initTestCase() {
    QVERIFY(configHome_.isValid());
    // Has to be set before any settings are opened. A failure of the check above makes Qt Test
    // skip the tests, so none of them reaches ForgetLearnedMeters with the real settings still in
    // place.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
}

// Without this, meters kept by one row of learnedMeters or learning would turn on the identity
// check in the tests that follow, and change their verdicts.
void TestCheckCommand::init() {
    ForgetLearnedMeters();
}

void TestCheckCommand::verdictLastAndStatus_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("clean") << SimulatedFault::None << QStringList{} << 0 << u"CONFORME"_s;
    QTest::newRow("one meter") << SimulatedFault::None
                               << QStringList{u"--meters"_s, u"1"_s, u"--frames"_s, u"2"_s} << 0
                               << u"CONFORME"_s;
    QTest::newRow("same address")
        << SimulatedFault::SameAddress << QStringList{} << 1
        << u"NON CONFORME : Compteur 2 : même adresse 031328187235 que le compteur 1"_s;
    // Same verdict as the row above: with the switch not acting, the reading for meter 2 yields
    // meter 1's address again, 031328187235, just as if both meters had one address.
    QTest::newRow("no switch")
        << SimulatedFault::NoSwitch << QStringList{} << 1
        << u"NON CONFORME : Compteur 2 : même adresse 031328187235 que le compteur 1"_s;
    QTest::newRow("meter 1 dead") << SimulatedFault::Meter1Dead << QStringList{} << 1
                                  << u"NON CONFORME : Compteur 1 : aucun octet reçu en 1,5 s en "
                                     "Historique"_s;
}

void TestCheckCommand::verdictLastAndStatus() {
    QFETCH(SimulatedFault, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    sim::SimulatedBox box(checkrig::FastBox(fault));
    const Outcome outcome = RunCommand(box.Driver(), arguments);
    QCOMPARE(outcome.status, status);
    // The verdict must not stand alone: a run in text form also prints its steps, from the
    // detection line at the top down to the verdict.
    QVERIFY(outcome.lines.size() > 3);
    QCOMPARE(outcome.lines.constLast(), verdict);
    QVERIFY(outcome.lines.constFirst().startsWith(u"Détection : "_s));
    QVERIFY(outcome.errors.isEmpty());
}

// With --json the whole output must be one line that parses as an object, with no progress text
// around it. The meters are asked as 2,1 to show that the array follows the request and not the
// meter numbers.
void TestCheckCommand::json() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    const Outcome outcome = RunCommand(box.Driver(), {u"--json"_s, u"--meters"_s, u"2,1"_s});
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.lines.size(), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(outcome.lines[0].toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object[u"verdict"_s].toString(), u"CONFORME"_s);
    QCOMPARE(object[u"text"_s].toString(), u"CONFORME"_s);
    QCOMPARE(object[u"model"_s].toString(), u"2 compteurs"_s);
    QCOMPARE(object[u"serial"_s].toString(), u"SIM00001"_s);
    // False because init has emptied the settings: with no learned meters there is nothing to
    // compare the addresses with, and the verdict is still CONFORME.
    QCOMPARE(object[u"identity_checked"_s].toBool(), false);
    QCOMPARE(object[u"frames_not_logged"_s].toInt(), 0);
    QCOMPARE(object[u"port"_s].toString(), box.PortName());
    // The meters in the order asked.
    QCOMPARE(object[u"meters"_s][0][u"meter"_s].toInt(), 2);
    QCOMPARE(object[u"meters"_s][0][u"address"_s].toString(), u"041876097236"_s);
    // Index 1 is meter 1 here, since it was asked second.
    QCOMPARE(object[u"meters"_s][1][u"mode"_s].toString(), u"Historique"_s);
    QCOMPARE(object[u"silence_bytes"_s].toInt(), 0);
    QVERIFY(object[u"record_written"_s].toBool());
}

// The record waits on the bench for a server that cannot be reached: the
// check says where it is, never that the server has it.
void TestCheckCommand::recordForAServerThatIsAway() {
    // A host that begins with a slash is, for the PostgreSQL client, a directory holding a Unix
    // socket. This one does not exist, so the connection fails at once without touching the
    // network.
    const QString server = u"postgresql:///qualite?host=/nonexistent"_s;
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    const Outcome outcome = RunCommand(
        box.Driver(), {u"--meters"_s, u"1"_s, u"--frames"_s, u"1"_s, u"--records"_s, server});
    QCOMPARE(outcome.status, 0);
    // Guards the indexing below, which counts from the end: the last line is the verdict, the one
    // before it tells what is waiting, and the third from the end says where the record went.
    QVERIFY(outcome.lines.size() > 3);
    QCOMPARE(outcome.lines[outcome.lines.size() - 3],
             u"Bilan : ligne ajoutée à la file d'envoi vers base PostgreSQL "_s + server);
    // How many wait, and why.
    const QString waiting = outcome.lines[outcome.lines.size() - 2];
    // Only the start is compared, because the cause of the failure follows the last colon.
    QVERIFY2(waiting.startsWith(u"Bilan : 1 bilan en attente d'envoi ; Base des bilans "
                                "injoignable : "_s),
             qPrintable(waiting));
    QCOMPARE(outcome.lines.constLast(), u"CONFORME"_s);
}

// A profile whose limit the box just meets: CONFORME all the same, "limite"
// with the measurement named, and the JSON, the bench's database and the
// measurements' copy hold the same values, under the profile's name and hash.
void TestCheckCommand::tightProfileMakesABoxMarginal() {
    QTemporaryDir folder;
    const QString profile = folder.filePath(u"serre.toml"_s);
    {
        // The inner block closes both files before the check runs. Otherwise the added section
        // could still sit in the write buffer when the profile is read.
        QFile fast(stationrig::FastProfileFile());
        QFile tight(profile);
        QVERIFY(fast.open(QIODevice::ReadOnly) && tight.open(QIODevice::WriteOnly));
        // Each meter reads the three frames asked, exactly.
        tight.write(fast.readAll() + "[compteur.trames_lues]\nmax = 3\nmarge = 1\n");
    }
    // With max = 3 and marge = 1, the 3 frames read do not exceed the limit, so the box passes;
    // but the distance left is 3 - 3 = 0, less than 1, so the measurement is reported as "limite".
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    const Outcome outcome =
        RunCommand(box.Driver(), {u"--json"_s, u"--meters"_s, u"1"_s, u"--profil"_s, profile});
    QCOMPARE(outcome.status, 0);
    const QJsonObject json = QJsonDocument::fromJson(outcome.lines.constLast().toUtf8()).object();
    QCOMPARE(json[u"verdict"_s].toString(), u"CONFORME"_s);
    QCOMPARE(json[u"profile"_s].toString(), u"serre.toml"_s);
    QCOMPARE(json[u"profile_hash"_s].toString().size(), 64);
    QCOMPARE(json[u"marginal"_s].toArray().size(), 1);
    QCOMPARE(json[u"marginal"_s][0].toString(), u"Compteur 1, trames lues 3 trames (max 3)"_s);

    QCOMPARE(outcome.stored.size(), std::size_t{1});
    const records::CheckRecord& stored = outcome.stored[0];
    QCOMPARE(QString::fromStdString(stored.profile), u"serre.toml"_s);
    QCOMPARE(QString::fromStdString(stored.profileHash), json[u"profile_hash"_s].toString());
    QCOMPARE(QString::fromStdString(stored.reason),
             u"limite : Compteur 1, trames lues 3 trames (max 3)"_s);
    // Every measurement of the JSON, with its value and outcome, in the
    // database and in its copy.
    int measured = 0;
    for (const QJsonValueRef step : json[u"steps"_s].toArray()) {
        for (const QJsonValueRef measurement : step[u"measurements"_s].toArray()) {
            ++measured;
            // Looked up by step and name together, as the same measurement name may appear under
            // more than one step. The order of the two lists does not matter.
            const auto kept = std::find_if(
                stored.measurements.begin(), stored.measurements.end(),
                [&](const records::MeasurementRecord& record) {
                    return QString::fromStdString(record.step) == step[u"name"_s].toString() &&
                           QString::fromStdString(record.name) == measurement[u"name"_s].toString();
                });
            QVERIFY(kept != stored.measurements.end());
            QCOMPARE(kept->value, measurement[u"value"_s].toDouble());
            QCOMPARE(QString::fromStdString(kept->outcome), measurement[u"outcome"_s].toString());
            // The separators around the fields make the search match whole fields: a value of 3
            // looks for ";3;" and is not satisfied by 30. The number is formatted by the same
            // function as the records use, so the text can be compared byte for byte.
            const QByteArray line =
                QByteArray::fromStdString(";" + kept->step + ";" + kept->name + ";" +
                                          records::MeasurementNumberText(kept->value) + ";");
            QVERIFY2(outcome.measurementsCopy.contains(line), line.constData());
        }
    }
    // The loop shows that each measurement of the JSON was stored; equal counts then rule out
    // extra ones in the database.
    QCOMPARE(std::size_t(measured), stored.measurements.size());
    // One complete row end, spelled out by hand rather than built: value 3, unit, an empty field,
    // the maximum 3, the outcome, then a CRLF line ending.
    QVERIFY(outcome.measurementsCopy.contains(";Compteur 1;trames_lues;3;trames;;3;limite\r\n"));
}

// A check passes only with its record durable in the bench's database; the
// spreadsheet's copy may be late, and the check says so.
void TestCheckCommand::recordThatCannotBeKept_data() {
    QTest::addColumn<QString>("obstacle"); // "folder" or "fifo"
    QTest::addColumn<QString>("name");     // in the log folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("recordLine"); // the start of the record step's line
    QTest::newRow("database a folder")
        << u"folder"_s << u"bilan.sqlite"_s << 1 << u"NON CONFORME : bilan non enregistré"_s
        << u"Bilan non enregistré dans la base du banc "_s;
    QTest::newRow("database a FIFO")
        << u"fifo"_s << u"bilan.sqlite"_s << 1 << u"NON CONFORME : bilan non enregistré"_s
        << u"Bilan non enregistré dans la base du banc "_s;
    // The contrast with the rows above: when only the copy is blocked, the record is already in
    // the database, so the status stays 0 and the verdict CONFORME.
    QTest::newRow("spreadsheet copy a folder")
        << u"folder"_s << u"bilan.csv"_s << 0 << u"CONFORME"_s
        << u"Bilan : ligne ajoutée à la base du banc "_s;
}

void TestCheckCommand::recordThatCannotBeKept() {
    QFETCH(QString, obstacle);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    QFETCH(QString, recordLine);
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    const Outcome outcome =
        RunCommand(box.Driver(), {u"--meters"_s, u"1"_s, u"--frames"_s, u"1"_s}, {},
                   [&](const QString& folder) {
                       const QString path = folder + u"/enregistrements/"_s + name;
                       // Inside the lambda a failed check leaves only the lambda. The test is
                       // marked as failed, yet the command still runs afterwards.
                       QVERIFY(QDir().mkpath(folder + u"/enregistrements"_s));
                       // Opening a FIFO can block until something opens its other end, so this row
                       // also shows that the check comes to an end instead of hanging on its
                       // database.
                       if (obstacle == u"fifo"_s)
                           QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                       else
                           QVERIFY(QDir().mkpath(path));
                   });
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.lines.constLast(), verdict);
    // The filter keeps the lines that contain the text anywhere; exactly one may, so the outcome
    // of the record step is told once.
    const QStringList recordLines = outcome.lines.filter(recordLine);
    QCOMPARE(recordLines.size(), 1);
    if (status == 0)
        QVERIFY2(recordLines[0].contains(u"en retard de 1 bilan"_s), qPrintable(recordLines[0]));
}

void TestCheckCommand::noBox() {
    adapter::SimDriver nothingAttached;
    const Outcome outcome = RunCommand(nothingAttached, {});
    // Status 2 means that no test could be made, as opposed to 1 for a box that was tested and
    // failed.
    QCOMPARE(outcome.status, 2);
    QCOMPARE(outcome.lines.constLast(),
             u"aucune interface : pas d'Interface USB -> Compteur de détectée ! Pas d'interface "
             "trouvée !"_s);
    // With nothing attached the listing itself finds nothing, silently.
    QVERIFY(outcome.errors.isEmpty());
    // No box, nothing to trace.
    QVERIFY(outcome.records.empty());
}

// The chip maker's library missing: the check says why it sees no box, as
// the window does.
void TestCheckCommand::driverThatCouldNotLoad() {
    // The path does not exist, so loading fails on any machine, whether or not the real library is
    // installed.
    const std::unique_ptr<app::DriverChoice> driver = app::MakeDriver(
        false, app::ChipDriver::Vendor, "/nonexistent/libftd2xx.so", SimulatedFault::None);
    const std::string warning = driver->StartWarning();
    QVERIFY(!warning.empty());
    // The driver does not print its warning itself: the caller hands it to the command, which must
    // write it to the error stream. The verdict remains the ordinary "no interface" one.
    const Outcome outcome = RunCommand(driver->Driver(), {}, warning);
    QCOMPARE(outcome.status, 2);
    QVERIFY2(outcome.errors.contains(QString::fromStdString(warning)), qPrintable(outcome.errors));
    QVERIFY(outcome.lines.constLast().startsWith(u"aucune interface : "_s));
}

void TestCheckCommand::signalCancels_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("reason");
    // The statuses follow the shell convention of 128 plus the signal number: 128 + 2 = 130 for
    // SIGINT, 128 + 15 = 143 for SIGTERM, 128 + 1 = 129 for SIGHUP.
    QTest::newRow("SIGINT") << SIGINT << 130 << u"arrêté par SIGINT"_s;
    QTest::newRow("SIGTERM") << SIGTERM << 143 << u"arrêté par SIGTERM"_s;
    QTest::newRow("SIGHUP") << SIGHUP << 129 << u"arrêté par SIGHUP"_s;
}

// A stop asked by a signal while meter 1 is read releases what the check
// took and records it.
void TestCheckCommand::signalCancels() {
    QFETCH(int, signalNumber);
    QFETCH(int, exitStatus);
    QFETCH(QString, reason);
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    bool lockWhileReading = false;
    // The signal comes once meter 1's first frame is in its log; more frames
    // are asked for than a reading can give before it.
    QTimer meter1Read;
    meter1Read.setInterval(5);
    const Outcome outcome =
        RunCommand(box.Driver(), {u"--frames"_s, u"1000"_s}, {}, [&](const QString& programFolder) {
            // The timer fires from the event loop that runs during the check. The folder name is
            // captured by value because the parameter refers to a temporary string that is gone
            // once the callback returns; the rest is captured by reference and outlives the run.
            QObject::connect(&meter1Read, &QTimer::timeout, &meter1Read, [&, programFolder] {
                // QFileInfo gives size 0 for a missing file as well, so the timer keeps polling
                // until the log exists and has content.
                if (QFileInfo(programFolder + u"/enregistrements/TIC1HISTO.txt"_s).size() == 0)
                    return;
                // Stopped first, so that a later tick cannot raise the signal a second time while
                // the check is winding down.
                meter1Read.stop();
                // Sampled before the signal is raised, since the cancelled check is expected to
                // remove the lock.
                lockWhileReading = QFile::exists(LockFile(box.PortName()));
                std::raise(signalNumber);
            });
            meter1Read.start();
        });
    QCOMPARE(outcome.status, exitStatus);
    QCOMPARE(outcome.lines.constLast(), u"annulé : "_s + reason);
    // The release has two parts: the route is switched back to 0 and no device handle stays open.
    QCOMPARE(LastRouteMask(box.Driver()), 0);
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
    // The lock can only be demanded where this user may write to /var/lock. Its absence after the
    // run is checked everywhere.
    if (QFile::exists(u"/var/lock"_s) && QFileInfo(u"/var/lock"_s).isWritable())
        QVERIFY(lockWhileReading);
    QVERIFY(!QFile::exists(LockFile(box.PortName())));
    QCOMPARE(outcome.records.size(), std::size_t{1});
    QCOMPARE(outcome.records[0].verdict, std::string("annulé"));
    QCOMPARE(QString::fromStdString(outcome.records[0].reason), reason);
    // Meter 1 was being read when the signal came, so it is marked as cancelled; meter 2 had not
    // been started and counts as not tested.
    QCOMPARE(outcome.records[0].meter1.result, std::string("annulé"));
    QCOMPARE(outcome.records[0].meter2.result, std::string("non testé"));
}

void TestCheckCommand::oneMeterModel_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("both asked") << QStringList{} << 0 << u"CONFORME"_s;
    QTest::newRow("meter 1 asked") << QStringList{u"--meters"_s, u"1"_s} << 0 << u"CONFORME"_s;
    // Asking for meter 2 alone leaves nothing to test, hence status 2. With both asked, as in the
    // first row, the missing meter is left out and the box can still pass.
    QTest::newRow("meter 2 asked")
        << QStringList{u"--meters"_s, u"2"_s} << 2
        << u"test impossible : le modèle 1 compteur n'a pas de compteur 2"_s;
}

// The one-meter box has no meter 2: it is tested for meter 1 only.
void TestCheckCommand::oneMeterModel() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    sim::SimulatedBoxOptions options = checkrig::FastBox(SimulatedFault::None);
    options.boxDescription = sim::OneMeterBoxDescription;
    sim::SimulatedBox box(options);
    const Outcome outcome = RunCommand(box.Driver(), arguments);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.lines.constLast(), verdict);
    // The longer model line, which says that meter 2 was left out, is expected only when no meters
    // were named. With --meters 1 nothing asked for was dropped, so the short line is enough.
    QVERIFY(outcome.lines.contains(status == 0 && arguments.isEmpty()
                                       ? u"Modèle : 1 compteur, compteur 2 non testé"_s
                                       : u"Modèle : 1 compteur"_s));
    // The refusal with status 2 leaves a record too, unlike a run with no box attached: here a box
    // was found and its model is known.
    QCOMPARE(outcome.records.size(), std::size_t{1});
    QCOMPARE(outcome.records[0].model, std::string("1 compteur"));
    QCOMPARE(outcome.records[0].meter2.result, std::string("non testé"));
    QCOMPARE(outcome.records[0].meter2.address, std::string());
    if (status == 0)
        QCOMPARE(outcome.records[0].meter1.result, std::string("CONFORME"));
}

void TestCheckCommand::learnedMeters_data() {
    QTest::addColumn<bool>("learned");
    QTest::addColumn<boxcheck::LearnedMeters>("meters");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<std::string>("identity");
    // These match what the simulated box reports: meter 1 in Historique and meter 2 in Standard.
    // The rows below build right and wrong benches by rearranging the two.
    const boxcheck::LearnedMeter meter1{QString::fromLatin1(Meter1Address), tic::Mode::Historique};
    const boxcheck::LearnedMeter meter2{QString::fromLatin1(Meter2Address), tic::Mode::Standard};
    QTest::newRow("none learned") << false << boxcheck::LearnedMeters{} << 0 << u"CONFORME"_s
                                  << std::string("non vérifiée");
    QTest::newRow("the bench's meters") << true << boxcheck::LearnedMeters{meter1, meter2} << 0
                                        << u"CONFORME"_s << std::string("vérifiée, conforme");
    QTest::newRow("swapped") << true << boxcheck::LearnedMeters{meter2, meter1} << 1
                             << u"NON CONFORME : Compteur 1 : compteurs inversés, adresse "
                                "031328187235 en Historique comme le compteur 2 du banc"_s
                             << std::string("vérifiée, non conforme");
    // The addresses are in place but the modes are exchanged. Meter 1 answers in Historique, the
    // mode learned for meter 2, and that alone gives the same verdict as a full swap.
    QTest::newRow("swapped modes only")
        << true
        << boxcheck::LearnedMeters{{meter1.address, tic::Mode::Standard},
                                   {meter2.address, tic::Mode::Historique}}
        << 1
        << u"NON CONFORME : Compteur 1 : compteurs inversés, adresse 031328187235 en Historique "
           "comme le compteur 2 du banc"_s
        << std::string("vérifiée, non conforme");
    QTest::newRow("another meter 2")
        << true << boxcheck::LearnedMeters{meter1, {u"099999999999"_s, meter2.mode}} << 1
        << u"NON CONFORME : Compteur 2 : adresse 041876097236, le compteur 2 du banc a l'adresse "
           "099999999999"_s
        << std::string("vérifiée, non conforme");
}

void TestCheckCommand::learnedMeters() {
    QFETCH(bool, learned);
    QFETCH(boxcheck::LearnedMeters, meters);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    QFETCH(std::string, identity);
    // Has to precede RunCommand, so that the check finds the meters in the settings. For the row
    // that learns nothing, init has already left the store empty.
    if (learned)
        KeepLearnedMeters(meters);
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    const Outcome outcome = RunCommand(box.Driver(), {});
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.lines.constLast(), verdict);
    QCOMPARE(outcome.records.size(), std::size_t{1});
    // The record tells apart a box that passed with its meters verified from one that passed
    // without verification: both have status 0, but the first row gives "non vérifiée" and the
    // second "vérifiée, conforme".
    QCOMPARE(outcome.records[0].meterIdentity, identity);
    if (!learned)
        QVERIFY(outcome.lines.contains(
            u"Compteurs du banc non appris : identité des compteurs non vérifiée"_s));
}

void TestCheckCommand::learning_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("kept");
    QTest::newRow("good box") << SimulatedFault::None << 0
                              << u"Compteurs du banc appris : compteur 1 031328187235 "
                                 "(Historique), compteur 2 041876097236 (Standard)"_s
                              << true;
    QTest::newRow("faulty box") << SimulatedFault::Meter2Dead << 1
                                << u"Compteurs du banc non appris : la boîte n'est pas conforme"_s
                                << false;
}

// The bench learns its meters from a box known to be good, and only then.
void TestCheckCommand::learning() {
    QFETCH(SimulatedFault, fault);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(bool, kept);
    sim::SimulatedBox box(checkrig::FastBox(fault));
    const Outcome outcome = RunCommand(box.Driver(), {u"--learn"_s});
    QVERIFY2(outcome.lines.contains(said), qPrintable(outcome.lines.join(u'\n')));
    QCOMPARE(outcome.status, status);
    // Read back through a newly opened settings object, so this sees what was stored and not what
    // the command holds in memory. As init emptied the store, a value here can only come from this
    // run.
    const std::optional<boxcheck::LearnedMeters> meters =
        boxcheck::LoadLearnedMeters(*station::OpenSettings());
    QCOMPARE(meters.has_value(), kept);
    if (kept) {
        QCOMPARE(meters->meter1.address, QString::fromLatin1(Meter1Address));
        QCOMPARE(meters->meter2.mode, tic::Mode::Standard);
    }
}

void TestCheckCommand::framesAskedForCanBeMet_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("Standard, 6 frames")
        << QStringList{u"--meters"_s, u"2"_s, u"--mode"_s, u"standard"_s, u"--frames"_s, u"6"_s};
    QTest::newRow("Historique, 10 frames")
        << QStringList{u"--meters"_s, u"1"_s, u"--mode"_s, u"historique"_s, u"--frames"_s, u"10"_s};
}

// At the meters' own pace, with the program's own limits: a healthy box
// passes whatever frames are asked for.
void TestCheckCommand::framesAskedForCanBeMet() {
    // Does not use RunCommand, which would put in the fast profile when none is named. Here the
    // profile stays unset and the pacing factor goes back to 1, so the rows take as long as real
    // frames do.
    QFETCH(QStringList, arguments);
    sim::SimulatedBoxOptions options = checkrig::FastBox(SimulatedFault::None);
    options.pacingFactor = 1;
    sim::SimulatedBox box(options);
    app::CommandLine commandLine =
        app::ParseCommandLine(QStringList{u"qualven-tests"_s, u"--check"_s} + arguments);
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const app::StartedStation started =
        app::StartStation(commandLine, box.Driver(), folder.path().toStdString());
    const int status = commands::RunCheckCommand(*started.station, {}, outStream, errStream);
    // On failure the whole output is shown, since the status alone would not tell which step ran
    // out of time.
    QVERIFY2(status == 0, qPrintable(out));
}

// The guiless variant creates a QCoreApplication, which gives timers and an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_check_command.moc"
