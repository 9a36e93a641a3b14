// Bench mode of the real window, offscreen, on simulated boxes: the checks
// start as boxes are plugged, the panels, counters and table follow the
// record, and the window is unchanged when the mode is off.
#include "benchmode/bench_mode.h"
#include "frames/frame_log.h"
#include "records/record_file.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/station/station_rig.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <array>

using namespace Qt::StringLiterals;
using benchmode::PanelState;
using sim::SimulatedFault;

namespace {

constexpr char OperatorName[] = "Camille Martin";

// The counters shown: tested, good, failed, cancelled.
using Tally = std::array<int, 4>;

// The real window with bench mode attached, on simulated boxes that the
// test plugs and unplugs; settings and the record in a temporary folder.
struct Bench {
    // profile: the station's, whose production keys bench mode follows.
    explicit Bench(station::StationProfile profile = station::DefaultStationProfile(),
                   bool signedIn = true)
        : boxes(checkrig::FastBox(SimulatedFault::None))
        , watcher(boxes)
        , station(Setup(std::move(profile))) {
        TForm1Services services;
        services.driver = &boxes.Driver();
        services.adapterErrors = [this](const std::string& text) {
            errors.append(QString::fromStdString(text));
        };
        services.applicationErrors = [this](const QString& text) {
            errors.append(text);
        };
        services.checkVerdicts = [](const QString&, bool) {
        };
        services.logFolderParent = folder.path().toStdString();
        services.station = &station;
        form = std::make_unique<TForm1>(std::move(services), about);
        form->show();
        form->activateWindow();
        mode = MakeMode(signedIn);
    }

    station::StationSetup Setup(station::StationProfile profile) {
        station::StationSetup setup = stationrig::FastStation(boxes.Driver(), folder);
        setup.checkOptions.label = profile.label;
        setup.checkOptions.failuresBeforeQuarantine = profile.failuresBeforeQuarantine;
        setup.profile.profile = std::move(profile);
        // A day at the bench ends at midnight whenever the test runs.
        setup.now = [this] {
            return now;
        };
        return setup;
    }

    // signedIn: the operator signs in at once, as at the start of a shift.
    std::unique_ptr<benchmode::BenchMode> MakeMode(bool signedIn = true) {
        benchmode::BenchModeServices services;
        services.station = &station;
        services.beep = [this] {
            ++beeps;
        };
        services.printLabel = [this](const labels::LabelContent& content,
                                     const std::string& queue) {
            printed.emplace_back(content, queue);
            return printerAnswer;
        };
        auto made = std::make_unique<benchmode::BenchMode>(*form, std::move(services));
        made->Watch(watcher);
        if (signedIn)
            made->Enter(QString::fromUtf8(OperatorName));
        return made;
    }

    adapter::BoxIdentity Identity(const std::string& serialNumber) const {
        for (const adapter::BoxIdentity& box : watcher.Present()) {
            if (box.serialNumber == serialNumber)
                return box;
        }
        return {};
    }

