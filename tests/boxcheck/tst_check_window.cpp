/*
 * Drives the main window as an operator would, by menu command, radio buttons and the reading
 * button, against a simulated box. Bench builds the window with services that store errors and
 * verdicts in lists, so no dialog holds up a test. The check and the reading go on in the event
 * loop: a test triggers a command, looks at the state at once, then waits with QTRY macros for
 * what comes later. The tests cover a whole check, the lock between checking and reading, and the
 * status line passing from one to the other.
 */
#include "app/Unit_a_propos.h"
#include "app/unit_principal.h"
#include "check_rig.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(SimulatedFault)

namespace {

// What the window handed to checkVerdicts, kept so that a test can compare it after the check has
// ended.
struct Verdict {
    QString text;
    bool passed = false;
};

// The real window on the simulated box, offscreen, the verdict box read
// instead of shown.
struct Bench {
    // The services must be complete before the form is built, as they are moved into its
    // constructor. Their callbacks capture this, so a Bench has to stay where it was built.
    explicit Bench(SimulatedFault fault)
        : box(checkrig::FastBox(fault)) {
        TForm1Services services;
        services.driver = &box.Driver();
        // Adapter and application errors go into one list, so a single test for emptiness covers
        // both sources.
        services.adapterErrors = [this](const std::string& text) {
            errors.append(QString::fromStdString(text));
        };
        services.applicationErrors = [this](const QString& text) {
            errors.append(text);
        };
        services.checkVerdicts = [this](const QString& text, bool passed) {
            verdicts.append({text, passed});
        };
        // Logs go under a temporary folder that QTemporaryDir removes with the Bench, so runs do
        // not see each other's files.
        services.logFolderParent = folder.path().toStdString();
        form = std::make_unique<TForm1>(std::move(services), about);
        form->show();
        form->activateWindow();
    }

    // findChild gives nullptr when no child has that name and type. The tests use the result
    // directly, so renaming a control in the form means renaming it here too.
    template <typename T>
    T* Control(const QString& name) const {
        return form->findChild<T*>(name);
    }
    QAction* CheckCommand() const { return Control<QAction>(u"Testautomatique1"_s); }

    // Members are destroyed in reverse order, so form must stay last: it goes first, while the
    // box, the lists and the about form that it was given still exist.
    sim::SimulatedBox box;
    QTemporaryDir folder;
    QStringList errors;
    QList<Verdict> verdicts;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
};

} // namespace

class TestCheckWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuCommandChecksTheBox_data();
    void menuCommandChecksTheBox();
    void notWhileReading();
    void verdictGivesWayToReading();
};

void TestCheckWindow::menuCommandChecksTheBox_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("passed");
    QTest::newRow("clean") << SimulatedFault::None << u"PASS"_s << true;
    // Only the start of the verdict is compared, which leaves the text after "Aucun compteur : "
    // open.
    QTest::newRow("no switch") << SimulatedFault::NoSwitch << u"FAIL: Aucun compteur : "_s << false;
}

