/*
 * Works the program's main window through its own controls while a pseudo-terminal plays the
 * meter's end of the serial line. ReadingBench puts together the pseudo-terminal, a simulated
 * driver that reports its port, and a window fixture with a temporary folder. A typical test
 * chooses a meter and a mode, clicks the reading button, sends bytes and looks at the log file,
 * the captions or the application errors. Bytes and line losses arrive through the event loop, so
 * their effects are awaited with QTRY macros, while the effects of a click are checked at once.
 */
#include "adapter/sim_driver.h"
#include "pseudo_terminal.h"
#include "terminal/terminal_view.h"
#include "tests/frames/tic_frames.h"
#include "tests/terminal/screen_text.h"
#include "tests/window/window_fixture.h"
#include "window/unit_principal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <termios.h>

using namespace Qt::StringLiterals;

namespace {

// An upper limit for a whole capture. The wait ends as soon as the values match, so a generous
// limit costs time only when a test fails.
constexpr int DeliveryTimeoutMs = 60000;

QByteArray Joined(const QList<QByteArray>& frames) {
    QByteArray all;
    for (const QByteArray& frame : frames) {
        all += frame;
    }
    return all;
}

// A missing fixture gives an empty array; the test then stops at its check that some frames are
// expected.
QByteArray Capture(const QString& name) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The port and the driver that names it as the detected box's.
struct PortAndDriver {
    // Has to be declared before the driver: members are built in order of declaration, and the
    // driver's initializer asks this one for its port name.
    std::unique_ptr<PseudoTerminal> pty = std::make_unique<PseudoTerminal>();
    adapter::SimDriver driver{
        {adapter::SimDevice{"Interface USB -> Compteur", pty->SlaveName().toStdString(), {}, {}}}};
};

// The real main window in a temporary program folder, reading a
// pseudo-terminal as the detected box's port.
struct ReadingBench : PortAndDriver, windowtest::WindowFixture {
    // PortAndDriver is the first base, so the driver already exists when WindowFixture receives
    // it, and it is destroyed after the window.
    ReadingBench()
        : WindowFixture(driver) {
        // The tests go on to click the reading button without naming a port, so the window must
        // know the pseudo-terminal's port once this returns.
        form->Panel1Enter();
    }

    QPushButton* Lecture() { return Control<QPushButton>(u"Button_connecter"_s); }
    // setChecked emits toggled but not clicked, and emits nothing if the button is already
    // checked.
    void Select(const char* radioName) {
        Control<QRadioButton>(QLatin1StringView(radioName))->setChecked(true);
    }
    // Gives false as soon as the panel or one of the three buttons is disabled. A widget also
    // counts as disabled when its parent is.
    bool MeterChoiceEnabled() {
        return Control(u"Panel3"_s)->isEnabled() && Control(u"Buttoncpt1on"_s)->isEnabled() &&
               Control(u"Buttoncpt2on"_s)->isEnabled() && Control(u"RadioButton1"_s)->isEnabled();
    }
    // Reads the speed back from the slave side, where opening the port has set it. If tcgetattr
    // failed, the zeroed struct would give B0, which no test expects.
    speed_t LineSpeed() const {
        termios settings{};
        ::tcgetattr(pty->SlaveFd(), &settings);
        return ::cfgetispeed(&settings);
    }
};

// What occupies the log file's name so that it cannot be written: a directory, or a link to a
// device.
enum class LogBlock { DirectoryAtName, DeviceAtName };

} // namespace

class TestReadingWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captionsAndLocks();
    void logsEveryCaptureByteForByte_data();
    void logsEveryCaptureByteForByte();
    void modeSwitchWhileReadingChangesFileNotSpeed();
    void failedOpeningLeavesIdleWithSettingsSet();
    void lossOfLineGoesIdleAndReadingRestarts();
    void logFailureShownOnceAndLoggingResumes_data();
    void logFailureShownOnceAndLoggingResumes();
    void readingGoesOnWhileTheAboutWindowIsOpen();
};

