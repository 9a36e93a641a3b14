#include "boxcheck/learned_meters.h"
#include "station/station_settings.h"
#include "terminal/terminal_view.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/terminal/screen_text.h"
#include "tests/window/window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(SimulatedFault)

namespace {

// The rows of the terminal view's screen, empty cells as '~', the empty
// rows at its end left out.
QString ScreenText(const terminal::TerminalScreen& screen) {
    QStringList rows;
    for (int row = 0; row < screen.Rows(); ++row)
        rows.append(RowText(screen, row));
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows.join(u'\n');
}

struct BoxFirst {
    sim::SimulatedBox box;
};

// The real window on the simulated box, offscreen, the verdict box read
// instead of shown.
struct Bench : BoxFirst, windowtest::WindowFixture {
    explicit Bench(SimulatedFault fault)
        : Bench(checkrig::FastBox(fault)) {}
    explicit Bench(const sim::SimulatedBoxOptions& options)
        : BoxFirst{sim::SimulatedBox(options)}
        , WindowFixture(box.Driver(), {.recordVerdicts = true}) {
        form->show();
        form->activateWindow();
    }

    QAction* CheckCommand() const { return Control<QAction>(u"Testautomatique1"_s); }
    QString Message() const { return form->statusBar()->currentMessage(); }
    // The lines of the record, header included.
    QStringList Records() const {
        QFile file(folder.filePath(u"enregistrements/bilan.csv"_s));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

} // namespace

class TestCheckWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void menuCommandChecksTheBox_data();
    void menuCommandChecksTheBox();
    void learnTheBenchsMeters();
    void notWhileReading();
    void verdictGivesWayToReading();
    void cancelWhileAMeterIsRead_data();
    void cancelWhileAMeterIsRead();
    void quitDuringACheckRecordsItCancelled();

private:
    // The user's settings, away from the real ones.
    QTemporaryDir configHome_;
};

void TestCheckWindow::initTestCase() {
    QVERIFY(configHome_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
}

void TestCheckWindow::menuCommandChecksTheBox_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("passed");
    QTest::newRow("clean") << SimulatedFault::None << u"CONFORME"_s << true;
    QTest::newRow("no switch") << SimulatedFault::NoSwitch
                               << u"NON CONFORME : Compteur 2 : même adresse 031328187235 que le "
                                  "compteur 1"_s
                               << false;
}

void TestCheckWindow::menuCommandChecksTheBox() {
    QFETCH(SimulatedFault, fault);
    QFETCH(QString, verdict);
    QFETCH(bool, passed);
    Bench bench(fault);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));

    // The third command of the menu bar, after the two of the start-up, then
    // the learning of the bench's meters, the operator and the report.
    const QList<QAction*> commands = bench.Control<QMenuBar>(u"MainMenu1"_s)->actions();
    QCOMPARE(commands.size(), 6);
    QCOMPARE(commands[2]->text(), u"Test automatique"_s);
    QCOMPARE(commands[2], bench.CheckCommand());
    QCOMPARE(commands[3]->text(), u"Apprendre les compteurs"_s);

    // A meter chosen before the check is not what the check leaves.
    bench.Control<QRadioButton>(u"Buttoncpt2on"_s)->click();
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    bench.CheckCommand()->trigger();
    // While it runs: no reading, no meter choice, no second check.
    QVERIFY(bench.form->CheckRunning());
    QVERIFY(!reading->isEnabled());
    QVERIFY(!bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->isEnabled());
    QVERIFY(!bench.CheckCommand()->isEnabled());
    QVERIFY(!bench.Control<QAction>(u"Apprendrecompteurs1"_s)->isEnabled());
    QVERIFY(!bench.form->statusBar()->currentMessage().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!bench.verdicts.isEmpty(), 60'000);
    QCOMPARE(bench.verdicts.size(), 1);
    const QString& text = bench.verdicts[0].text;
    QVERIFY2(text.startsWith(verdict), qPrintable(text));
    QCOMPARE(bench.verdicts[0].passed, passed);
    // The steps follow the verdict, as the reasons.
    QVERIFY(text.contains(u"\n\nDétection : 'Interface USB -> Compteur ' détectée !"_s));
    QVERIFY(text.contains(u"Compteur 1 : OK, adresse 031328187235"_s));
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
    if (fault != SimulatedFault::NoSwitch)
        QCOMPARE(bench.box.RoutedMeter(), 0);
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
    // One line after the header, as launched from the window.
    const QStringList records = bench.Records();
    QCOMPARE(records.size(), 2);
    QVERIFY(records[1].contains(u";fenêtre;"_s));
}