    // Waits for the verdicts of count checks; false when they did not come.
    bool Verdicts(QSignalSpy& finished, int count) {
        while (finished.count() < count) {
            if (!finished.wait(60'000))
                return false;
        }
        return true;
    }

    // Plugs a box with that fault and waits for its verdict; its serial
    // number, empty when no verdict came.
    std::string CheckNewBox(SimulatedFault fault) {
        QSignalSpy finished(mode.get(), &benchmode::BenchMode::CheckFinished);
        const std::string serialNumber = boxes.Plug(fault);
        return Verdicts(finished, 1) ? serialNumber : std::string();
    }

    benchmode::BenchPanel* Panel(const std::string& serialNumber) const {
        for (benchmode::BenchPanel* panel : mode->Station().Panels()) {
            if (panel->SerialNumber() == QString::fromStdString(serialNumber))
                return panel;
        }
        return nullptr;
    }

    static QString Label(const QWidget* parent, const QString& name) {
        const auto* label = parent->findChild<QLabel*>(name);
        return label != nullptr && label->isVisibleTo(parent->window()) ? label->text() : QString();
    }

    records::ParsedRecords Record() const {
        return records::ReadRecordFile(std::filesystem::path(folder.path().toStdString()) /
                                       frames::FrameLog::FolderName / records::RecordFileName)
            .parsed;
    }

    QTableWidget* History() const { return mode->Station().findChild<QTableWidget*>(u"history"_s); }
    QStringList HistoryColumn(int column) const {
        QStringList cells;
        for (int row = 0; row < History()->rowCount(); ++row)
            cells.append(History()->item(row, column)->text());
        return cells;
    }

    QTemporaryDir folder;
    sim::SimulatedBench boxes;
    sim::SimulatedBoxWatcher watcher;
    station::Station station;
    // The bench's clock, moved on by the tests.
    QDateTime now{QDate(2026, 3, 9), QTime(10, 0)};
    QStringList errors;
    int beeps = 0;
    // The labels sent to the printer, and what it answers.
    std::vector<std::pair<labels::LabelContent, std::string>> printed;
    std::string printerAnswer;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<benchmode::BenchMode> mode;
};

Tally Counts(const Bench& bench) {
    const station::DayCounters counters = bench.mode->Station().Counters();
    return {counters.tested, counters.good, counters.failed, counters.cancelled};
}

} // namespace

class TestBenchMode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offLeavesTheWindowAsItIs();
    void onAndOffGiveTheControlsBack();
    void goneWhileOnGivesTheControlsBack();
    void remembered();
    void refusedWhileReading();
    void aDayAtTheBench();
    void unplugDuringCheckCancels();
    void offDuringCheckCancels();
    void plugIgnoredWhileOff();
    void boxesThereWhenTurnedOnAreChecked();
    void aNewDayStartsAtMidnight();
    void signInBeforeTheFirstBox();
    void labelsGoToTheirBox();
    void redVerdictStaysUntilConfirmed();
    void benchProvenByAReferenceBox();
    void failedReferenceBlamesTheBench();
    void quarantineAfterRepeatedFailures();
    void labelPrintedForAGoodBox();
    void firstPassYieldMatchesTheDocumentedQuery();
};

void TestBenchMode::offLeavesTheWindowAsItIs() {
    Bench bench;
    QVERIFY(!bench.mode->On());
    QVERIFY(!bench.mode->Remembered());
    QCOMPARE(bench.form->centralWidget()->objectName(), u"centralwidget"_s);
    QCOMPARE(bench.form->centralWidget()->size(), QSize(601, 550));
    // The one addition: the command, last, checkable, unchecked.
    const QList<QAction*> items = bench.form->menuBar()->actions();
    QCOMPARE(items.size(), 7);
    QCOMPARE(items.last(), bench.mode->Command());
    QCOMPARE(items.last()->text(), u"Mode banc"_s);
    QVERIFY(items.last()->isCheckable());
    QVERIFY(!items.last()->isChecked());
}

void TestBenchMode::onAndOffGiveTheControlsBack() {
    Bench bench;
    QWidget* controls = bench.form->centralWidget();
    bench.mode->Command()->trigger();
    QVERIFY(bench.mode->On());
    QCOMPARE(bench.form->centralWidget(), &bench.mode->Station());
    QVERIFY(bench.form->width() > 601);
    QVERIFY(!bench.form->findChild<QAction*>(u"Testautomatique1"_s)->isEnabled());

    bench.mode->Command()->trigger();
    QVERIFY(!bench.mode->On());
    QCOMPARE(bench.form->centralWidget(), controls);
    QTRY_COMPARE(bench.form->centralWidget()->size(), QSize(601, 550));
    QVERIFY(bench.form->findChild<QAction*>(u"Testautomatique1"_s)->isEnabled());
    // The window's own reading works as before.
    bench.boxes.Plug();
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.form->findChild<QRadioButton*>(u"Buttoncpt1on"_s)->click();
    bench.form->findChild<QPushButton*>(u"Button_connecter"_s)->click();
    QVERIFY(bench.form->ComPort1().Connected());
}

void TestBenchMode::goneWhileOnGivesTheControlsBack() {
    Bench bench;
    QWidget* controls = bench.form->centralWidget();
    QVERIFY(bench.mode->SetOn(true));
    const std::string serialNumber = bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 1);
    bench.mode.reset();
    QCOMPARE(bench.form->centralWidget(), controls);
    QTRY_COMPARE(bench.form->centralWidget()->size(), QSize(601, 550));
    // Its check was cancelled: no meter left routed.
    QCOMPARE(bench.boxes.Box(serialNumber)->RoutedMeter(), 0);
}