void TestCheckWindow::menuCommandChecksTheBox() {
    QFETCH(SimulatedFault, fault);
    QFETCH(QString, verdict);
    QFETCH(bool, passed);
    Bench bench(fault);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));

    // The third command of the menu bar, after the two of the start-up.
    const QList<QAction*> commands = bench.Control<QMenuBar>(u"MainMenu1"_s)->actions();
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands[2]->text(), u"Test automatique"_s);
    QCOMPARE(commands[2], bench.CheckCommand());

    // A meter chosen before the check is not what the check leaves.
    bench.Control<QRadioButton>(u"Buttoncpt2on"_s)->click();
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    // trigger() returns before the check is over. The assertions that follow run before the event
    // loop turns again, so they see the window in its running state.
    bench.CheckCommand()->trigger();
    // While it runs: no reading, no meter choice, no second check.
    QVERIFY(bench.form->CheckRunning());
    QVERIFY(!reading->isEnabled());
    QVERIFY(!bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->isEnabled());
    QVERIFY(!bench.CheckCommand()->isEnabled());
    QVERIFY(!bench.form->statusBar()->currentMessage().isEmpty());

    // The wait keeps the event loop turning, which the check needs to advance. It ends at the
    // first verdict or fails after 60 seconds, and the next line makes sure there was just one.
    QTRY_VERIFY_WITH_TIMEOUT(!bench.verdicts.isEmpty(), 60'000);
    QCOMPARE(bench.verdicts.size(), 1);
    const QString& text = bench.verdicts[0].text;
    QVERIFY2(text.startsWith(verdict), qPrintable(text));
    QCOMPARE(bench.verdicts[0].passed, passed);
    // The steps follow the verdict, as the reasons.
    QVERIFY(text.contains(u"\n\nDétection : 'Interface USB -> Compteur ' détectée !"_s));
    // Both rows expect this line: with NoSwitch the check still reads meter 1 and fails on a later
    // step.
    QVERIFY(text.contains(u"Compteur 1 : OK, adresse 031328187235"_s));
    // The status line holds only the first line of the text. For "PASS", a blank line and the
    // steps, that is "PASS".
    QCOMPARE(bench.form->statusBar()->currentMessage(), text.section(u'\n', 0, 0));

    // Idle, no meter selected, every command back.
    QVERIFY(!bench.form->CheckRunning());
    for (const QString& meter : {u"Buttoncpt1on"_s, u"Buttoncpt2on"_s, u"RadioButton1"_s}) {
        QVERIFY(!bench.Control<QRadioButton>(meter)->isChecked());
        QVERIFY(bench.Control<QRadioButton>(meter)->isEnabled());
    }
    QVERIFY(reading->isEnabled());
    QCOMPARE(reading->text(), u"Lecture"_s);
    QVERIFY(!bench.form->ComPort1().Connected());
    QVERIFY(bench.CheckCommand()->isEnabled());
    // The check must leave no meter routed, which reads as 0. The NoSwitch row is left out because
    // switching is what that fault breaks.
    if (fault != SimulatedFault::NoSwitch)
        QCOMPARE(bench.box.RoutedMeter(), 0);
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
}

void TestCheckWindow::notWhileReading() {
    Bench bench(SimulatedFault::None);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->click();
    reading->click();
    QVERIFY(bench.form->ComPort1().Connected());
    // The lock works in both directions: the check disables reading above, and here an open port
    // disables the check until the second click on the same button closes it.
    QVERIFY(!bench.CheckCommand()->isEnabled());
    reading->click();
    QVERIFY(bench.CheckCommand()->isEnabled());
}

// The verdict stays in the status line until the operator reads again: the
// live counts then take its place, and the idle text once reading stops.
void TestCheckWindow::verdictGivesWayToReading() {
    Bench bench(SimulatedFault::None);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.CheckCommand()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.verdicts.isEmpty(), 60'000);
    QStatusBar* bar = bench.form->statusBar();
    QVERIFY(!bar->currentMessage().isEmpty());
    auto* status = bench.Control<QLabel>(u"Label_etat"_s);
    // The verdict and the live counts take turns: Label_etat stays hidden while the status bar
    // shows a message, and appears once that message is cleared.
    QVERIFY(!status->isVisible());

    bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->click();
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    reading->click();
    QVERIFY(bench.form->ComPort1().Connected());
    // This is read straight after the click, so the verdict must go when reading starts and not
    // when the first frame comes.
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().startsWith(u"Compteur 1 · Historique · "_s),
             qPrintable(status->text()));
    // Meter 1's frames are counted there as they come.
    QTRY_VERIFY_WITH_TIMEOUT(bench.form->ReadingStatistics().Frames() > 0, 30'000);
    // The address is checked after the frame count, since it can only be shown once it has been
    // read from a frame.
    QTRY_VERIFY(status->text().contains(u"ADCO 031328187235"_s));

    reading->click();
    QVERIFY(!bench.form->ComPort1().Connected());
    // Stopping must not bring the old verdict back: the message stays empty and the label returns
    // to its idle text.
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().startsWith(u"Prochaines trames : "_s), qPrintable(status->text()));
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
}

QTEST_MAIN(TestCheckWindow)
#include "tst_check_window.moc"
