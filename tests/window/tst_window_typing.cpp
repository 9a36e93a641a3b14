#include "pseudo_terminal.h"
#include "terminal/terminal_view.h"
#include "window/application_fonts.h"
#include "window_fixture.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <termios.h>

using namespace Qt::StringLiterals;

namespace {

struct TypingBench : windowtest::PseudoTerminalWindow<PseudoTerminal> {
    QByteArray received;

    terminal::TerminalView* View() { return Control<terminal::TerminalView>(u"ComTerminal1"_s); }
    void ClickReading() { Control<QPushButton>(u"Button_connecter"_s)->click(); }
    // Gives the view the focus, as Tab does.
    bool FocusView() {
        window.show();
        if (!QTest::qWaitForWindowActive(&window)) {
            return false;
        }
        View()->setFocus(Qt::TabFocusReason);
        return View()->hasFocus();
    }
    const QByteArray& ReceivedSoFar() { return received += pty.ReadAvailable(); }
};

} // namespace

class TestWindowTyping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { window::LoadApplicationFonts(); }
    void typedKeysReachTheBoxWhileReading();
    void failedWriteIsShown();
};

void TestWindowTyping::typedKeysReachTheBoxWhileReading() {
    TypingBench bench;
    QVERIFY(bench.pty.IsOpen());
    QVERIFY(bench.FocusView());
    terminal::TerminalView& view = *bench.View();

    // Not reading: typed characters go nowhere, not even later.
    QTest::keyClicks(&view, u"lost"_s);
    QTest::keyClick(&view, Qt::Key_Return);

    bench.ClickReading();
    QVERIFY(bench.window.ComPort1().Connected());
    QVERIFY(bench.FocusView());
    QTest::keyClicks(&view, u"ADCO 1"_s);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Eacute, u"\u00e9"_s, Qt::NoModifier);
    QTRY_COMPARE(bench.ReceivedSoFar(), QByteArray("ADCO 1\r\xe9"));

    // What the box sends is still shown as it comes.
    bench.pty.Send("\x02\nADCO 056234673197 L\r\x03");
    QTRY_VERIFY(view.PlacedByteCount() > 0);

    // Reading stopped: typing sends nothing; started again, it does.
    bench.ClickReading();
    QVERIFY(!bench.window.ComPort1().Connected());
    QTest::keyClicks(&view, u"zz"_s);
    bench.ClickReading();
    QVERIFY(bench.FocusView());
    QTest::keyClicks(&view, u"Y"_s);
    QTRY_COMPARE(bench.ReceivedSoFar(), QByteArray("ADCO 1\r\xe9Y"));
    QVERIFY(bench.errors.isEmpty());
}

// The box takes nothing more, as after XOFF: the write fails on the line,
// after the key was handled, and the window says so.
void TestWindowTyping::failedWriteIsShown() {
    TypingBench bench;
    QVERIFY(bench.pty.IsOpen());
    bench.ClickReading();
    QVERIFY(bench.window.ComPort1().Connected());
    QVERIFY(bench.FocusView());
    QVERIFY(::tcflow(bench.pty.SlaveFd(), TCOOFF) == 0);

    QTest::keyClick(bench.View(), Qt::Key_X);
    QVERIFY(bench.errors.isEmpty()); // nothing waits inside the key handling
    QTRY_VERIFY_WITH_TIMEOUT(!bench.errors.isEmpty(), 10 * serial::SerialLine::WriteTimeoutMs);
    QVERIFY2(bench.errors.constFirst().contains(u"WriteFile function failed"_s),
             qPrintable(bench.errors.constFirst()));
}

QTEST_MAIN(TestWindowTyping)
#include "tst_window_typing.moc"