void TestBenchMode::remembered() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    bench.mode = bench.MakeMode();
    QVERIFY(bench.mode->Remembered());
    QVERIFY(bench.mode->SetOn(true));
    QVERIFY(bench.mode->SetOn(false));
    bench.mode = bench.MakeMode();
    QVERIFY(!bench.mode->Remembered());
}

void TestBenchMode::refusedWhileReading() {
    Bench bench;
    bench.boxes.Plug();
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.form->findChild<QRadioButton*>(u"Buttoncpt1on"_s)->click();
    bench.form->findChild<QPushButton*>(u"Button_connecter"_s)->click();
    QVERIFY(bench.form->ComPort1().Connected());
    bench.mode->Command()->trigger();
    QVERIFY(!bench.mode->On());
    QVERIFY(!bench.mode->Command()->isChecked());
    QCOMPARE(bench.form->centralWidget()->objectName(), u"centralwidget"_s);
}

void TestBenchMode::aDayAtTheBench() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));

    // A good box.
    const std::string good = bench.CheckNewBox(SimulatedFault::None);
    QVERIFY(!good.empty());
    benchmode::BenchPanel* panel = bench.Panel(good);
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->State(), PanelState::Good);
    QVERIFY(Bench::Label(panel, u"earlierCheck"_s).isEmpty());
    QVERIFY(Bench::Label(panel, u"reason"_s).isEmpty());
    QVERIFY(Bench::Label(panel, u"steps"_s).contains(u"Compteur 1 : OK"_s));
    QCOMPARE(Counts(bench), (Tally{1, 1, 0, 0}));
    QCOMPARE(bench.beeps, 1);
    // Taken out as the bench sees it; the simulated box stays attached, to
    // be plugged again.
    const adapter::BoxIdentity goodBox = bench.Identity(good);
    Q_EMIT bench.watcher.Unplugged(goodBox);

    // A box whose meter 2 is dead: red, with the failing step; the good
    // box's panel makes room for it.
    const std::string dead = bench.CheckNewBox(SimulatedFault::Meter2Dead);
    QVERIFY(!dead.empty());
    QCOMPARE(bench.mode->Station().Panels().size(), std::size_t{1});
    panel = bench.Panel(dead);
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->State(), PanelState::Failed);
    // In plain words at two metres; the technical line among the steps.
    QCOMPARE(Bench::Label(panel, u"reason"_s), u"Compteur 2 : muet"_s);
    QVERIFY(Bench::Label(panel, u"steps"_s).contains(u"Compteur 2 : aucun octet reçu"_s));
    QCOMPARE(Counts(bench), (Tally{2, 1, 1, 0}));
    // Confirmed put in the reject bin, the red panel may make room.
    QVERIFY(panel->AwaitingAcknowledgement());
    QVERIFY(bench.mode->AcknowledgeOldest());
    QVERIFY(!panel->AwaitingAcknowledgement());
    QVERIFY(Bench::Label(panel, u"acknowledgement"_s).startsWith(u"Mise au rebut confirmée à "_s));
    QVERIFY(!bench.mode->AcknowledgeOldest());
    QVERIFY(bench.boxes.Unplug(dead));

    // The good box again: named, and tested again.
    {
        QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
        Q_EMIT bench.watcher.Plugged(goodBox);
        QVERIFY(bench.Verdicts(finished, 1));
    }
    panel = bench.Panel(good);
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->State(), PanelState::Good);
    const QString earlier = Bench::Label(panel, u"earlierCheck"_s);
    QVERIFY2(earlier.startsWith(u"déjà testée à "_s), qPrintable(earlier));
    QVERIFY2(earlier.endsWith(u" : CONFORME"_s), qPrintable(earlier));
    QVERIFY(bench.boxes.Unplug(good));

    // Two boxes at once, checked side by side, each in its panel.
    {
        QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
        const std::string left = bench.boxes.Plug();
        const std::string right = bench.boxes.Plug();
        QCOMPARE(bench.mode->RunningChecks(), 2);
        QVERIFY(bench.Verdicts(finished, 2));
        QCOMPARE(bench.mode->Station().Panels().size(), std::size_t{2});
        QCOMPARE(bench.Panel(left)->State(), PanelState::Good);
        QCOMPARE(bench.Panel(right)->State(), PanelState::Good);
    }

    QCOMPARE(Counts(bench), (Tally{5, 4, 1, 0}));
    const records::ParsedRecords record = bench.Record();
    QCOMPARE(record.records.size(), std::size_t{5});
    QCOMPARE(record.skippedLines, std::size_t{0});
    QCOMPARE(bench.History()->rowCount(), 5);
    const QStringList serialNumbers = bench.HistoryColumn(1);
    QCOMPARE(QSet<QString>(serialNumbers.begin(), serialNumbers.end()).size(), 4);
    QCOMPARE(serialNumbers.count(QString::fromStdString(good)), 2);
    // Newest first: the pair, then the good box again, the dead one, the first.
    QCOMPARE(serialNumbers.mid(2),
             (QStringList{QString::fromStdString(good), QString::fromStdString(dead),
                          QString::fromStdString(good)}));
    QCOMPARE(bench.HistoryColumn(3).count(u"CONFORME"_s), 4);
    QCOMPARE(bench.HistoryColumn(3).at(3), u"NON CONFORME"_s);
    QCOMPARE(bench.beeps, 5);
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
}