void TestReadingWindow::captionsAndLocks() {
    ReadingBench bench;
    QCOMPARE(bench.Lecture()->text(), u"Lecture"_s);
    // The window begins with a capital L in its caption, but each stop puts back a lower case one,
    // so the idle caption tells whether a reading has taken place.
    const QStringList captions{u"arret lecture"_s, u"lecture"_s, u"arret lecture"_s, u"lecture"_s};
    for (qsizetype click = 0; click < captions.size(); ++click) {
        bench.Lecture()->click();
        // Clicks 0 and 2 start a reading, clicks 1 and 3 stop it.
        const bool reading = click % 2 == 0;
        QCOMPARE(bench.Lecture()->text(), captions[click]);
        QCOMPARE(bench.form->ComPort1().Connected(), reading);
        QCOMPARE(bench.MeterChoiceEnabled(), !reading);
        // The mode may be changed during a reading, unlike the meter choice, so its buttons are
        // enabled after every click.
        QVERIFY(bench.Control<QWidget>(u"Button_historique"_s)->isEnabled());
        QVERIFY(bench.Control<QWidget>(u"Button_standard"_s)->isEnabled());
    }
    QVERIFY(bench.applicationErrors.isEmpty());
}

void TestReadingWindow::logsEveryCaptureByteForByte_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QByteArray>("meter");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<QString>("logName");

    const QStringList captures =
        QDir(QStringLiteral(QUALVEN_FIXTURES_DIR)).entryList({u"*.bin"_s}, QDir::Files);
    QVERIFY(!captures.isEmpty());
    // Each capture runs in both modes whatever its own kind, because the mode decides the file and
    // the speed but not how frames are cut. A new .bin file in the folder is picked up without a
    // change here.
    for (const QString& capture : captures) {
        QTest::addRow("%s, meter 2, Historique", qPrintable(capture))
            << capture << "Buttoncpt2on"_ba
            << "Button_historique"_ba << speed_t{B1200} << u"TIC2HISTO.txt"_s;
        QTest::addRow("%s, no meter, Standard", qPrintable(capture))
            << capture << "RadioButton1"_ba
            << "Button_standard"_ba << speed_t{B9600} << u"TICSTAND.txt"_s;
    }
}

void TestReadingWindow::logsEveryCaptureByteForByte() {
    QFETCH(QString, capture);
    QFETCH(QByteArray, meter);
    QFETCH(QByteArray, mode);
    QFETCH(speed_t, speed);
    QFETCH(QString, logName);

    ReadingBench bench;
    bench.Select(meter.constData());
    bench.Select(mode.constData());
    bench.Lecture()->click();
    QVERIFY(bench.form->ComPort1().Connected());
    QCOMPARE(bench.LineSpeed(), speed);

    const QByteArray stream = Capture(capture);
    // Bytes outside a complete frame are not expected in the log, and nothing is put between the
    // frames.
    const QByteArray expected = Joined(CompleteFrames(stream));
    QVERIFY(!expected.isEmpty());
    bench.pty->Send(stream);
    // The log grows over several deliveries, so its size is awaited first and the contents are
    // compared once afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(bench.Log(logName).size(), expected.size(), DeliveryTimeoutMs);
    QCOMPARE(bench.Log(logName), expected);
    // The frame logs, beside the station's record database.
    QCOMPARE(QDir(bench.folder.filePath(u"enregistrements"_s)).entryList({u"TIC*"_s}, QDir::Files),
             QStringList{logName});
    // The capture arrives as one burst, and the view still shows all of it.
    const auto* view = bench.Control<terminal::TerminalView>(u"ComTerminal1"_s);
    // Counts the whole stream, including bytes outside the frames, so it can exceed the size of
    // the log. The view is awaited separately from the file.
    QTRY_COMPARE_WITH_TIMEOUT(view->PlacedByteCount(), qint64{stream.size()}, DeliveryTimeoutMs);
    QCOMPARE(view->DroppedChunkCount(), qint64{0});
    QVERIFY(bench.applicationErrors.isEmpty());
}

