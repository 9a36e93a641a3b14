/*
 * Drives the main window and its about window with Qt test events and checks layout, focus, device
 * calls and error texts. Each test builds its own Bench, which joins a simulated driver, a
 * temporary program folder and recording error callbacks to a new TForm1. The tests find controls
 * by object name, act on them, then read the driver's call log to learn what the window asked of
 * the box. Tests that depend on detection must call Activate first, and those that look at one
 * step clear the log just before it. Tests about the serial line open it through OpenLine on a
 * pseudo-terminal.
 */
#include "adapter/sim_driver.h"
#include "app/Unit_a_propos.h"
#include "app/application_fonts.h"
#include "app/unit_principal.h"
#include "reading/terminal_view.h"

#include <QAction>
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

// With a device of this description attached, tabWalk expects Button_connecter to be enabled after
// detection; with an empty device list it expects it disabled.
constexpr char BoxDescription[] = "Interface USB -> Compteur";

// A main window on the simulated driver, with error boxes that only record.
struct Bench {
    // The device is put in the driver's list before the form exists, so the detection made at the
    // first activation already finds it.
    explicit Bench(bool boxAttached) {
        if (boxAttached) {
            driver.Devices().push_back({BoxDescription, "ttyQUALVEN0", {}});
        }
        TForm1Services services;
        services.driver = &driver;
        // Both callbacks keep the address of this Bench and append to its lists. A Bench must
        // therefore stay where it was built; its about member is a QObject, which already rules
        // out copying and moving.
        services.adapterErrors = [this](const std::string& text) {
            adapterErrors.append(QString::fromStdString(text));
        };
        services.applicationErrors = [this](const QString& text) {
            applicationErrors.append(text);
        };
        services.programFolder = folder.path();
        form = std::make_unique<TForm1>(std::move(services), about);
    }

    template <typename T = QWidget>
    T* Control(const QString& name) const {
        // Gives null when no child has that name or when it is of another type than T. Only
        // initialState checks for this, since it takes its names from a table; elsewhere a renamed
        // control would crash the test.
        return form->findChild<T*>(name);
    }

    // Null while no window of the application has the focus, which can last a moment after a modal
    // window closes. Tests that look right after such a close use QTRY_COMPARE for that reason.
    QWidget* Focus() const { return QApplication::focusWidget(); }

    // Shows the window and waits until it is the active one.
    bool Activate() const {
        form->show();
        form->activateWindow();
        // Gives false when the window system has not made the window active before the time limit.
        // Callers put it in QVERIFY, because focus and detection checks mean nothing on an
        // inactive window.
        return QTest::qWaitForWindowActive(form.get());
    }

    // Detection lists the attached devices once; nothing else here does.
    long long Detections() const {
        // Counts over the log since it was last cleared, so a test that wants the total since
        // construction must not call ClearCalls. Quitting also starts with a DeviceCount call, and
        // the count is only read in tests that have not quit.
        return std::ranges::count_if(driver.Calls(), [](const adapter::SimCall& call) {
            return call.call == adapter::FtCall::DeviceCount;
        });
    }

    // Runs action once the about window's modal loop has started, then
    // returns when the about window is closed again.
    void WhileAboutOpen(const std::function<void()>& action) {
        // The timer is queued before the menu item is triggered because trigger does not return
        // until the about window closes. A zero timer fires in the next event loop to run, here
        // the modal one.
        QTimer::singleShot(0, &about, [this, action] {
            action();
            // An action may have closed the window itself, as the Button1 click in aboutWindow
            // does. Otherwise this close ends the modal loop. A QCOMPARE that fails inside action
            // returns only from action, so the close still happens and the test does not hang.
            if (about.isVisible()) {
                about.close();
            }
        });
        Control<QMenuBar>(u"MainMenu1"_s)->actions().at(1)->trigger();
    }

    // Members are destroyed in reverse order, so form goes first, while the driver, the lists and
    // the about window it was given still exist. Keep form last.
    adapter::SimDriver driver;
    QTemporaryDir folder;
    QStringList adapterErrors;
    QStringList applicationErrors;
    TForm_a_propos about;
    std::unique_ptr<TForm1> form;
};