void TestBenchMode::unplugDuringCheckCancels() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
    const std::string serialNumber = bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 1);
    // Once the line is open and meter 1 routed.
    QTRY_VERIFY_WITH_TIMEOUT(bench.boxes.Box(serialNumber)->RoutedMeter() == 1, 10'000);
    QVERIFY(bench.boxes.Unplug(serialNumber));
    QVERIFY(finished.wait(5'000));
    QCOMPARE(finished.at(0).at(1).value<boxcheck::Verdict>(), boxcheck::Verdict::Cancelled);
    QCOMPARE(bench.mode->RunningChecks(), 0);

    benchmode::BenchPanel* panel = bench.Panel(serialNumber);
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->State(), PanelState::Cancelled);
    QCOMPARE(Bench::Label(panel, u"reason"_s), u"Interface retirée pendant le test"_s);
    // Greyed, so that it is not taken for a box still there.
    QVERIFY(panel->Unplugged());
    QCOMPARE(Bench::Label(panel, u"unplugged"_s), u"débranchée"_s);
    QCOMPARE(panel->palette().color(QPalette::Window).hsvSaturation(), 0);

    const records::ParsedRecords record = bench.Record();
    QCOMPARE(record.records.size(), std::size_t{1});
    QCOMPARE(record.records[0].verdict, std::string("annulé"));
    QCOMPARE(record.records[0].serialNumber, serialNumber);
    QCOMPARE(Counts(bench), (Tally{0, 0, 0, 1}));

    // The next box makes the removed one's panel go.
    QVERIFY(!bench.CheckNewBox(SimulatedFault::None).empty());
    QCOMPARE(bench.mode->Station().Panels().size(), std::size_t{1});
}

void TestBenchMode::offDuringCheckCancels() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
    const std::string serialNumber = bench.boxes.Plug();
    QTRY_VERIFY_WITH_TIMEOUT(bench.boxes.Box(serialNumber)->RoutedMeter() == 1, 10'000);
    QVERIFY(bench.mode->SetOn(false));
    QVERIFY(finished.wait(5'000));
    QCOMPARE(finished.at(0).at(1).value<boxcheck::Verdict>(), boxcheck::Verdict::Cancelled);
    // The box still plugged is left with no meter routed.
    QCOMPARE(bench.boxes.Box(serialNumber)->RoutedMeter(), 0);
    QCOMPARE(bench.Record().records.at(0).verdict, std::string("annulé"));
}

void TestBenchMode::plugIgnoredWhileOff() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    QVERIFY(bench.mode->SetOn(false));
    bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 0);
    QVERIFY(bench.mode->Station().Panels().empty());
}

void TestBenchMode::boxesThereWhenTurnedOnAreChecked() {
    Bench bench;
    bench.boxes.Plug();
    bench.boxes.Plug();
    QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
    QVERIFY(bench.mode->SetOn(true));
    QVERIFY(bench.Verdicts(finished, 2));
    QCOMPARE(Counts(bench), (Tally{2, 2, 0, 0}));
}

// The day's counters follow the bench's clock, the record's dates too.
void TestBenchMode::aNewDayStartsAtMidnight() {
    Bench bench;
    bench.now = QDateTime(QDate(2026, 3, 9), QTime(23, 59, 50));
    QVERIFY(bench.mode->SetOn(true));
    QVERIFY(!bench.CheckNewBox(SimulatedFault::None).empty());
    QCOMPARE(Counts(bench), (Tally{1, 1, 0, 0}));

    bench.now = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 5));
    QVERIFY(!bench.CheckNewBox(SimulatedFault::Meter2Dead).empty());
    QCOMPARE(Counts(bench), (Tally{1, 0, 1, 0}));
    const records::ParsedRecords record = bench.Record();
    QCOMPARE(record.records.size(), std::size_t{2});
    QCOMPARE(record.records[0].date, std::string("2026-03-09"));
    QCOMPARE(record.records[1].date, std::string("2026-03-10"));
}

