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
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using benchmode::PanelState;
using sim::SimulatedFault;

namespace {

// The real window with bench mode attached, on simulated boxes that the
// test plugs and unplugs; settings and the record in a temporary folder.
struct Bench {
    Bench()
        : boxes(checkrig::FastBox(SimulatedFault::None))
        , watcher(boxes)
        , station(Setup()) {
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
        mode = MakeMode();
    }

    station::StationSetup Setup() {
        station::StationSetup setup = stationrig::FastStation(boxes.Driver(), folder);
        // A day at the bench ends at midnight whenever the test runs.
        setup.now = [this] {
            return now;
        };
        return setup;
    }

    std::unique_ptr<benchmode::BenchMode> MakeMode() {
        benchmode::BenchModeServices services;
        services.station = &station;
        services.beep = [this] {
            ++beeps;
        };
        auto made = std::make_unique<benchmode::BenchMode>(*form, std::move(services));
        made->Watch(watcher);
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
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<benchmode::BenchMode> mode;
};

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
};

void TestBenchMode::offLeavesTheWindowAsItIs() {
    Bench bench;
    QVERIFY(!bench.mode->On());
    QVERIFY(!bench.mode->Remembered());
    QCOMPARE(bench.form->centralWidget()->objectName(), u"centralwidget"_s);
    QCOMPARE(bench.form->centralWidget()->size(), QSize(601, 550));
    // The one addition: the command, last, checkable, unchecked.
    const QList<QAction*> items = bench.form->menuBar()->actions();
    QCOMPARE(items.size(), 6);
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
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{1, 1, 0, 0}));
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
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{2, 1, 1, 0}));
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

    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{5, 4, 1, 0}));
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
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{0, 0, 0, 1}));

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
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{2, 2, 0, 0}));
}

// The day's counters follow the bench's clock, the record's dates too.
void TestBenchMode::aNewDayStartsAtMidnight() {
    Bench bench;
    bench.now = QDateTime(QDate(2026, 3, 9), QTime(23, 59, 50));
    QVERIFY(bench.mode->SetOn(true));
    QVERIFY(!bench.CheckNewBox(SimulatedFault::None).empty());
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{1, 1, 0, 0}));

    bench.now = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 5));
    QVERIFY(!bench.CheckNewBox(SimulatedFault::Meter2Dead).empty());
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{1, 0, 1, 0}));
    const records::ParsedRecords record = bench.Record();
    QCOMPARE(record.records.size(), std::size_t{2});
    QCOMPARE(record.records[0].date, std::string("2026-03-09"));
    QCOMPARE(record.records[1].date, std::string("2026-03-10"));
}

QTEST_MAIN(TestBenchMode)
#include "tst_bench_mode.moc"