// The controller side of a pseudo-terminal, standing for the box's port.
struct PseudoTerminal {
    // When openpty fails, controller stays -1 and portName stays empty, and the object can still
    // be used and destroyed.
    PseudoTerminal() {
        int follower = -1;
        char name[128] = {};
        if (openpty(&controller, &follower, name, nullptr, nullptr) == 0) {
            ::close(follower);
            // Only the name of the follower side is kept, because the window opens the port by
            // name itself. The controller side stays open for the life of the object, so that the
            // port goes on existing.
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
    // The port and the rate are set before the connection is made. An exception from one of these
    // calls becomes false, so a test can go on with a closed line instead of stopping.
    try {
        form.ComPort1().SetPort(pty.portName);
        form.ComPort1().SetBaudRate(1200);
        form.ComPort1().SetConnected(true);
    } catch (const std::exception&) {
        return false;
    }
    return form.ComPort1().Connected();
}

} // namespace

// Each test function makes a new Bench, so no window or driver state passes from one to the next.
// The registered fonts are what they share.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fonts are registered for the whole process before the first window is made, since
    // initialState checks the face that Qt really finds.
    void initTestCase() { app::LoadApplicationFonts(); }

    void initialState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("fitsText");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("visible");

        // The name serves both as row tag and as the object name to look up. With fitsText only
        // the top left corner of the geometry is compared, and a pixelSize of -1 skips the font
        // checks.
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
        row("Edit_port_com", "Panel2", {56, 53, 57, 24}, false, {}, 13, true);
        row("Panel_mode", "Panel2", {272, 56, 161, 81}, false, {}, 11, false);
        row("Button_historique", "Panel_mode", {8, 16, 137, 17}, false, u"Historique 1200 Bauds"_s,
            11, false);
        row("Button_standard", "Panel_mode", {8, 40, 137, 17}, false, u"Standard Linky (9600)"_s,
            11, false);
        row("Button_quitter", "Panel1", {480, 64, 81, 25}, false, u"Quitter"_s, 11, false);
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

        const Bench bench(true);
        const QWidget* control = bench.Control(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        // The form is never shown here, so isVisible would be false for every control. isVisibleTo
        // tells whether the control would appear if the form were shown.
        QCOMPARE(control->isVisibleTo(bench.form.get()), visible);
        QVERIFY(control->isEnabled());

        // Stays empty for panels and the terminal view, which matches the empty caption in their
        // rows.
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            text = button->text();
            // No meter and no mode is selected at construction; detectionRunsOnce shows that
            // Button_historique is checked after the first activation.
            QVERIFY(!button->isChecked());
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
            text = edit->text();
            QVERIFY(edit->isReadOnly());
            QCOMPARE(edit->cursor().shape(), Qt::ForbiddenCursor);
        }
        QCOMPARE(text, caption);

        if (fitsText) {
            QCOMPARE(control->pos(), geometry.topLeft());
            // The width of such a label depends on the font in use, so it only has to hold its
            // caption. For Label2 the position (168, 37) must match exactly, while the 89 by 20 of
            // its row is not compared.
            QVERIFY(control->width() >= control->fontMetrics().horizontalAdvance(caption));
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        // The terminal view's font is its own business.
        if (pixelSize > 0) {
            // 8, 10, 12 and 14 pt are 11, 13, 16 and 19 pixels at 96 dpi.
            QCOMPARE(qRound(control->font().pointSizeF() * 96 / 72), pixelSize);
            // QFontInfo describes the face that was matched, whereas the font itself would only
            // repeat the request. A missing bold face therefore fails here.
            QCOMPARE(QFontInfo(control->font()).bold(), bold);
        }
    }