// Nobody signed in: a box plugged waits, and is checked once a name is given;
// the records name that operator, and changing operator ends the shift.
void TestBenchMode::signInBeforeTheFirstBox() {
    station::StationProfile profile = station::DefaultStationProfile();
    profile.operators = {"Camille Martin", "Éloïse"};
    Bench bench(profile, false);
    QVERIFY(bench.mode->SetOn(true));
    const QWidget& view = bench.mode->Station();
    QCOMPARE(Bench::Label(&view, u"operatorName"_s), u"Aucun opérateur"_s);
    QVERIFY(Bench::Label(&view, u"notice"_s).startsWith(u"Identifiez-vous"_s));

    QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
    const std::string serialNumber = bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 0);
    QVERIFY(Bench::Label(&view, u"notice"_s).endsWith(u"1 interface(s) en attente."_s));

    bench.mode->Enter(u"Paul"_s);
    QCOMPARE(Bench::Label(&view, u"notice"_s), u"Opérateur « Paul » inconnu du profil du banc"_s);
    QCOMPARE(bench.mode->RunningChecks(), 0);

    bench.mode->Enter(u" Éloïse "_s);
    QCOMPARE(Bench::Label(&view, u"operatorName"_s), u"Opérateur : Éloïse"_s);
    QCOMPARE(bench.mode->RunningChecks(), 1);
    QVERIFY(bench.Verdicts(finished, 1));
    QCOMPARE(bench.Record().records.at(0).operatorName, std::string("Éloïse"));
    QCOMPARE(bench.Record().records.at(0).serialNumber, serialNumber);

    bench.mode->ChangeOperator();
    QCOMPARE(Bench::Label(&view, u"operatorName"_s), u"Aucun opérateur"_s);
    bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 0);
}

