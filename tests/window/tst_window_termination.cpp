/*
 * Runs the real main window on a pseudo-terminal, raises a signal in the test's own process and
 * checks how the window ends. Each data row pairs a signal with its expected exit status. The port
 * must be connected and its lock file present before the signal, or the later checks that both are
 * gone would prove nothing.
 */
#include "adapter/sim_driver.h"
#include "commands/termination_signals.h"
#include "pseudo_terminal.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"
#include "window/window_termination.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

// A logout, a shutdown or a supervisor stops the reading window with a
// signal: the window must end as "Quitter" ends it, or the port's lock file
// stays and blocks every other user of the port until the next boot.
class TestWindowTermination : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected status is 128 plus the signal number: SIGTERM is 15, which gives 143.
    void endsAsQuitterDoes_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("SIGHUP") << SIGHUP << 129;
        QTest::newRow("SIGINT") << SIGINT << 130;
    }
    void endsAsQuitterDoes() {
        QFETCH(int, signalNumber);
        QFETCH(int, exitStatus);
        PseudoTerminal pty;
        QVERIFY(pty.IsOpen());
        const QTemporaryDir programFolder;
        adapter::SimDriver driver(std::vector<adapter::SimDevice>{
            {"Interface USB -> Compteur", pty.SlaveName().mid(5).toStdString(), {}, {}}});
        TForm_a_propos about;
        TForm1 window{TForm1Services{&driver, [](const std::string&) {}, [](const QString&) {},
                                     programFolder.path().toStdString()},
                      about};
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ComPort1().SetPort(pty.SlaveName());
        window.findChild<QPushButton*>(u"Button_connecter"_s)->click();
        QVERIFY(window.ComPort1().Connected());
        // Dropping the five characters of "/dev/" and replacing the slash turns "/dev/pts/3" into
        // "LCK..pts_3".
        const QString lockFile = u"/var/lock/LCK.."_s + pty.SlaveName().mid(5).replace(u'/', u'_');
        QVERIFY2(QFile::exists(lockFile), qPrintable(lockFile));

        commands::TerminationSignals signals;
        std::optional<int> status;
        // The callback only records the status, so the test process survives to check the window.
        // This must precede the raise: by default, each of these signals kills the process.
        window::QuitOnTerminationSignals(signals, window, [&status](int code) { status = code; });
        QCOMPARE(std::raise(signalNumber), 0);
        QTRY_VERIFY_WITH_TIMEOUT(status.has_value(), 10000);

        QCOMPARE(*status, exitStatus);
        QVERIFY(!window.ComPort1().Connected());
        QVERIFY(!QFile::exists(lockFile));
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestWindowTermination)
#include "tst_window_termination.moc"