// The bench learns its meters from a good box; the next check compares the
// box's meters with them.
void TestCheckWindow::learnTheBenchsMeters() {
    station::OpenSettings()->clear();
    Bench bench(SimulatedFault::None);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.Control<QAction>(u"Apprendrecompteurs1"_s)->trigger();
    QVERIFY(bench.form->CheckRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.verdicts.isEmpty(), 60'000);
    QVERIFY2(bench.verdicts[0].text.startsWith(
                 u"Compteurs du banc appris : compteur 1 031328187235 (Historique), compteur 2 "
                 "041876097236 (Standard)\nCONFORME"_s),
             qPrintable(bench.verdicts[0].text));
    QVERIFY(boxcheck::LoadLearnedMeters(*station::OpenSettings()).has_value());

    bench.CheckCommand()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(bench.verdicts.size(), 2, 60'000);
    QVERIFY(bench.verdicts[1].passed);
    QVERIFY(bench.verdicts[1].text.contains(u"Compteurs du banc : compteur 1 031328187235"_s));
    const QStringList records = bench.Records();
    QCOMPARE(records.size(), 3);
    QVERIFY(records[1].contains(u";non vérifiée;CONFORME;"_s));
    QVERIFY(records[2].contains(u";vérifiée, conforme;CONFORME;"_s));
    // The window's check names its box, as every other door's does.
    QVERIFY(records[2].contains(u"SIM0000"_s));
    station::OpenSettings()->clear();
}

void TestCheckWindow::notWhileReading() {
    Bench bench(SimulatedFault::None);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->click();
    reading->click();
    QVERIFY(bench.form->ComPort1().Connected());
    QVERIFY(!bench.CheckCommand()->isEnabled());
    reading->click();
    QVERIFY(bench.CheckCommand()->isEnabled());
}

// The verdict and the check's stream stay until the operator reads again:
// the live counts then take the verdict's place in the status line, and the
// view starts clear, so that no byte of the check passes for the meter's;
// the idle text comes once reading stops.
void TestCheckWindow::verdictGivesWayToReading() {
    Bench bench(SimulatedFault::None);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    const terminal::TerminalScreen& screen =
        bench.Control<terminal::TerminalView>(u"ComTerminal1"_s)->Screen();
    bench.CheckCommand()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!bench.verdicts.isEmpty(), 60'000);
    QStatusBar* bar = bench.form->statusBar();
    QVERIFY(!bar->currentMessage().isEmpty());
    auto* status = bench.Control<QLabel>(u"Label_etat"_s);
    QVERIFY(!status->isVisible());
    // Meter 2 was read last.
    QVERIFY(ScreenText(screen).contains(u"041876097236"_s));

    bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->click();
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    reading->click();
    QVERIFY(bench.form->ComPort1().Connected());
    // Before any byte of the reading comes.
    QCOMPARE(ScreenText(screen), QString());
    QCOMPARE(screen.CaretRow(), 0);
    QCOMPARE(screen.CaretColumn(), 0);
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().startsWith(u"Compteur 1 · Historique · "_s),
             qPrintable(status->text()));
    // Meter 1's frames are counted there as they come.
    QTRY_VERIFY_WITH_TIMEOUT(bench.form->ReadingStatistics().Frames() > 0, 30'000);
    QTRY_VERIFY(status->text().contains(u"ADCO 031328187235"_s));

    reading->click();
    QVERIFY(!bench.form->ComPort1().Connected());
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().startsWith(u"Prochaines trames : "_s), qPrintable(status->text()));

    // A reading after a reading goes on from the stream shown.
    const QString shown = ScreenText(screen);
    QVERIFY(shown.contains(u"ADCO 031328187235"_s));
    QVERIFY(!shown.contains(u"041876097236"_s));
    reading->click();
    QVERIFY(bench.form->ComPort1().Connected());
    QCOMPARE(ScreenText(screen), shown);
    reading->click();
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
}

void TestCheckWindow::cancelWhileAMeterIsRead_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("focus"); // the control that has the focus
    QTest::newRow("button") << false << u"Edit_port_com"_s;
    QTest::newRow("Esc") << true << u"Edit_port_com"_s;
    QTest::newRow("Esc in the terminal view") << true << u"ComTerminal1"_s;
}