// A label scanned during a check goes to it; one scanned with no check
// running goes to the next box plugged. A label of another box fails it.
void TestBenchMode::labelsGoToTheirBox() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
    const std::string first = bench.boxes.Plug();
    bench.mode->Enter(QString::fromStdString(first));
    QVERIFY(bench.Verdicts(finished, 1));
    QCOMPARE(bench.Panel(first)->State(), PanelState::Good);
    QCOMPARE(Bench::Label(bench.Panel(first), u"label"_s),
             u"Étiquette : "_s + QString::fromStdString(first));

    bench.mode->Enter(u"SIM09999"_s);
    QVERIFY(Bench::Label(&bench.mode->Station(), u"notice"_s)
                .startsWith(u"Étiquette lue : SIM09999"_s));
    const std::string second = bench.boxes.Plug();
    QVERIFY(bench.Verdicts(finished, 2));
    QCOMPARE(bench.Panel(second)->State(), PanelState::Failed);
    QCOMPARE(Bench::Label(bench.Panel(second), u"reason"_s),
             u"étiquette SIM09999 ≠ n° de série USB "_s + QString::fromStdString(second));

    const std::vector<records::CheckRecord> records = bench.Record().records;
    QCOMPARE(records.size(), std::size_t{2});
    QCOMPARE(records[0].label, first);
    QCOMPARE(records[0].verdict, std::string("CONFORME"));
    QCOMPARE(records[1].label, std::string("SIM09999"));
    QCOMPARE(records[1].verdict, std::string("NON CONFORME"));
}

// A red panel stays, whatever is plugged after, until the operator confirms
// the box went to the reject bin; the confirmation is kept with the record.
void TestBenchMode::redVerdictStaysUntilConfirmed() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    const std::string dead = bench.CheckNewBox(SimulatedFault::Meter1Dead);
    QVERIFY(!dead.empty());
    benchmode::BenchPanel* red = bench.Panel(dead);
    QVERIFY(red->AwaitingAcknowledgement());
    auto* button = red->findChild<QPushButton*>(u"acknowledge"_s);
    QVERIFY(button != nullptr && button->isVisibleTo(bench.form.get()));
    QVERIFY(bench.boxes.Unplug(dead));
    QVERIFY(!bench.CheckNewBox(SimulatedFault::None).empty());
    QCOMPARE(bench.mode->Station().Panels().size(), std::size_t{2});

    bench.now = bench.now.addSecs(90);
    button->click();
    QVERIFY(!red->AwaitingAcknowledgement());
    const records::RecordQuery kept = bench.station.Records().SerialNumber(dead);
    QCOMPARE(kept.records.size(), std::size_t{1});
    QCOMPARE(kept.records[0].acknowledgedAt, std::string("2026-03-09 10:01:30"));
    QCOMPARE(kept.records[0].acknowledgedBy, std::string(OperatorName));
    // Gone and confirmed: the next box makes it go.
    QVERIFY(!bench.CheckNewBox(SimulatedFault::None).empty());
    QVERIFY(bench.Panel(dead) == nullptr);
}

// With a reference box in the profile, a production box plugged first
// waits; the reference box's check proves the bench, then the waiting box
// is checked. Its record says "vérification du banc".
void TestBenchMode::benchProvenByAReferenceBox() {
    station::StationProfile profile = station::DefaultStationProfile();
    profile.referenceBoxes = {"SIM00002"};
    profile.benchCheckHours = 8;
    Bench bench(profile);
    QVERIFY(bench.mode->SetOn(true));
    QVERIFY(Bench::Label(&bench.mode->Station(), u"notice"_s)
                .startsWith(
                    u"Vérification du banc : branchez une interface de référence (SIM00002)"_s));
    QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
    const std::string production = bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 0);
    const std::string reference = bench.boxes.Plug();
    QCOMPARE(reference, std::string("SIM00002"));
    QCOMPARE(Bench::Label(&bench.mode->Station(), u"notice"_s),
             u"Vérification du banc en cours… 1 interface(s) en attente."_s);
    QVERIFY(bench.Verdicts(finished, 2));
    QCOMPARE(finished.at(0).at(0).toString(), QString::fromStdString(reference));
    QCOMPARE(finished.at(1).at(0).toString(), QString::fromStdString(production));
    QVERIFY(Bench::Label(bench.Panel(reference), u"benchVerification"_s) ==
            u"Vérification du banc"_s);

    const std::vector<records::CheckRecord> records = bench.Record().records;
    QCOMPARE(records.size(), std::size_t{2});
    QCOMPARE(records[0].benchCheck, std::string("vérification du banc"));
    QCOMPARE(records[1].benchCheck, std::string());
    // Counted apart from production.
    QCOMPARE(Counts(bench), (Tally{1, 1, 0, 0}));
    QCOMPARE(bench.mode->Station().Counters().benchChecks, 1);

    // Eight hours on, the bench is proven again before the next box.
    bench.now = bench.now.addSecs(qint64{8} * 3600);
    bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 0);
}

