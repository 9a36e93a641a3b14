// One box through every door of the station: the window's "Test
// automatique", --check, --check --all, --check --wait and bench mode. Each
// door asks the one station for its check, so each must record the same
// thing of the same box; only the id, the time, the duration and the launch
// may differ.
#include "benchmode/bench_mode.h"
#include "boxcheck/learned_meters.h"
#include "commands/bench_command.h"
#include "commands/check_command.h"
#include "frames/frame_log.h"
#include "records/record_file.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "station/station.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/station/station_rig.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

namespace {

constexpr char Operator[] = "Opératrice d'essai";

// The same check, whatever the door, once the door's own words are left out.
records::CheckRecord WithoutDoor(records::CheckRecord record) {
    record.id.clear();
    record.time.clear();
    record.durationSeconds = 0;
    record.launch.clear();
    // The same box through five doors is five tries of it, the third failed
    // one and those after it to be put in quarantine: each door counts
    // them, compared below.
    record.attempt = 0;
    record.quarantine.clear();
    return record;
}

// A station with its settings and record in a temporary folder, on one
// simulated box, and the window it is shown in.
struct Doors {
    // operatorName as given on the command line; empty for none.
    Doors(SimulatedFault fault, bool learned, const QString& operatorName)
        : boxes(checkrig::FastBox(SimulatedFault::None))
        , watcher(boxes) {
        station::StationSetup setup = stationrig::FastStation(boxes.Driver(), folder);
        setup.operatorName = operatorName;
        setup.version = u"9.9"_s;
        station = std::make_unique<station::Station>(std::move(setup));
        if (learned) {
            boxcheck::SaveLearnedMeters(station->Settings(),
                                        {{u"031328187235"_s, tic::Mode::Historique},
                                         {u"041876097236"_s, tic::Mode::Standard}});
        }
        serialNumber = boxes.Plug(fault);

        TForm1Services services;
        services.driver = &boxes.Driver();
        services.adapterErrors = [this](const std::string& text) {
            errors.append(QString::fromStdString(text));
        };
        services.applicationErrors = [this](const QString& text) {
            errors.append(text);
        };
        services.checkVerdicts = [this](const QString&, bool) {
            ++windowVerdicts;
        };
        services.logFolderParent = folder.path().toStdString();
        services.station = station.get();
        services.askOperator = [this](const QString&) {
            return answer;
        };
        form = std::make_unique<TForm1>(std::move(services), about);
        form->show();
    }

    std::vector<records::CheckRecord> Records() const {
        return records::ReadRecordFile(std::filesystem::path(folder.path().toStdString()) /
                                       frames::FrameLog::FolderName / records::RecordFileName)
            .parsed.records;
    }

