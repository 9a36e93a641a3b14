// Bench mode of the real window, offscreen, on simulated boxes: the checks
// start as boxes are plugged, the panels, counters and table follow the
// record, and the window is unchanged when the mode is off.
#include "app/Unit_a_propos.h"
#include "app/bench_mode.h"
#include "app/unit_principal.h"
#include "check_rig.h"
#include "frames/frame_log.h"
#include "records/record_file.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using app::PanelState;
using sim::SimulatedFault;

namespace {

// The real window with bench mode attached, on a simulated box; settings
// and the record in a temporary folder.
struct Bench {
    explicit Bench(SimulatedFault fault = SimulatedFault::None)
        : box(checkrig::FastBox(fault)) {
        TForm1Services services;
        services.driver = &box.Driver();
        services.adapterErrors = [this](const std::string& text) {
            errors.append(QString::fromStdString(text));
        };
        services.applicationErrors = [this](const QString& text) {
            errors.append(text);
        };
        services.checkVerdicts = [](const QString&, bool) {
        };
        services.logFolderParent = folder.path().toStdString();
        form = std::make_unique<TForm1>(std::move(services), about);
        form->show();
        form->activateWindow();
        mode = MakeMode();
    }

    std::unique_ptr<app::BenchMode> MakeMode() {
        app::BenchModeServices services;
        services.driver = &box.Driver();
        services.logFolderParent = folder.path().toStdString();
        services.checkOptions.limits = checkrig::FastLimits();
        services.settingsFile = folder.filePath(u"settings.ini"_s);
        services.beep = [this] {
            ++beeps;
        };
        return std::make_unique<app::BenchMode>(*form, std::move(services));
    }

    app::BenchBox Box(const std::string& serialNumber) const {
        return {"Interface USB -> Compteur", serialNumber, box.PortName().toStdString()};
    }

    // Plugs the box under that serial number and waits for its verdict.
    app::BenchPanel* CheckBox(const std::string& serialNumber) {
        QSignalSpy finished(mode.get(), &app::BenchMode::CheckFinished);
        mode->OnPlugged(Box(serialNumber));
        if (!finished.wait(60'000))
            return nullptr;
        return Panel(serialNumber);
    }

    app::BenchPanel* Panel(const std::string& serialNumber) const {
        for (app::BenchPanel* panel : mode->Station().Panels()) {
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
                                       reading::FrameLog::FolderName / records::RecordFileName)
            .parsed;
    }

    QTableWidget* History() const { return mode->Station().findChild<QTableWidget*>(u"history"_s); }

    sim::SimulatedBox box;
    QTemporaryDir folder;
    QStringList errors;
    int beeps = 0;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<app::BenchMode> mode;
};

} // namespace

class TestBenchMode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offLeavesTheWindowAsItIs();
    void onAndOffGiveTheControlsBack();
    void remembered();
    void refusedWhileReading();
    void boxesPluggedInTurn();
    void unplugDuringCheckCancels();
    void plugIgnoredWhileOff();
};

void TestBenchMode::offLeavesTheWindowAsItIs() {
    Bench bench;
    QVERIFY(!bench.mode->On());
    QVERIFY(!bench.mode->Remembered());
    QCOMPARE(bench.form->centralWidget()->objectName(), u"centralwidget"_s);
    QCOMPARE(bench.form->centralWidget()->size(), QSize(601, 550));
    // The one addition: the command, last, checkable, unchecked.
    const QList<QAction*> items = bench.form->menuBar()->actions();
    QCOMPARE(items.size(), 4);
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
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.form->findChild<QRadioButton*>(u"Buttoncpt1on"_s)->click();
    bench.form->findChild<QPushButton*>(u"Button_connecter"_s)->click();
    QVERIFY(bench.form->ComPort1().Connected());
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
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.form->findChild<QRadioButton*>(u"Buttoncpt1on"_s)->click();
    bench.form->findChild<QPushButton*>(u"Button_connecter"_s)->click();
    QVERIFY(bench.form->ComPort1().Connected());
    bench.mode->Command()->trigger();
    QVERIFY(!bench.mode->On());
    QVERIFY(!bench.mode->Command()->isChecked());
    QCOMPARE(bench.form->centralWidget()->objectName(), u"centralwidget"_s);
}

void TestBenchMode::boxesPluggedInTurn() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));

    app::BenchPanel* first = bench.CheckBox("SIM00001");
    QVERIFY(first != nullptr);
    QCOMPARE(first->State(), PanelState::Good);
    QVERIFY(Bench::Label(first, u"earlierCheck"_s).isEmpty());
    QVERIFY(Bench::Label(first, u"steps"_s).contains(u"Compteur 1 : OK"_s));
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{1, 1, 0, 0}));
    QCOMPARE(bench.beeps, 1);

    // Plugged again: named as already tested, and tested again in a panel
    // of its own.
    app::BenchPanel* again = bench.CheckBox("SIM00001");
    QVERIFY(again != nullptr);
    QCOMPARE(bench.mode->Station().Panels().size(), std::size_t{1});
    const QString earlier = Bench::Label(again, u"earlierCheck"_s);
    QVERIFY2(earlier.startsWith(u"déjà testée à "_s), qPrintable(earlier));
    QVERIFY2(earlier.endsWith(u" : CONFORME"_s), qPrintable(earlier));
    QCOMPARE(again->State(), PanelState::Good);
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{2, 2, 0, 0}));

    const records::ParsedRecords record = bench.Record();
    QCOMPARE(record.records.size(), std::size_t{2});
    QCOMPARE(record.skippedLines, std::size_t{0});
    QCOMPARE(bench.History()->rowCount(), 2);
    QCOMPARE(bench.History()->item(0, 1)->text(), u"SIM00001"_s);
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
}