void TestBenchMode::failedReferenceBlamesTheBench() {
    station::StationProfile profile = station::DefaultStationProfile();
    profile.referenceBoxes = {"SIM00001"};
    Bench bench(profile);
    QVERIFY(bench.mode->SetOn(true));
    const std::string reference = bench.CheckNewBox(SimulatedFault::Meter2Dead);
    QCOMPARE(reference, std::string("SIM00001"));
    benchmode::BenchPanel* panel = bench.Panel(reference);
    QCOMPARE(panel->State(), PanelState::Failed);
    QCOMPARE(Bench::Label(panel, u"reason"_s),
             u"Banc en défaut, pas l'interface : Compteur 2 : muet"_s);
    // A reference box is not thrown away, nor put in quarantine.
    QVERIFY(!panel->AwaitingAcknowledgement());
    QVERIFY(Bench::Label(&bench.mode->Station(), u"notice"_s)
                .startsWith(u"Vérification du banc : branchez une interface de référence"_s));
    bench.boxes.Plug();
    QCOMPARE(bench.mode->RunningChecks(), 0);
}

// The same box failing again and again: its tries are counted, and at the
// profile's count it is to be put in quarantine, in its own colour.
void TestBenchMode::quarantineAfterRepeatedFailures() {
    station::StationProfile profile = station::DefaultStationProfile();
    profile.failuresBeforeQuarantine = 2;
    Bench bench(profile);
    QVERIFY(bench.mode->SetOn(true));
    const std::string dead = bench.CheckNewBox(SimulatedFault::Meter1Dead);
    const adapter::BoxIdentity box = bench.Identity(dead);
    QCOMPARE(Bench::Label(bench.Panel(dead), u"time"_s), u"10:00:00 — essai 1"_s);
    QVERIFY(!bench.Panel(dead)->Quarantine());
    bench.mode->AcknowledgeOldest();
    Q_EMIT bench.watcher.Unplugged(box);
    {
        QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
        Q_EMIT bench.watcher.Plugged(box);
        QVERIFY(bench.Verdicts(finished, 1));
    }
    benchmode::BenchPanel* panel = bench.Panel(dead);
    QCOMPARE(Bench::Label(panel, u"time"_s), u"10:00:00 — essai 2"_s);
    QVERIFY(panel->Quarantine());
    QCOMPARE(Bench::Label(panel, u"quarantine"_s), u"À mettre en quarantaine (2 échecs)"_s);
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(0x5e, 0x1f, 0x8c));
    const std::vector<records::CheckRecord> records = bench.Record().records;
    QCOMPARE(records.size(), std::size_t{2});
    QCOMPARE(records[1].attempt, 2);
    QCOMPARE(records[1].quarantine, std::string("À mettre en quarantaine"));
    // Today's first tries: one box, not good at its first.
    QCOMPARE(Bench::Label(&bench.mode->Station(), u"firstPassYield"_s), u"1er essai : 0 % (0/1)"_s);
}

