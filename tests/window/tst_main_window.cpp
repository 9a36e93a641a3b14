/*
 * Drives the main window against a simulated adapter driver, with the serial line on a fake
 * device, a pseudo-terminal or the system's port. A test builds its own window, in most cases
 * activates it, which starts the detection of the box, then acts through mouse and key events. It
 * judges the outcome by the widgets, the driver calls recorded so far, the error texts recorded by
 * the fixture and the state of the line. Tests interested in the calls of one action clear the
 * record after activation, because detection itself leaves calls there. Observers and callbacks
 * catch the state in the middle of an action, where the order of steps shows.
 */
#include "adapter/sim_driver.h"
#include "ink.h"
#include "terminal/terminal_view.h"
#include "tests/serial/fake_serial_device.h"
#include "tests/terminal/screen_text.h"
#include "tests/window/window_fixture.h"
#include "window/Unit_a_propos.h"
#include "window/application_fonts.h"
#include "window/unit_principal.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <pty.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by Devices and by the test that attaches its box after the window is built.
constexpr char BoxDescription[] = "Interface USB -> Compteur";
// A bold caption carries at least this share of the ink of the same caption
// in the regular weight.
constexpr qint64 BoldInkPercent = 125;

// The port name given here comes back in the error text expected when the line fails to close.
std::vector<adapter::SimDevice> Devices(bool boxAttached) {
    if (!boxAttached) {
        return {};
    }
    return {{BoxDescription, "ttyQUALVEN0", {}, {}}};
}

// A main window on the simulated driver, with error boxes that only record.
// With fakePort, the serial line runs on a FakeSerialDevice (device), else on
// the system's port.
struct Bench : windowtest::OwnDriver<adapter::SimDriver>, windowtest::WindowFixture {
    // OwnDriver has to stay the first base: bases are built in the order of their declaration, so
    // the driver exists before WindowFixture receives it and is destroyed after it.
    explicit Bench(bool boxAttached, bool fakePort = false)
        : OwnDriver{adapter::SimDriver(Devices(boxAttached))}
        , WindowFixture(driver, {.fakePort = fakePort}) {}

    // Null while no widget of the application has the focus.
    QWidget* Focus() const { return QApplication::focusWidget(); }

    // Detection lists the attached devices once; nothing else here does.
    long long Detections() const {
        return std::ranges::count_if(driver.Calls(), [](const adapter::SimCall& call) {
            return call.call == adapter::FtCall::DeviceCount;
        });
    }

    // Only detection asks for the box's port.
    long long PortQueries() const {
        // The test that also clicks a meter counts these calls instead of the device listings.
        return std::ranges::count_if(driver.Calls(), [](const adapter::SimCall& call) {
            return call.call == adapter::FtCall::ComPortName;
        });
    }

    // Runs action once the about window's modal loop has started, then
    // returns when the about window is closed again.
    void WhileAboutOpen(const std::function<void()>& action) {
        // The timer must be set before the menu entry is triggered, as that call blocks until the
        // about window closes. A zero timer fires only from an event loop, here the modal one. The
        // visibility check allows for an action that has already closed the window itself.
        QTimer::singleShot(0, &about, [this, action] {
            action();
            if (about.isVisible()) {
                about.close();
            }
        });
        // Entry 1 of the menu is "A propos".
        Control<QMenuBar>(u"MainMenu1"_s)->actions().at(1)->trigger();
    }
};

// The controller side of a pseudo-terminal, standing for the box's port.
struct PseudoTerminal {
    PseudoTerminal() {
        int follower = -1;
        char name[128] = {};
        // Zero means success. After a failure portName stays empty, which a test can check before
        // it goes on. The follower side is closed at once because the window opens it again by its
        // name.
        if (openpty(&controller, &follower, name, nullptr, nullptr) == 0) {
            ::close(follower);
            portName = QString::fromLocal8Bit(name);
        }
    }
    ~PseudoTerminal() {
        if (controller >= 0) {
            ::close(controller);
        }
    }
    // A copy would close the same descriptor a second time.
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int controller = -1;
    QString portName;
};

// Opens the window's line on the pseudo-terminal; false when it stays closed.
bool OpenLine(TForm1& form, const PseudoTerminal& pty) {
    try {
        // The name and the rate are set before connecting, so that the line opens with them. Any
        // exception on the way counts as a line that stayed closed.
        form.ComPort1().SetPort(pty.portName);
        form.ComPort1().SetBaudRate(1200);
        form.ComPort1().SetConnected(true);
    } catch (const std::exception&) {
        return false;
    }
    return form.ComPort1().Connected();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so every window built later finds the fonts registered.
    void initTestCase() { window::LoadApplicationFonts(); }

    void initialState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        // True for labels that size themselves to their text: only the position and a sufficient
        // width are checked, since the exact width depends on the font.
        QTest::addColumn<bool>("fitsText");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("visible");

        // The object name also serves as the row's name in the test report, so it must be unique.
        const auto row = [](const char* name, const char* parent, QRect geometry, bool fitsText,
                            const QString& caption, int pixelSize, bool bold, bool visible = true) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(parent) << geometry
                                << fitsText << caption << pixelSize << bold << visible;
        };
        row("Panel1", "centralwidget", {0, 0, 601, 550}, false, {}, 11, false);
        row("Label_messages", "Panel1", {20, 192, 365, 24}, false, {}, 19, true, false);
        row("Panel2", "Panel1", {4, 16, 589, 145}, false, {}, 11, false);
        row("Label2", "Panel2", {168, 37, 89, 20}, true, u"Compteur :"_s, 16, true);
        row("Label_messages_interface", "Panel2", {8, 8, 577, 20}, false,
            u"Label_messages_interface"_s, 16, true);
        row("Label1", "Panel2", {16, 53, 34, 20}, true, u"Port"_s, 16, true);
        row("Label4", "Panel2", {360, 37, 55, 20}, true, u"Mode :"_s, 16, true);
        row("Panel3", "Panel2", {128, 56, 137, 81}, false, {}, 11, false);
        row("Buttoncpt1on", "Panel3", {9, 8, 96, 16}, false, u"Compteur 1"_s, 13, false);
        row("Buttoncpt2on", "Panel3", {8, 32, 97, 16}, false, u"Compteur 2"_s, 13, false);
        row("RadioButton1", "Panel3", {9, 56, 113, 16}, false, u"aucun compteur"_s, 13, false);