    void window() {
        Bench bench(true);
        TForm1& form = *bench.form;
        QCOMPARE(form.windowTitle(), u"QUALVEN tests"_s);
        // Read before the window is shown, because a window manager may place it elsewhere
        // afterwards.
        QCOMPARE(form.pos(), QPoint(436, 187));
        QCOMPARE(form.font().family(), u"MS Sans Serif"_s);
        QVERIFY(!form.windowIcon().isNull());
        QVERIFY(bench.Activate());

        const QWidget* client = form.centralWidget();
        QCOMPARE(client->geometry(), QRect(QPoint(0, form.menuBar()->height()), QSize(601, 550)));
        // Dragging the frame changes nothing.
        form.resize(800, 800);
        // The request for 800 by 800 must leave the client area at its fixed size.
        QCOMPARE(client->size(), QSize(601, 550));
        // The status line below it adds its own height.
        QCOMPARE(form.size(),
                 QSize(601, 550 + form.menuBar()->height() + form.statusBar()->height()));

        const QList<QAction*> items = bench.Control<QMenuBar>(u"MainMenu1"_s)->actions();
        // The order of the two items matters beyond this test: quit triggers the item at 0 and
        // WhileAboutOpen the one at 1.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0)->objectName(), u"Files1"_s);
        QCOMPARE(items.at(0)->text(), u"Quitter"_s);
        QCOMPARE(items.at(1)->objectName(), u"Apropos1"_s);
        QCOMPARE(items.at(1)->text(), u"A propos"_s);
        for (const QAction* item : items) {
            QVERIFY(item->menu() == nullptr);
            QVERIFY(item->shortcut().isEmpty());
        }
    }

    void colourAndStacking() {
        Bench bench(true);
        auto* message = bench.Control<QLabel>(u"Label_messages"_s);
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(Qt::red));
        QVERIFY(message->autoFillBackground());
        QCOMPARE(
            bench.Control(u"Label_messages_interface"_s)->palette().color(QPalette::WindowText),
            QColor(Qt::blue));