// A good box's label goes to the profile's printer; a printer that fails
// says so in the panel and changes neither the verdict nor the record.
void TestBenchMode::labelPrintedForAGoodBox() {
    station::StationProfile profile = station::DefaultStationProfile();
    profile.labelPrinter = "etiquettes";
    Bench bench(profile);
    QVERIFY(bench.mode->SetOn(true));
    QSignalSpy printed(bench.mode.get(), &benchmode::BenchMode::LabelPrinted);
    const std::string good = bench.CheckNewBox(SimulatedFault::None);
    QVERIFY(printed.count() == 1 || printed.wait(10'000));
    QCOMPARE(bench.printed.size(), std::size_t{1});
    const labels::LabelContent& label = bench.printed[0].first;
    QCOMPARE(bench.printed[0].second, std::string("etiquettes"));
    QCOMPARE(label.serialNumber, good);
    QCOMPARE(label.verdict, std::string("CONFORME"));
    QCOMPARE(label.operatorName, std::string(OperatorName));
    QCOMPARE(label.date, std::string("2026-03-09"));
    const std::vector<records::CheckRecord> before = bench.Record().records;
    QCOMPARE(label.checkId, before.at(0).id);
    QCOMPARE(Bench::Label(bench.Panel(good), u"printing"_s), u"Étiquette imprimée (etiquettes)"_s);

    // A failed box has no label.
    QVERIFY(!bench.CheckNewBox(SimulatedFault::Meter1Dead).empty());
    QCOMPARE(bench.printed.size(), std::size_t{1});

    bench.printerAnswer = "Étiquette non imprimée : imprimante « etiquettes » : serveur "
                          "d'impression injoignable";
    QVERIFY(bench.mode->Reprint());
    QVERIFY(printed.wait(10'000));
    QCOMPARE(bench.printed.size(), std::size_t{2});
    QCOMPARE(Bench::Label(bench.Panel(good), u"printing"_s),
             QString::fromStdString(bench.printerAnswer));
    QCOMPARE(bench.Panel(good)->State(), PanelState::Good);
    QCOMPARE(bench.Record().records.at(0), before.at(0));
}

// The documented query of the day's first-pass yield, as docs/records.md
// gives it (for 2026-03-09, the bench's day in these tests).
QString DocumentedFirstPassYieldQuery() {
    QFile file(QStringLiteral(QUALVEN_SOURCE_DIR "/docs/records.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression block(u"```sql\\n([^`]*pct_1er_essai[^`]*)```"_s);
    return block.match(text).captured(1);
}

// The counters line's first-pass yield is the one that the record gives
// by the query in the records' documentation: reference checks and
// retests left out, a failed first try counted.
void TestBenchMode::firstPassYieldMatchesTheDocumentedQuery() {
    const QString query = DocumentedFirstPassYieldQuery();
    QVERIFY2(query.contains(u"2026-03-09"_s), "no first-pass yield query in docs/records.md");
    station::StationProfile profile = station::DefaultStationProfile();
    profile.referenceBoxes = {"SIM00001"};
    Bench bench(profile);
    QVERIFY(bench.mode->SetOn(true));
    QCOMPARE(bench.CheckNewBox(SimulatedFault::None), std::string("SIM00001"));
    QVERIFY(!bench.CheckNewBox(SimulatedFault::None).empty());
    const std::string dead = bench.CheckNewBox(SimulatedFault::Meter1Dead);
    const adapter::BoxIdentity box = bench.Identity(dead);
    QVERIFY(bench.mode->AcknowledgeOldest());
    Q_EMIT bench.watcher.Unplugged(box);
    {
        QSignalSpy finished(bench.mode.get(), &benchmode::BenchMode::CheckFinished);
        Q_EMIT bench.watcher.Plugged(box);
        QVERIFY(bench.Verdicts(finished, 1));
    }
    QVERIFY(!bench.CheckNewBox(SimulatedFault::Meter2Dead).empty());
    const QString shown = Bench::Label(&bench.mode->Station(), u"firstPassYield"_s);
    QCOMPARE(shown, u"1er essai : 33 % (1/3)"_s);

    QProcess sqlite;
    sqlite.start(u"sqlite3"_s,
                 {u"-readonly"_s, bench.folder.filePath(u"enregistrements/bilan.sqlite"_s), query});
    QVERIFY(sqlite.waitForFinished(30'000));
    QCOMPARE(sqlite.exitCode(), 0);
    const QStringList row = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split(u'|');
    QCOMPARE(row.size(), 3);
    QCOMPARE(u"1er essai : %1 % (%2/%3)"_s.arg(row[2], row[0], row[1]), shown);
}

QTEST_MAIN(TestBenchMode)
#include "tst_bench_mode.moc"