void TestReadingWindow::modeSwitchWhileReadingChangesFileNotSpeed() {
    ReadingBench bench;
    bench.Select("Buttoncpt1on");
    bench.Select("Button_standard");
    bench.Lecture()->click();

    const QByteArray first = "\x02\nA 1 B\r\x03"_ba;
    const QByteArray second = "\x02\nA 2 C\r\x03"_ba;
    bench.pty->Send(first);
    // The first frame has to be in its file before the mode changes, because a frame goes to the
    // destination in force when it is completed.
    QTRY_COMPARE(bench.Log(u"TIC1STAND.txt"_s), first);
    bench.Select("Button_historique");
    bench.pty->Send(second);
    QTRY_COMPARE(bench.Log(u"TIC1HISTO.txt"_s), second);
    QCOMPARE(bench.Log(u"TIC1STAND.txt"_s), first);
    // Only the file has followed the mode; the open line stays at 9600.
    QCOMPARE(bench.LineSpeed(), speed_t{B9600});

    // The next start takes the mode's speed.
    bench.Lecture()->click();
    // The click before stopped the reading. This one opens the line again with Historique still
    // chosen.
    bench.Lecture()->click();
    QCOMPARE(bench.LineSpeed(), speed_t{B1200});
}

void TestReadingWindow::failedOpeningLeavesIdleWithSettingsSet() {
    ReadingBench bench;
    const QString port = u"/dev/qualven-no-such-port"_s;
    // Takes the place of the pseudo-terminal's name, so that the opening fails.
    bench.form->ComPort1().SetPort(port);
    bench.Select("Button_standard");
    bench.Lecture()->click();

    QCOMPARE(bench.applicationErrors,
             QStringList{u"COM Port Error: Unable to open com port on "_s + port + u'.'});
    // Still the capital L of a window that has not read yet: a failed opening does not leave the
    // caption of a stopped reading.
    QCOMPARE(bench.Lecture()->text(), u"Lecture"_s);
    QVERIFY(bench.MeterChoiceEnabled());
    QVERIFY(!bench.form->ComPort1().Connected());
    // Speed and delimiters are set before the line is opened, so they hold even though the opening
    // failed.
    QCOMPARE(bench.form->ComPort1().BaudRate(), 9600);
    QCOMPARE(bench.form->ComDataPacket1().StartString(), "\x02");
    QCOMPARE(bench.form->ComDataPacket1().StopString(), "\r\x03");
}

void TestReadingWindow::lossOfLineGoesIdleAndReadingRestarts() {
    ReadingBench bench;
    bench.Select("Button_historique");
    const QString port = bench.pty->SlaveName();
    bench.Lecture()->click();
    QVERIFY(bench.form->ComPort1().Connected());

    bench.pty->CloseMaster();
    QTRY_COMPARE(bench.applicationErrors.size(), 1);
    QVERIFY2(bench.applicationErrors.first().contains(port),
             qPrintable(bench.applicationErrors.first()));
    QVERIFY(!bench.form->ComPort1().Connected());
    QCOMPARE(bench.Lecture()->text(), u"lecture"_s);
    QVERIFY(bench.MeterChoiceEnabled());
    // Runs whatever is still posted, so that a second report of the same loss would show in the
    // count.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(bench.applicationErrors.size(), 1);

    // A pseudo-terminal whose master is closed cannot be used again. The driver still holds the
    // name of the old one, so the new name is set on the port directly.
    bench.pty = std::make_unique<PseudoTerminal>();
    bench.form->ComPort1().SetPort(bench.pty->SlaveName());
    bench.Lecture()->click();
    QCOMPARE(bench.Lecture()->text(), u"arret lecture"_s);
    const QByteArray frame = "\x02\nB\r\x03"_ba;
    bench.pty->Send(frame);
    // No meter was selected, so the name carries no digit.
    QTRY_COMPARE(bench.Log(u"TICHISTO.txt"_s), frame);
}

void TestReadingWindow::logFailureShownOnceAndLoggingResumes_data() {
    QTest::addColumn<LogBlock>("block");
    QTest::addColumn<QString>("reason");
    QTest::newRow("name taken by a directory") << LogBlock::DirectoryAtName << u"Is a directory"_s;
    // /dev/full fails writes as a full disk does; a device is never taken.
    QTest::newRow("name taken by a device")
        << LogBlock::DeviceAtName << u"n'est pas un fichier ordinaire"_s;
}