// At the meters' own pace, so that the first meter's step lasts: the status
// line counts it down with what it has received, and the button or Esc
// cancels it there.
void TestCheckWindow::cancelWhileAMeterIsRead() {
    QFETCH(bool, byKey);
    QFETCH(QString, focus);
    sim::SimulatedBoxOptions options = checkrig::FastBox(SimulatedFault::None);
    options.pacingFactor = 1;
    Bench bench(options);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    const QSize size = bench.form->size();
    auto* cancel = bench.Control<QPushButton>(u"Button_annuler_test"_s);
    QVERIFY(cancel);
    QVERIFY(!cancel->isVisible());

    bench.CheckCommand()->trigger();
    QVERIFY(cancel->isVisible());
    const QRegularExpression countdown(
        uR"(^Compteur 1 : lecture en Historique… · (\d+) s restantes? · ([1-9]\d*) octets?, \d+ trames?$)"_s);
    QTRY_VERIFY_WITH_TIMEOUT(countdown.match(bench.Message()).hasMatch(), 30'000);
    const int secondsLeft = countdown.match(bench.Message()).captured(1).toInt();
    QVERIFY(secondsLeft > 0 && secondsLeft <= 15);
    QCOMPARE(bench.box.RoutedMeter(), 1);
    // The button fits in the status line: the window keeps its size.
    QCOMPARE(bench.form->size(), size);

    bench.Control<QWidget>(focus)->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), bench.Control<QWidget>(focus));
    if (byKey) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QVERIFY(!bench.form->CheckRunning());
    QCOMPARE(bench.box.RoutedMeter(), 0);
    QTRY_COMPARE(bench.Message(), u"annulé : à la demande de l'opérateur"_s);
    QVERIFY(!cancel->isVisible());
    QVERIFY(bench.verdicts.isEmpty());
    const QStringList records = bench.Records();
    QCOMPARE(records.size(), 2);
    QVERIFY2(records.last().contains(u"annulé"_s), qPrintable(records.last()));

    // The line is free again and every control back.
    bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->click();
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    QVERIFY(reading->isEnabled());
    reading->click();
    QVERIFY(bench.form->ComPort1().Connected());
    reading->click();
    // Esc does nothing without a check.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(bench.Records(), records);
    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
}

// "Quitter" during a check ends it as a cancel would, with its own reason,
// before the window closes.
void TestCheckWindow::quitDuringACheckRecordsItCancelled() {
    sim::SimulatedBoxOptions options = checkrig::FastBox(SimulatedFault::None);
    options.pacingFactor = 1;
    Bench bench(options);
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    bench.CheckCommand()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(bench.box.RoutedMeter() == 1, 30'000);

    bench.Control<QPushButton>(u"Button_quitter"_s)->click();
    QVERIFY(!bench.form->isVisible());
    QCOMPARE(bench.box.RoutedMeter(), 0);
    const QStringList records = bench.Records();
    QCOMPARE(records.size(), 2);
    QVERIFY2(records.last().contains(u"programme quitté pendant le test"_s),
             qPrintable(records.last()));
    QVERIFY(bench.verdicts.isEmpty());
}

QTEST_MAIN(TestCheckWindow)
#include "tst_check_window.moc"