void TestBenchMode::unplugDuringCheckCancels() {
    Bench bench;
    QVERIFY(bench.mode->SetOn(true));
    QSignalSpy finished(bench.mode.get(), &app::BenchMode::CheckFinished);
    bench.mode->OnPlugged(bench.Box("SIM00007"));
    QCOMPARE(bench.mode->RunningChecks(), 1);
    // Once the line is open and a meter routed.
    QTRY_VERIFY_WITH_TIMEOUT(bench.box.RoutedMeter() == 1, 10'000);
    bench.mode->OnUnplugged("SIM00007");
    QVERIFY(finished.wait(5'000));
    QCOMPARE(finished.at(0).at(1).value<boxcheck::Verdict>(), boxcheck::Verdict::Cancelled);
    QCOMPARE(bench.mode->RunningChecks(), 0);

    app::BenchPanel* panel = bench.Panel("SIM00007");
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->State(), PanelState::Cancelled);
    QCOMPARE(Bench::Label(panel, u"reason"_s), u"Interface retirée pendant le test"_s);
    // No meter left routed, the line closed.
    QCOMPARE(bench.box.RoutedMeter(), 0);

    const records::ParsedRecords record = bench.Record();
    QCOMPARE(record.records.size(), std::size_t{1});
    QCOMPARE(record.records[0].verdict, std::string("annulé"));
    QCOMPARE(bench.mode->Station().Counters(), (station::DayCounters{0, 0, 0, 1}));

    // The next box makes the removed one's panel go.
    QVERIFY(bench.CheckBox("SIM00008") != nullptr);
    QCOMPARE(bench.mode->Station().Panels().size(), std::size_t{1});
}

void TestBenchMode::plugIgnoredWhileOff() {
    Bench bench;
    bench.mode->OnPlugged(bench.Box("SIM00001"));
    QCOMPARE(bench.mode->RunningChecks(), 0);
    QVERIFY(bench.mode->Station().Panels().empty());
}

QTEST_MAIN(TestBenchMode)
#include "tst_bench_mode.moc"