void TestReadingWindow::logFailureShownOnceAndLoggingResumes() {
    QFETCH(LogBlock, block);
    QFETCH(QString, reason);

    ReadingBench bench;
    bench.Select("Button_historique");
    const QString log = bench.LogPath(u"TICHISTO.txt"_s);
    QVERIFY(QDir().mkpath(bench.folder.filePath(u"enregistrements"_s)));
    // The link is created at the log's name and points to /dev/full, so opening the log would
    // reach the device.
    QVERIFY(block == LogBlock::DirectoryAtName ? QDir().mkdir(log)
                                               : QFile::link(u"/dev/full"_s, log));
    bench.Lecture()->click();

    // Both frames fail to be written, but only one error is expected; the count at the end of the
    // test would catch a late second one.
    bench.pty->Send("\x02\nLOST 1\r\x03\x02\nLOST 2\r\x03"_ba);
    QTRY_COMPARE(bench.applicationErrors.size(), 1);
    QCOMPARE(bench.applicationErrors.first(), u"Trame non enregistrée dans "_s +
                                                  QDir::toNativeSeparators(log) + u": "_s + reason +
                                                  u'.');
    QVERIFY(bench.form->ComPort1().Connected());

    // isDir follows the link and is false for /dev/full, so remove is called, which deletes the
    // link and not the device.
    QVERIFY(QFileInfo(log).isDir() ? QDir(log).removeRecursively() : QFile::remove(log));
    const QByteArray saved = "\x02\nSAVED\r\x03"_ba;
    bench.pty->Send(saved);
    // The log holds this frame alone: the lost ones are not kept for a later try, and logging
    // resumes without a new start.
    QTRY_COMPARE(bench.Log(u"TICHISTO.txt"_s), saved);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(bench.applicationErrors.size(), 1);
    QCOMPARE(bench.Lecture()->text(), u"arret lecture"_s);
}

// The about window's modal loop goes on handling the line: frames reach the
// view and the log while it is open.
void TestReadingWindow::readingGoesOnWhileTheAboutWindowIsOpen() {
    ReadingBench bench;
    bench.Select("Buttoncpt1on");
    bench.Select("Button_historique");
    bench.Lecture()->click();
    QVERIFY(bench.form->ComPort1().Connected());
    const auto* view = bench.Control<terminal::TerminalView>(u"ComTerminal1"_s);

    const QByteArray frame = "\x02\nADCO 031428067147 J\r\x03"_ba;
    // The results are stored and checked after the window has closed. A failed QVERIFY inside the
    // lambda would leave only the lambda, and the about window would stay open with trigger still
    // waiting.
    bool aboutWasOpen = false;
    bool loggedInTime = false;
    QString shownWhileOpen;
    QByteArray loggedWhileOpen;
    // trigger blocks until the about window closes, so whatever must happen while it is open is
    // done by this timer, which the modal loop fires. The blocking also keeps the captured local
    // variables alive.
    QTimer::singleShot(0, &bench.about, [&] {
        aboutWasOpen = QApplication::activeModalWidget() == &bench.about;
        bench.pty->Send(frame);
        loggedInTime =
            QTest::qWaitFor([&] { return bench.Log(u"TIC1HISTO.txt"_s) == frame; }, 10000);
        // The view gets a chunk before its frames are logged, so the screen is read after the wait
        // for the log.
        shownWhileOpen = RowText(view->Screen(), 1);
        loggedWhileOpen = bench.Log(u"TIC1HISTO.txt"_s);
        // Ends the modal loop and lets trigger return, whether or not the frame arrived within the
        // 10 seconds.
        bench.about.close();
    });
    bench.Control<QAction>(u"Apropos1"_s)->trigger();

    QVERIFY(aboutWasOpen);
    QVERIFY(loggedInTime);
    QCOMPARE(loggedWhileOpen, frame);
    QCOMPARE(shownWhileOpen, u"ADCO 031428067147 J"_s);
}

QTEST_MAIN(TestReadingWindow)
#include "tst_reading_window.moc"