    void ThroughTheWindow() {
        const int before = windowVerdicts;
        form->findChild<QAction*>(u"Testautomatique1"_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(windowVerdicts > before, 60'000);
    }

    void ThroughCheck() {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        commands::RunCheckCommand(*station, {}, outStream, errStream);
    }

    void ThroughAll() {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        commands::RunAllChecksCommand(*station, outStream, errStream);
    }

    void ThroughWait() {
        QString out;
        QTextStream outStream(&out);
        QTextStream errStream(&waitErrors);
        // A watcher of its own, as the run of --wait has.
        sim::SimulatedBoxWatcher ownWatcher(boxes);
        // Stopped as an operator stops it, once the box's line is out.
        QTimer operatorHand;
        operatorHand.setInterval(20);
        QObject::connect(&operatorHand, &QTimer::timeout, &operatorHand, [&] {
            if (!out.isEmpty()) {
                operatorHand.stop();
                std::raise(SIGTERM);
            }
        });
        operatorHand.start();
        commands::RunWaitChecksCommand(*station, ownWatcher, outStream, errStream);
    }

    void ThroughBenchMode() {
        benchmode::BenchModeServices services;
        services.station = station.get();
        services.beep = [] {
        };
        benchmode::BenchMode bench(*form, std::move(services));
        bench.Watch(watcher);
        // The shift's operator signs in, as the one of the settings, unless
        // the command line named one.
        if (!bench.Shift().SignedIn())
            bench.Enter(station->OperatorName());
        QSignalSpy finished(&bench, &benchmode::BenchMode::CheckFinished);
        QVERIFY(bench.SetOn(true));
        QVERIFY(finished.wait(60'000));
    }

    QTemporaryDir folder;
    sim::SimulatedBench boxes;
    sim::SimulatedBoxWatcher watcher;
    std::unique_ptr<station::Station> station;
    std::string serialNumber;
    QStringList errors;
    QString waitErrors;
    int windowVerdicts = 0;
    // What the operator types in the window's dialog.
    std::optional<QString> answer;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
};

} // namespace

class TestEveryDoor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameRecordFromEveryDoor_data();
    void sameRecordFromEveryDoor();
    void operatorSetInTheWindow();
};

void TestEveryDoor::sameRecordFromEveryDoor_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<bool>("learned");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("reason");
    QTest::newRow("good box, meters learned")
        << SimulatedFault::None << true << u"CONFORME"_s << u"vérifiée, conforme"_s << QString();
    QTest::newRow("swapped meters, meters learned")
        << SimulatedFault::Swapped << true << u"NON CONFORME"_s << u"vérifiée, non conforme"_s
        << u"compteurs inversés"_s;
    QTest::newRow("good box, meters not learned")
        << SimulatedFault::None << false << u"CONFORME"_s << u"non vérifiée"_s << QString();
    QTest::newRow("dead meter 2, meters learned")
        << SimulatedFault::Meter2Dead << true << u"NON CONFORME"_s << u"non vérifiée"_s
        << u"Compteur 2 : aucun octet"_s;
}

void TestEveryDoor::sameRecordFromEveryDoor() {
    QFETCH(SimulatedFault, fault);
    QFETCH(bool, learned);
    QFETCH(QString, verdict);
    QFETCH(QString, identity);
    QFETCH(QString, reason);
    Doors doors(fault, learned, QString::fromUtf8(Operator));
    QVERIFY(QTest::qWaitForWindowActive(doors.form.get()));

    doors.ThroughTheWindow();
    doors.ThroughCheck();
    doors.ThroughAll();
    doors.ThroughWait();
    doors.ThroughBenchMode();

    const std::vector<records::CheckRecord> records = doors.Records();
    QCOMPARE(records.size(), std::size_t{5});
    const QStringList launches{u"fenêtre"_s, u"ligne de commande"_s, u"ligne de commande"_s,
                               u"ligne de commande"_s, u"banc"_s};
    for (std::size_t door = 0; door < records.size(); ++door) {
        const records::CheckRecord& record = records[door];
        QCOMPARE(QString::fromStdString(record.launch), launches[static_cast<int>(door)]);
        QCOMPARE(WithoutDoor(record), WithoutDoor(records[0]));
        QCOMPARE(record.attempt, static_cast<int>(door) + 1);
        const bool quarantined = verdict == u"NON CONFORME"_s && door >= 2;
        QCOMPARE(record.quarantine, std::string(quarantined ? records::QuarantineText : ""));
    }
    const records::CheckRecord& first = records[0];
    QCOMPARE(first.serialNumber, doors.serialNumber);
    QCOMPARE(QString::fromStdString(first.operatorName), QString::fromUtf8(Operator));
    QCOMPARE(first.version, std::string("9.9"));
    QCOMPARE(first.options, std::string("--meters 1,2 --mode auto --frames 3"));
    QCOMPARE(QString::fromStdString(first.verdict), verdict);
    QCOMPARE(QString::fromStdString(first.meterIdentity), identity);
    QVERIFY2(QString::fromStdString(first.reason).contains(reason), first.reason.c_str());
    QVERIFY2(doors.errors.isEmpty(), qPrintable(doors.errors.join(u'\n')));
}

// The operator set from the window's menu is the one every door's record
// names; one given on the command line holds for the run.
void TestEveryDoor::operatorSetInTheWindow() {
    Doors doors(SimulatedFault::None, false, {});
    auto* command = doors.form->findChild<QAction*>(u"Operateur1"_s);
    QVERIFY(command != nullptr);
    QVERIFY(command->isEnabled());
    // A line break would split the record's line.
    doors.answer = u"Jeanne\nDupont\u0007 "_s;
    command->trigger();
    QCOMPARE(command->text(), u"Opérateur : Jeanne Dupont"_s);
    doors.answer.reset();
    command->trigger();
    QCOMPARE(doors.station->OperatorName(), u"Jeanne Dupont"_s);

    doors.ThroughCheck();
    doors.ThroughBenchMode();
    const std::vector<records::CheckRecord> records = doors.Records();
    QCOMPARE(records.size(), std::size_t{2});
    for (const records::CheckRecord& record : records)
        QCOMPARE(QString::fromStdString(record.operatorName), u"Jeanne Dupont"_s);

    Doors given(SimulatedFault::None, false, u"Paul"_s);
    QVERIFY(!given.form->findChild<QAction*>(u"Operateur1"_s)->isEnabled());
    QCOMPARE(given.form->findChild<QAction*>(u"Operateur1"_s)->text(), u"Opérateur : Paul"_s);
}

QTEST_MAIN(TestEveryDoor)
#include "tst_every_door.moc"