#ifdef Q_OS_WIN
        // This box ends at 56 + 57 = 113; the wider one of the other branch ends at 125, still
        // short of Panel3 at 128.
        row("Edit_port_com", "Panel2", {56, 53, 57, 24}, false, {}, 13, true);
#else
        // Widened into the free space before Panel3 for names like "ttyUSB99".
        row("Edit_port_com", "Panel2", {56, 53, 69, 24}, false, {}, 13, true);
#endif
        row("Panel_mode", "Panel2", {272, 56, 161, 81}, false, {}, 11, false);
        row("Button_historique", "Panel_mode", {8, 16, 137, 17}, false, u"Historique 1200 Bauds"_s,
            11, false);
        row("Button_standard", "Panel_mode", {8, 40, 137, 17}, false, u"Standard Linky (9600)"_s,
            11, false);
        row("Button_quitter", "Panel1", {480, 64, 81, 25}, false, u"Quitter"_s, 11, false);
        // The pixel size of -1 skips the font checks.
        row("ComTerminal1", "Panel1", {8, 168, 577, 369}, false, {}, -1, false);
        row("Button_connecter", "Panel1", {464, 96, 113, 57}, false, u"Lecture"_s, 11, false);
    }
    void initialState() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(bool, fitsText);
        QFETCH(QString, caption);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, visible);

        // The window is not activated, so what is checked is the state before detection.
        const Bench bench(true);
        const QWidget* control = bench.Control(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        // Answers whether the control would show with the form, so it works while the form itself
        // is not on the screen.
        QCOMPARE(control->isVisibleTo(bench.form.get()), visible);
        QVERIFY(control->isEnabled());

        // Stays null for panels and for the terminal view, which compares equal to their empty
        // caption.
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            text = button->text();
            // No meter and no mode is chosen in advance.
            QVERIFY(!button->isChecked());
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
            text = edit->text();
            QVERIFY(edit->isReadOnly());
            QCOMPARE(edit->cursor().shape(), Qt::ForbiddenCursor);
        }
        QCOMPARE(text, caption);

        if (fitsText) {
            QCOMPARE(control->pos(), geometry.topLeft());
            QVERIFY(control->width() >= control->fontMetrics().horizontalAdvance(caption));
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        // The terminal view's font is its own business.
        if (pixelSize > 0) {
            // 8, 10, 12 and 14 pt are 11, 13, 16 and 19 pixels at 96 dpi.
            QCOMPARE(qRound(control->font().pointSizeF() * 96 / 72), pixelSize);
            // Looks at the face that was matched, not at the weight that was asked for.
            QCOMPARE(QFontInfo(control->font()).bold(), bold);
        }
    }

    void window() {
        Bench bench(true);
        TForm1& form = *bench.form;
        QCOMPARE(form.windowTitle(), u"QUALVEN tests"_s);
        QCOMPARE(form.pos(), QPoint(436, 187));
        QCOMPARE(form.font().family(), u"MS Sans Serif"_s);
        QVERIFY(!form.windowIcon().isNull());
        QVERIFY(bench.Activate());

        const QWidget* client = form.centralWidget();
        // The client area starts right below the menu bar, whose height depends on the style and
        // font.
        QCOMPARE(client->geometry(), QRect(QPoint(0, form.menuBar()->height()), QSize(601, 550)));
        // Dragging the frame changes nothing.
        form.resize(800, 800);
        QCOMPARE(client->size(), QSize(601, 550));
        // The status line below it adds its own height.
        QCOMPARE(form.size(),
                 QSize(601, 550 + form.menuBar()->height() + form.statusBar()->height()));

        const QList<QAction*> items = bench.Control<QMenuBar>(u"MainMenu1"_s)->actions();
        // The automatic check, the learning of the bench's meters, the
        // operator and the quality report come after the two original
        // commands.
        QCOMPARE(items.size(), 6);
        // Other tests trigger entries by position, 0 for "Quitter" and 1 for "A propos", so a new
        // entry may not come before these two.
        QCOMPARE(items.at(0)->objectName(), u"Files1"_s);
        QCOMPARE(items.at(0)->text(), u"Quitter"_s);
        QCOMPARE(items.at(1)->objectName(), u"Apropos1"_s);
        QCOMPARE(items.at(1)->text(), u"A propos"_s);
        QCOMPARE(items.at(2)->objectName(), u"Testautomatique1"_s);
        QCOMPARE(items.at(2)->text(), u"Test automatique"_s);
        QCOMPARE(items.at(3)->objectName(), u"Apprendrecompteurs1"_s);
        QCOMPARE(items.at(3)->text(), u"Apprendre les compteurs"_s);
        QCOMPARE(items.at(4)->objectName(), u"Operateur1"_s);
        // Only the start is compared, because the rest depends on the operator.
        QVERIFY(items.at(4)->text().startsWith(u"Opérateur : "_s));
        QCOMPARE(items.at(5)->objectName(), u"Rapport1"_s);
        QCOMPARE(items.at(5)->text(), u"Rapport…"_s);
        for (const QAction* item : items) {
            // Each entry acts directly when triggered and opens no submenu.
            QVERIFY(item->menu() == nullptr);
            QVERIFY(item->shortcut().isEmpty());
        }
        // On a desktop with a global menu the commands stay in the window.
        QVERIFY(!form.menuBar()->isNativeMenuBar());
        QVERIFY(form.menuBar()->isVisible());
    }

    void colourAndStacking() {
        Bench bench(true);
        auto* message = bench.Control<QLabel>(u"Label_messages"_s);
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Without its own background the message would let the terminal's text show through.
        QVERIFY(message->autoFillBackground());
        QCOMPARE(
            bench.Control(u"Label_messages_interface"_s)->palette().color(QPalette::WindowText),
            QColor(Qt::blue));

        // Shown, the message lies over the terminal view; the push buttons lie
        // over Panel2.
        message->show();
        QWidget* panel1 = bench.Control(u"Panel1"_s);
        // childAt passes over hidden widgets, hence the show above. The point (30, 200) lies both
        // in the message, which starts at (20, 192), and in the terminal view, which starts at (8,
        // 168), so the result tells which one is on top.
        QCOMPARE(panel1->childAt(QPoint(30, 200)), message);
        // This point is inside both Panel2, which ends at y = 161, and the button, which starts at
        // (480, 64).
        QCOMPARE(panel1->childAt(QPoint(500, 70)), bench.Control(u"Button_quitter"_s));
        QCOMPARE(panel1->childAt(QPoint(500, 140)), bench.Control(u"Button_connecter"_s));
    }

    // Detection runs once, at the first activation, and nothing the operator
    // does with the windows runs it again.
    void detectionRunsOnce() {
        Bench bench(true);
        // Building the window alone must not look for the box.
        QCOMPARE(bench.Detections(), 0);
        QVERIFY(bench.Activate());
        QWidget* portBox = bench.Control(u"Edit_port_com"_s);
        QCOMPARE(bench.Focus(), portBox);
        QCOMPARE(bench.Detections(), 1);
        QVERIFY(bench.Control<QRadioButton>(u"Button_historique"_s)->isChecked());

        // Opens the about window and closes it again, which takes the activation away from the
        // form and gives it back.
        bench.WhileAboutOpen([] {});
        // The focus comes back through the event loop, so the check has to wait for it.
        QTRY_COMPARE(bench.Focus(), portBox);

        // A second top-level window takes the activation, as another program would.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(bench.Activate());

        // Minimizing and restoring is one more way to a new activation.
        bench.form->showMinimized();
        bench.form->showNormal();
        QVERIFY(bench.Activate());

        QCOMPARE(bench.Focus(), portBox);
        QCOMPARE(bench.Detections(), 1);
    }

    // Before the window is first activated (another program keeps the focus,
    // or no window manager activates it) the box is detected all the same,
    // and the first click on a meter routes that meter on the detected box;
    // "Lecture" then reads the detected port.
    void detectionBeforeAnyControlActs_data() {
        QTest::addColumn<bool>("showHandled");
        QTest::newRow("clicked at once") << false;
        QTest::newRow("clicked once shown") << true;
    }
    void detectionBeforeAnyControlActs() {
        QFETCH(bool, showHandled);
        // Declared before the bench so that it is destroyed after it: the window lets go of the
        // port while the controller side is still open.
        const PseudoTerminal pty;
        QVERIFY(!pty.portName.isEmpty());
        // Starts with no device because the port's name is known only at run time; the box is
        // added on the next line, before the window is shown.
        Bench bench(false);
        bench.driver.Devices().push_back({BoxDescription, pty.portName.toStdString(), {}, {}});
        std::vector<std::uint8_t> masks;
        // The observer keeps the mask of each bit mode call, in order.
        bench.driver.SetBitModeObserver(
            [&](int, std::uint8_t mask, std::uint8_t) { masks.push_back(mask); });

        bench.form->show();
        if (showHandled) {
            // What the window posted for itself, without the activation that
            // the window system has queued.
            QCoreApplication::sendPostedEvents(bench.form.get(), QEvent::MetaCall);
            // A count of 1 shows that detection ran from the posted call alone.
            QCOMPARE(bench.PortQueries(), 1);
            QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), pty.portName);
        }
        // If the window were active, the test would only repeat the ordinary path through
        // activation.
        QVERIFY(!bench.form->isActiveWindow());

        auto* meter1 = bench.Control<QRadioButton>(u"Buttoncpt1on"_s);
        // The row "clicked at once" goes straight from show to this click, without sending the
        // posted events in between.
        QTest::mouseClick(meter1, Qt::LeftButton);
        QVERIFY(meter1->isChecked());
        // The whole list is compared, so a second routing of the same meter would fail as well.
        QCOMPARE(masks, std::vector<std::uint8_t>{0x11});
        QVERIFY2(bench.adapterErrors.isEmpty(), qPrintable(bench.adapterErrors.join(u'\n')));

        QTest::mouseClick(bench.Control(u"Button_connecter"_s), Qt::LeftButton);
        QVERIFY(bench.form->ComPort1().Connected());
        // Eight bytes: the start byte, a line feed, the four letters, a carriage return and the
        // end byte. Written on the controller side, they arrive at the window's line as received
        // data.
        const QByteArray frame = "\x02\nADCO\r\x03"_ba;
        QCOMPARE(::write(pty.controller, frame.constData(), static_cast<std::size_t>(frame.size())),
                 static_cast<ssize_t>(frame.size()));
        auto* view = bench.Control<terminal::TerminalView>(u"ComTerminal1"_s);
        // The bytes pass through the system's port and the event loop, so their arrival has no
        // fixed moment. The wait ends as soon as the row matches.
        QTRY_COMPARE_WITH_TIMEOUT(RowText(view->Screen(), 1), u"ADCO"_s, 30'000);
        QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), pty.portName);
        QVERIFY(bench.applicationErrors.isEmpty());
        // Detection ran once: the show that came first did not run it again.
        QCoreApplication::processEvents();
        // The events processed just above include the window's pending ones, which would have
        // raised the count if they started detection again.
        QCOMPARE(bench.PortQueries(), 1);
    }

    void tabWalk_data() {
        QTest::addColumn<bool>("boxAttached");
        QTest::addColumn<QStringList>("selected");
        // The names of the widgets that have the focus after each Tab, starting from the port box.
        // Each list ends with the port box again, which shows that the walk is a closed circle.
        QTest::addColumn<QStringList>("walk");
        QTest::newRow("no meter selected")
            << true << QStringList{}
            << QStringList{u"Button_historique"_s, u"Button_quitter"_s, u"ComTerminal1"_s,
                           u"Button_connecter"_s, u"Edit_port_com"_s};
        // A group of radio buttons is one stop, on its checked button. With meter 2 selected the
        // walk has six stops, against five above, where no meter is checked and the meters are
        // passed over.
        QTest::newRow("meter 2 and Standard selected")
            << true << QStringList{u"Buttoncpt2on"_s, u"Button_standard"_s}
            << QStringList{u"Button_standard"_s,  u"Button_quitter"_s, u"ComTerminal1"_s,
                           u"Button_connecter"_s, u"Buttoncpt2on"_s,   u"Edit_port_com"_s};
        // The disabled button drops out, and the checked "aucun compteur" takes a stop of its own.
        QTest::newRow("Lecture disabled by a failed detection")
            << false << QStringList{u"RadioButton1"_s}
            << QStringList{u"Button_historique"_s, u"Button_quitter"_s, u"ComTerminal1"_s,
                           u"RadioButton1"_s, u"Edit_port_com"_s};
    }
    void tabWalk() {
        QFETCH(bool, boxAttached);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, walk);
        Bench bench(boxAttached);
        QVERIFY(bench.Activate());
        QCOMPARE(bench.Control(u"Button_connecter"_s)->isEnabled(), boxAttached);
        for (const QString& name : selected) {
            // Selects the button without giving it the focus, so the walk still starts from the
            // port box.
            bench.Control<QRadioButton>(name)->setChecked(true);
        }
        QCOMPARE(bench.Focus(), bench.Control(u"Edit_port_com"_s));

        QStringList visited;
        for (qsizetype step = 0; step < walk.size(); ++step) {
            // The key goes to whatever has the focus now, so each step continues from the one
            // before.
            QTest::keyClick(bench.Focus(), Qt::Key_Tab);
            visited.append(bench.Focus()->objectName());
        }
        QCOMPARE(visited, walk);
    }

    void selectedMeterClickSwitchesNothing() {
        Bench bench(true);
        QVERIFY(bench.Activate());
        auto* meter1 = bench.Control<QRadioButton>(u"Buttoncpt1on"_s);
        QTest::mouseClick(meter1, Qt::LeftButton);
        QVERIFY(meter1->isChecked());
        // Drops the calls of detection and of the first click, which did switch the meter.
        bench.driver.ClearCalls();

        QTest::mouseClick(meter1, Qt::LeftButton);
        // Space is the keyboard's way of clicking a radio button and must be just as harmless on a
        // selected one.
        QTest::keyClick(meter1, Qt::Key_Space);
        QVERIFY(bench.driver.Calls().empty());

        // The counter-check: another meter does reach the driver, so the empty record above is not
        // due to a driver that records nothing.
        QTest::mouseClick(bench.Control(u"Buttoncpt2on"_s), Qt::LeftButton);
        QVERIFY(!bench.driver.Calls().empty());
    }

    // "Quitter", from the button or the menu: the line closes, then the meter
    // lines are released, then the window closes.
    void quit_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("boxAttached");
        QTest::newRow("button") << false << true;
        QTest::newRow("menu") << true << true;
        QTest::newRow("button, no box") << false << false;
        QTest::newRow("menu, no box") << true << false;
    }
    void quit() {
        QFETCH(bool, fromMenu);
        QFETCH(bool, boxAttached);
        Bench bench(boxAttached);
        TForm1& form = *bench.form;
        QVERIFY(bench.Activate());
        const PseudoTerminal pty;
        // The result is not asserted, because the checks below hold whether or not the line could
        // be opened.
        const bool lineWasOpen = OpenLine(form, pty);

        // A snapshot taken at the moment of a bit mode call. It places that call in the sequence:
        // after the line's closing and before the window's.
        struct Step {
            bool lineOpen;
            bool windowVisible;
            std::uint8_t mask;
            std::uint8_t mode;
        };
        std::vector<Step> bitModes;
        bench.driver.SetBitModeObserver([&](int, std::uint8_t mask, std::uint8_t mode) {
            bitModes.push_back({form.ComPort1().Connected(), form.isVisible(), mask, mode});
        });
        // Detection has left calls behind; without them the first recorded call is the first one
        // "Quitter" makes.
        bench.driver.ClearCalls();

        if (fromMenu) {
            bench.Control<QMenuBar>(u"MainMenu1"_s)->actions().at(0)->trigger();
        } else {
            QTest::mouseClick(bench.Control(u"Button_quitter"_s), Qt::LeftButton);
        }

        QVERIFY(!form.isVisible());
        QVERIFY(!form.ComPort1().Connected());
        QVERIFY(bench.applicationErrors.isEmpty());
        const auto& calls = bench.driver.Calls();
        QVERIFY(!calls.empty());
        // The release attempt is made even without a box.
        QCOMPARE(calls.front().call, adapter::FtCall::DeviceCount);
        if (boxAttached) {
            QCOMPARE(bitModes.size(), 1u);
            // With the line already closed and the window still visible, the release can only have
            // come between these two steps.
            QCOMPARE(bitModes.front().lineOpen, false);
            QCOMPARE(bitModes.front().windowVisible, true);
            QCOMPARE(bitModes.front().mask, 0x00);
            QCOMPARE(bitModes.front().mode, 0x20);
        } else {
            // Without a box the sequence ends at the device listing and no bit mode is set.
            QVERIFY(bitModes.empty());
        }
        Q_UNUSED(lineWasOpen);
    }

    // Closing from the title bar runs none of the quit sequence.
    void titleBarClose() {
        Bench bench(true);
        TForm1& form = *bench.form;
        QVERIFY(bench.Activate());
        const PseudoTerminal pty;
        const bool lineWasOpen = OpenLine(form, pty);
        bench.driver.ClearCalls();

        // close() sends the window the same close event as the title bar does.
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QVERIFY(bench.driver.Calls().empty());
        // The line keeps the state it had, open or closed, whatever OpenLine achieved.
        QCOMPARE(form.ComPort1().Connected(), lineWasOpen);
    }

    void aboutWindow() {
        Bench bench(true);
        QVERIFY(bench.Activate());
        QWidget* portBox = bench.Control(u"Edit_port_com"_s);

        QPoint firstPlace;
        // The position is read inside the action, while the window is open. A QCOMPARE that fails
        // in here leaves only the lambda: the failure is recorded, but the test goes on.
        bench.WhileAboutOpen([&] {
            QCOMPARE(QApplication::activeModalWidget(), &bench.about);
            firstPlace = bench.about.pos();
            // Moved away from its first place to see whether the next opening keeps the new one.
            bench.about.move(500, 300);
        });
        QCOMPARE(firstPlace, QPoint(424, 217));
        QVERIFY(!bench.about.isVisible());
        QTRY_COMPARE(bench.Focus(), portBox);

        QPoint secondPlace;
        bench.WhileAboutOpen([&] {
            QCOMPARE(QApplication::activeModalWidget(), &bench.about);
            secondPlace = bench.about.pos();
            // Here the window's own button closes it, so WhileAboutOpen finds it hidden and leaves
            // it alone.
            bench.about.findChild<QPushButton*>(u"Button1"_s)->click();
        });
        QCOMPARE(secondPlace, QPoint(500, 300));
        QTRY_COMPARE(bench.Focus(), portBox);
        QCOMPARE(bench.Detections(), 1);
    }

    // While the about window is open the main window takes no input.
    void aboutBlocksMainWindow() {
        Bench bench(true);
        QVERIFY(bench.Activate());
        bench.driver.ClearCalls();
        QWidget* quit = bench.Control(u"Button_quitter"_s);
        bench.WhileAboutOpen([&] {
            // The click is sent to the native window, the route a real click takes and where modal
            // blocking applies. The button's centre is therefore converted to the form's
            // coordinates.
            QTest::mouseClick(bench.form->windowHandle(), Qt::LeftButton, {},
                              quit->mapTo(bench.form.get(), quit->rect().center()));
            // Delivers the click while the about window is still open; afterwards it would no
            // longer be blocked.
            QCoreApplication::processEvents();
        });
        // Had the click reached "Quitter", the form would be hidden and the driver would have been
        // called.
        QVERIFY(bench.form->isVisible());
        QVERIFY(bench.driver.Calls().empty());
    }

    // The error boxes that reading causes wait for the event loop: never
    // inside the code that raised them.
    void readingErrorsShownLater() {
        Bench bench(true);
        Q_EMIT bench.form->ComPort1().WriteFailed(u"WriteFile function failed"_s);
        // Checked right after the signal, before any event is processed: an entry here would mean
        // that the box opened inside the emitting code.
        QVERIFY(bench.applicationErrors.isEmpty());
        // The recorded text ends with a full stop that the signal's text does not have.
        QTRY_COMPARE(bench.applicationErrors, QStringList{u"WriteFile function failed."_s});
    }

    // The view keeps the focus policy and the frame it sets itself: the form
    // overrides neither.
    void viewKeepsItsOwnSettings() {
        Bench bench(true, true);
        QVERIFY(bench.Activate());
        auto* view = bench.Control<terminal::TerminalView>(u"ComTerminal1"_s);
        // This policy accepts the focus from Tab and leaves out clicks.
        QCOMPARE(view->focusPolicy(), Qt::TabFocus);
        QCOMPARE(view->frameShape(), QFrame::WinPanel);
        QCOMPARE(view->frameShadow(), QFrame::Sunken);
        QCOMPARE(view->frameWidth(), 2);
        QCOMPARE(view->viewport()->pos(), QPoint(2, 2));

        // The single sunken border, as drawn: dark then shadow at the top
        // left, light then midlight at the bottom right, black inside.
        const QImage shown = Rendered(*view);
        const QPalette& colours = view->palette();
        // The last column and row: a view 577 pixels wide and 369 high gives 576 and 368.
        const int right = view->width() - 1;
        const int bottom = view->height() - 1;
        const auto colourAt = [&](int x, int y) {
            return QColor(shown.pixel(x, y)).name();
        };
        // Coordinate 40 keeps the sample away from the corners, where two edges meet.
        QCOMPARE(colourAt(0, 40), colours.color(QPalette::Dark).name());
        QCOMPARE(colourAt(1, 40), colours.color(QPalette::Shadow).name());
        QCOMPARE(colourAt(right, 40), colours.color(QPalette::Light).name());
        // One pixel in from the edge is the inner line of the two; the outer one is Light.
        QCOMPARE(colourAt(40, bottom - 1), colours.color(QPalette::Midlight).name());
        // With a frame two pixels wide, x = 2 is the first pixel of the viewport.
        QCOMPARE(colourAt(2, 40), QColor(Qt::black).name());
    }

    // A click into the view leaves the focus where it was, so nothing typed
    // afterwards reaches the line; keys reach it only once Tab has given the
    // view the focus.
    void clickInViewLeavesTheFocus() {
        Bench bench(true, true);
        QVERIFY(bench.Activate());
        auto* view = bench.Control<terminal::TerminalView>(u"ComTerminal1"_s);
        QWidget* portBox = bench.Control(u"Edit_port_com"_s);
        QTest::mouseClick(bench.Control(u"Button_connecter"_s), Qt::LeftButton);
        QVERIFY(bench.form->ComPort1().Connected());
        QWidget* lecture = bench.Control(u"Button_connecter"_s);
        // The click has moved the focus from the port box to this button, so there is a definite
        // place it must not leave.
        QCOMPARE(bench.Focus(), lecture);

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        // A double click reaches the widget as an event of its own and needs its own check.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(bench.Focus(), lecture);
        QVERIFY(!view->hasFocus());
        // The letters go to the button, which has no use for them; the line is open, so any byte
        // that leaked would be recorded.
        QTest::keyClicks(bench.Focus(), u"ab"_s);
        QCOMPARE(bench.device->written, QByteArray());

        // Shift+Tab from "Lecture" is the view.
        QTest::keyClick(bench.Focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(bench.Focus(), view);
        // Five keys give five bytes: A is sent as it is, Return as a carriage return, Ctrl+Return
        // as a line feed, Backspace as \b and Ctrl+Backspace as 0x7f.
        QTest::keyClicks(view, u"A"_s);
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(bench.device->written, QByteArray("A\r\n\b\x7f"));
        Q_UNUSED(portBox);
    }

    // Enter and Space click the push button that has the focus.
    void keysClickFocusedButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("Lecture, Enter") << u"Button_connecter"_s << int(Qt::Key_Return);
        // Qt gives the keypad's Enter its own key code, so it is tried separately from Return.
        QTest::newRow("Lecture, keypad Enter") << u"Button_connecter"_s << int(Qt::Key_Enter);
        QTest::newRow("Lecture, Space") << u"Button_connecter"_s << int(Qt::Key_Space);
        QTest::newRow("Quitter, Enter") << u"Button_quitter"_s << int(Qt::Key_Return);
        QTest::newRow("Quitter, Space") << u"Button_quitter"_s << int(Qt::Key_Space);
    }
    void keysClickFocusedButtons() {
        QFETCH(QString, button);
        QFETCH(int, key);
        // The fake port lets "Lecture" open the line without any hardware.
        Bench bench(true, true);
        QVERIFY(bench.Activate());
        auto* pushButton = bench.Control<QPushButton>(button);
        pushButton->setFocus(Qt::TabFocusReason);
        QCOMPARE(bench.Focus(), pushButton);

        QTest::keyClick(pushButton, Qt::Key(key));
        // The same key pressed twice starts and stops the reading. The caption after the stop is
        // "lecture" in lower case, not the "Lecture" the window starts with.
        if (button == u"Button_connecter"_s) {
            QVERIFY(bench.form->ComPort1().Connected());
            QCOMPARE(pushButton->text(), u"arret lecture"_s);
            QTest::keyClick(pushButton, Qt::Key(key));
            QVERIFY(!bench.form->ComPort1().Connected());
            QCOMPARE(pushButton->text(), u"lecture"_s);
        } else {
            QVERIFY(!bench.form->isVisible());
        }
    }

    // Bold captions are drawn visibly heavier than the regular weight of
    // the same face, not merely asked for in bold.
    void boldCaptionsAreBold_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("Compteur :") << u"Label2"_s;
        QTest::newRow("Port") << u"Label1"_s;
        QTest::newRow("Mode :") << u"Label4"_s;
        QTest::newRow("detection message") << u"Label_messages_interface"_s;
        QTest::newRow("failure message") << u"Label_messages"_s;
    }
    void boldCaptionsAreBold() {
        QFETCH(QString, name);
        // Without a box detection fails, which gives the failure message its text; it is empty
        // when the window is built.
        Bench bench(false);
        QVERIFY(bench.Activate());
        auto* label = bench.Control<QLabel>(name);
        // An empty caption would compare no ink with no ink and pass.
        QVERIFY(!label->text().isEmpty());
        const qint64 bold = LabelInk(*label);
        const qint64 regular = RegularTwinInk(*label);
        // Cross-multiplied to stay in whole numbers: with 400 for the regular weight, the bold
        // caption needs at least 500, as 500 * 100 equals 400 * 125.
        QVERIFY2(bold * 100 >= regular * BoldInkPercent,
                 qPrintable(u"bold %1, regular %2"_s.arg(bold).arg(regular)));
    }

    // Port names as the system gives them show whole in the port box, each
    // glyph at its own place.
    void portNamesShowWhole_data() {
        QTest::addColumn<QString>("portName");
        QTest::newRow("ttyUSB99") << u"ttyUSB99"_s;
        QTest::newRow("ttyUSB10") << u"ttyUSB10"_s;
        QTest::newRow("ttyUSB0") << u"ttyUSB0"_s;
        QTest::newRow("pts/12") << u"pts/12"_s;
        QTest::newRow("pts/0") << u"pts/0"_s;
        QTest::newRow("COM7") << u"COM7"_s;
        QTest::newRow("no port") << u"------"_s;
    }
    void portNamesShowWhole() {
        QFETCH(QString, portName);
        Bench bench(true);
        auto* box = bench.Control<QLineEdit>(u"Edit_port_com"_s);
        QCOMPARE(box->pos(), QPoint(56, 53));
        // The last column of the box is 56 + 69 - 1 = 124 with the wider geometry, left of Panel3
        // at 128.
        QVERIFY(box->geometry().right() < bench.Control(u"Panel3"_s)->x());
        box->setText(portName);
        // Both images are compared with this same background to find the inked columns. In the
        // box's image a margin of 3 pixels on each side is left out, so that the frame does not
        // count as ink.
        const QColor base = box->palette().color(QPalette::Base);
        const QColor text = box->palette().color(QPalette::Text);
        const QList<int> shown =
            InkedColumns(Rendered(*box), base, box->rect().adjusted(3, 3, -3, -3));
        // The first and last columns are read below, which needs at least one.
        QVERIFY(!shown.isEmpty());

        // The same text drawn alone in the box's font, with room to spare.
        const QFontMetrics metrics(box->font());
        // Twenty spare pixels on either side of the text, which is drawn from x = 20, so that a
        // glyph reaching past its advance is not cut off.
        QImage alone(metrics.horizontalAdvance(portName) + 40, box->height(), QImage::Format_RGB32);
        alone.fill(base);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&alone);
            painter.setFont(box->font());
            painter.setPen(text);
            painter.drawText(20, metrics.ascent() + 2, portName);
        }
        const QList<int> whole = InkedColumns(alone, base, alone.rect());
        QVERIFY(!whole.isEmpty());
        // Widths are compared, not places, because the two texts start at different columns. One
        // pixel of difference is allowed for rounding: columns 5 to 60 against 20 to 76 give 55
        // and 56 and pass.
        QVERIFY2(qAbs((shown.last() - shown.first()) - (whole.last() - whole.first())) <= 1,
                 qPrintable(u"shown %1 px wide, whole %2 px"_s.arg(shown.last() - shown.first())
                                .arg(whole.last() - whole.first())));

        // No glyph stands apart from its neighbours ("pts/ 0").
        int widestGap = 0;
        // Counts the blank columns between two inked ones: columns 10 and 14 leave 14 - 10 - 1 =
        // 3, which is too many. Starting at 1 gives each column a predecessor.
        for (qsizetype i = 1; i < shown.size(); ++i) {
            widestGap = std::max(widestGap, shown.at(i) - shown.at(i - 1) - 1);
        }
        QVERIFY2(widestGap <= 2, qPrintable(u"gap of %1 px"_s.arg(widestGap)));
    }

    // Panel1: the raised bevel of every panel inside a single-line border.
    void panelBorder() {
        Bench bench(true);
        QVERIFY(bench.Activate());
        QWidget* panel = bench.Control(u"Panel1"_s);
        const QImage shown = Rendered(*panel);
        const QPalette& colours = panel->palette();
        // For a panel of 601 by 550 these are 600 and 549.
        const int right = panel->width() - 1;
        const int bottom = panel->height() - 1;
        const auto colourAt = [&](int x, int y) {
            return QColor(shown.pixel(x, y)).name();
        };
        // One point on each of the four sides, far from the corners; all must have the same
        // colour.
        for (const QPoint outer :
             {QPoint(0, 300), QPoint(300, 0), QPoint(right, 300), QPoint(300, bottom)}) {
            QCOMPARE(colourAt(outer.x(), outer.y()), colours.color(QPalette::WindowText).name());
        }
        // The second ring of pixels is the bevel. Light at the left and top with dark at the right
        // and bottom is what makes it look raised.
        QCOMPARE(colourAt(1, 300), colours.color(QPalette::Light).name());
        QCOMPARE(colourAt(300, 1), colours.color(QPalette::Light).name());
        QCOMPARE(colourAt(right - 1, 300), colours.color(QPalette::Dark).name());
        QCOMPARE(colourAt(300, bottom - 1), colours.color(QPalette::Dark).name());
        // The third pixel is already the panel's background, so border and bevel together are two
        // pixels thick.
        QCOMPARE(colourAt(2, 300), colours.color(QPalette::Window).name());
    }

    // With no device attached the release of the meter lines fails to open
    // the box; its error box shows while the window is still there.
    void quitWithoutDeviceShowsTheFailedOpenFirst() {
        Bench bench(false);
        QVERIFY(bench.Activate());
        // Detection at activation has already run without a box, and what it recorded must not be
        // counted as the work of "Quitter".
        bench.adapterErrors.clear();
        bench.windowShownAtAdapterError.clear();
        QTest::mouseClick(bench.Control(u"Button_quitter"_s), Qt::LeftButton);
        QCOMPARE(bench.adapterErrors.size(), 1);
        // Looks only for the name of the failed step, not for the full wording.
        QVERIFY2(
            bench.adapterErrors.constFirst().contains(u"Open_USB_Device_By_Device_Description"_s),
            qPrintable(bench.adapterErrors.constFirst()));
        // Exactly one entry, true: the form was still visible when the error was raised.
        QCOMPARE(bench.windowShownAtAdapterError, QList<bool>{true});
        // The failed release does not keep the window from closing.
        QVERIFY(!bench.form->isVisible());
    }

    // A line that fails to close stops the quit sequence at its first step.
    void quitWhenTheLineFailsToClose() {
        Bench bench(true, true);
        QVERIFY(bench.Activate());
        QTest::mouseClick(bench.Control(u"Buttoncpt1on"_s), Qt::LeftButton);
        QTest::mouseClick(bench.Control(u"Button_connecter"_s), Qt::LeftButton);
        QVERIFY(bench.form->ComPort1().Connected());
        // Set only after the line is open, so that the failure strikes on closing.
        bench.device->FailAt(FakeSerialDevice::Step::Purge);
        bench.driver.ClearCalls();

        QTest::mouseClick(bench.Control(u"Button_quitter"_s), Qt::LeftButton);
        // The text carries the name of the detected port, the one Devices gives the box.
        QCOMPARE(bench.applicationErrors,
                 QStringList{u"COM Port Error: PurgeComm function failed on ttyQUALVEN0."_s});
        QVERIFY(bench.form->isVisible());
        QVERIFY(bench.form->ComPort1().Connected());
        // The release of the meter lines comes after the line's closing and was therefore not
        // tried.
        QVERIFY(bench.driver.Calls().empty());

        // A later "Quitter" tries again.
        bench.device->FailAt(FakeSerialDevice::Step::None);
        // The same click now goes through, so the failed attempt has left nothing behind that
        // blocks it.
        QTest::mouseClick(bench.Control(u"Button_quitter"_s), Qt::LeftButton);
        QVERIFY(!bench.form->isVisible());
        QVERIFY(!bench.form->ComPort1().Connected());
    }

    // Each chunk is on the screen before the frame splitter sees it.
    void viewReceivesEachChunkBeforeTheSplitter() {
        Bench bench(true, true);
        QVERIFY(bench.Activate());
        QTest::mouseClick(bench.Control(u"Button_connecter"_s), Qt::LeftButton);
        auto* view = bench.Control<terminal::TerminalView>(u"ComTerminal1"_s);
        // Holds row 1 of the screen as it stood when each frame was reported.
        QStringList rowsAtFrame;
        bench.form->ComDataPacket1().SetOnPacket(
            [&](std::string_view) { rowsAtFrame.append(RowText(view->Screen(), 1)); });
        bench.device->Receive("\x02\nADCO\r\x03"_ba);
        // Compared without waiting, so the chunk has to travel the whole way inside Receive. A
        // splitter served before the view would have recorded a row without the text.
        QCOMPARE(rowsAtFrame, QStringList{u"ADCO"_s});
    }

    // A failed detection leaves the line's port name as it was.
    void failedDetectionKeepsThePortName() {
        Bench bench(false);
        // Read before activation, since detection is what might change it.
        const QString before = bench.form->ComPort1().Port();
        QVERIFY(bench.Activate());
        QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), u"------"_s);
        // The box shows dashes for a missing port, but they must not become the line's port name.
        QCOMPARE(bench.form->ComPort1().Port(), before);
        QCOMPARE(before, u"COM1"_s);
    }

    // An exception raised inside detection reaches the application error box.
    void exceptionInDetectionIsShown() {
        // Fails at the device listing, the call by which the other tests count detections. A plain
        // exception is thrown, not a driver status, to take the path of unexpected errors.
        struct FailingDriver : adapter::SimDriver {
            adapter::FtStatus DeviceCount(std::int32_t&) override {
                throw std::runtime_error("Liste des interfaces illisible");
            }
        } driver;
        // Uses the fixture directly, because Bench brings its own driver. The failing driver is
        // declared first and so outlives the window.
        windowtest::WindowFixture window(driver);
        QVERIFY(window.Activate());
        // As with reading errors, the shown text gains a final full stop.
        QCOMPARE(window.applicationErrors, QStringList{u"Liste des interfaces illisible."_s});
        QVERIFY(window.form->isVisible());
    }
};

// The class with Q_OBJECT is declared in this source file, so the .moc file has to be included
// after it.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