        // Shown, the message lies over the terminal view; the push buttons lie
        // over Panel2.
        message->show();
        QWidget* panel1 = bench.Control(u"Panel1"_s);
        // childAt passes over hidden widgets, hence the show above. The point (30, 200) lies in
        // both the message (x 20 to 384, y 192 to 215) and the terminal view, so the answer tells
        // which one is on top.
        QCOMPARE(panel1->childAt(QPoint(30, 200)), message);
        QCOMPARE(panel1->childAt(QPoint(500, 70)), bench.Control(u"Button_quitter"_s));
        QCOMPARE(panel1->childAt(QPoint(500, 140)), bench.Control(u"Button_connecter"_s));
    }

    // Detection runs once, at the first activation, and nothing the operator
    // does with the windows runs it again.
    void detectionRunsOnce() {
        Bench bench(true);
        // Building the window must not touch the device list; only activation does.
        QCOMPARE(bench.Detections(), 0);
        QVERIFY(bench.Activate());
        QWidget* portBox = bench.Control(u"Edit_port_com"_s);
        QCOMPARE(bench.Focus(), portBox);
        QCOMPARE(bench.Detections(), 1);
        QVERIFY(bench.Control<QRadioButton>(u"Button_historique"_s)->isChecked());

        bench.WhileAboutOpen([] {});
        QTRY_COMPARE(bench.Focus(), portBox);

        // A second window takes the activation away, so that the next Activate is a real
        // reactivation. Without the wait for it, the main window might never have lost its active
        // state.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(bench.Activate());

        bench.form->showMinimized();
        bench.form->showNormal();
        QVERIFY(bench.Activate());

        QCOMPARE(bench.Focus(), portBox);
        QCOMPARE(bench.Detections(), 1);
    }

    void tabWalk_data() {
        QTest::addColumn<bool>("boxAttached");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("walk");
        // A walk starts after Edit_port_com and ends on it again, which proves that the cycle is
        // closed. A radio group is one stop, its checked button, so with no meter selected Panel3
        // gives no stop at all.
        QTest::newRow("no meter selected")
            << true << QStringList{}
            << QStringList{u"Button_historique"_s, u"Button_quitter"_s, u"ComTerminal1"_s,
                           u"Button_connecter"_s, u"Edit_port_com"_s};
        QTest::newRow("meter 2 and Standard selected")
            << true << QStringList{u"Buttoncpt2on"_s, u"Button_standard"_s}
            << QStringList{u"Button_standard"_s,  u"Button_quitter"_s, u"ComTerminal1"_s,
                           u"Button_connecter"_s, u"Buttoncpt2on"_s,   u"Edit_port_com"_s};
        // The disabled Button_connecter drops out of the walk, and the next stop after the
        // terminal view is the selected meter button.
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
            bench.Control<QRadioButton>(name)->setChecked(true);
        }
        // setChecked selects without moving the focus, so the walk still starts from the port box.
        QCOMPARE(bench.Focus(), bench.Control(u"Edit_port_com"_s));

        QStringList visited;
        for (qsizetype step = 0; step < walk.size(); ++step) {
            // Each Tab goes to the widget that has the focus at that moment, as a real key press
            // would.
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
        // Drops the calls made by detection and by the first selection, so that whatever is logged
        // next comes from the repeated click or the space key.
        bench.driver.ClearCalls();

        QTest::mouseClick(meter1, Qt::LeftButton);
        QTest::keyClick(meter1, Qt::Key_Space);
        QVERIFY(bench.driver.Calls().empty());

        // Choosing the other meter must reach the driver. This shows that the empty log above
        // comes from the repeated selection and not from a box that cannot be reached.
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
        const bool lineWasOpen = OpenLine(form, pty);

        // What the window looked like at the moment of a bit mode call. The order of the quit
        // steps can only be seen from inside that call, since afterwards both the line and the
        // window are closed.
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
        // After this the first logged call belongs to the quit sequence, which the check on
        // calls.front() needs.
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
            // A single bit mode call, made with the line already closed and the window still
            // visible, fixes the order: line, meter lines, window.
            QCOMPARE(bitModes.size(), 1u);
            QCOMPARE(bitModes.front().lineOpen, false);
            QCOMPARE(bitModes.front().windowVisible, true);
            QCOMPARE(bitModes.front().mask, 0x00);
            QCOMPARE(bitModes.front().mode, 0x20);
        } else {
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

        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QVERIFY(bench.driver.Calls().empty());
        // Compared with the earlier state and not with true, so the test also holds where the
        // pseudo-terminal could not be opened.
        QCOMPARE(form.ComPort1().Connected(), lineWasOpen);
    }

    void aboutWindow() {
        Bench bench(true);
        QVERIFY(bench.Activate());
        QWidget* portBox = bench.Control(u"Edit_port_com"_s);

        // Filled while the about window is open and compared after it has closed. If the
        // comparison in the lambda fails, this stays at (0, 0) and the later check fails as well.
        QPoint firstPlace;
        bench.WhileAboutOpen([&] {
            QCOMPARE(QApplication::activeModalWidget(), &bench.about);
            firstPlace = bench.about.pos();
            bench.about.move(500, 300);
        });
        QCOMPARE(firstPlace, QPoint(424, 217));
        QVERIFY(!bench.about.isVisible());
        QTRY_COMPARE(bench.Focus(), portBox);

        QPoint secondPlace;
        bench.WhileAboutOpen([&] {
            QCOMPARE(QApplication::activeModalWidget(), &bench.about);
            secondPlace = bench.about.pos();
            bench.about.findChild<QPushButton*>(u"Button1"_s)->click();
        });
        // The same window object is opened twice, so the place it was moved to, (500, 300), must
        // survive closing.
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
            // The click is sent to the window handle, so it takes the path on which Qt blocks
            // input for a modal window. A click sent straight to the button could bypass that
            // block.
            QTest::mouseClick(bench.form->windowHandle(), Qt::LeftButton, {},
                              quit->mapTo(bench.form.get(), quit->rect().center()));
            QCoreApplication::processEvents();
        });
        // Had the click got through, Button_quitter would have closed the window and called the
        // driver.
        QVERIFY(bench.form->isVisible());
        QVERIFY(bench.driver.Calls().empty());
    }

    // The error boxes that reading causes wait for the event loop: never
    // inside the code that raised them.
    void readingErrorsShownLater() {
        Bench bench(true);
        auto* view = bench.Control<reading::TerminalView>(u"ComTerminal1"_s);
        Q_EMIT view->WriteFailed(u"WriteFile function failed"_s);
        // Checked straight after the signal, before any event is processed: a direct call to the
        // error box would already have added an entry. The text shown later gains a full stop.
        QVERIFY(bench.applicationErrors.isEmpty());
        QTRY_COMPARE(bench.applicationErrors, QStringList{u"WriteFile function failed."_s});
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
