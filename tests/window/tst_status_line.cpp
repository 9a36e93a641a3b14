/*
 * Checks what the main window's status line says when idle, while reading a meter and during a
 * check, and when it turns red. The reading tests send bytes through a pseudo-terminal to a real
 * window whose status clock is moved by hand, so that "5 s without a byte" takes no real waiting.
 * Data rows give the moment the bytes arrive and the moment the line is read, both counted from
 * the start of reading. The bytes must be taken in before the clock moves on, or the ages shown
 * would be wrong. Other tests cover the layout of the bar, folder names that are not UTF-8 and the
 * countdown text.
 */
#include "adapter/sim_driver.h"
#include "pseudo_terminal.h"
#include "window/Unit_a_propos.h"
#include "window/application_fonts.h"
#include "window/unit_principal.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

using TimePoint = checking::ReadingStatistics::TimePoint;

// Limit for the window to take in the bytes sent, in real time; the hand-moved clock has no part
// in it.
constexpr int DeliveryTimeoutMs = 30000;

// Gives an empty array when the file cannot be opened; FirstFrames then gives an empty one too.
QByteArray Capture(const QString& name) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first count whole frames of a capture.
QByteArray FirstFrames(const QString& capture, int count) {
    // The capture may begin in the middle of a frame, so everything before the first start byte,
    // 0x02, is dropped.
    const QByteArray stream = Capture(capture);
    const qsizetype start = stream.indexOf('\x02');
    qsizetype end = start;
    for (int i = 0; i < count && end >= 0; ++i) {
        // A frame is taken to end with a carriage return followed by 0x03. The search finds the
        // carriage return, and the next line steps on to the 0x03, so the cut below includes it.
        // With count 3, end stops on the third such 0x03.
        end = stream.indexOf("\r\x03", end + 1);
        end = end < 0 ? end : end + 1;
    }
    // A capture with fewer than count frames gives an empty array, not a shorter one.
    return end < 0 ? QByteArray() : stream.mid(start, end + 1 - start);
}

// Flips the lowest bit of one byte in a copy; the caller's frames stay intact. The offset must lie
// within the array.
QByteArray Damaged(QByteArray frames, qsizetype offset) {
    frames[offset] = static_cast<char>(frames[offset] ^ 0x01);
    return frames;
}

// Standard-separated frames whose groups all fail: what a Standard meter
// with a broken receiving stage would give.
QByteArray StandardFramesAllFailing() {
    QByteArray frames = FirstFrames(u"std_mono_lains.bin"_s, 2);
    // The byte before each carriage return is the last of its group. Changing it spoils the
    // group's check but leaves the separators and frame limits alone, so the frames can still be
    // recognised as Standard. The test at > 0 ends the loop on -1 and also keeps at - 1 inside the
    // array.
    for (qsizetype at = frames.indexOf('\r'); at > 0; at = frames.indexOf('\r', at + 1)) {
        frames[at - 1] = static_cast<char>(frames[at - 1] ^ 0x01);
    }
    return frames;
}

// The window reading a pseudo-terminal, with a clock the test moves by hand.
struct StatusBench : windowtest::PseudoTerminalWindow<PseudoTerminal> {
    // Time stands still until a test assigns a new value.
    TimePoint now{hours{100}};

    StatusBench() {
        // The clock reads the member at each call, so assigning to now is enough to move it. The
        // closure holds a pointer to this object, which must therefore not be moved.
        window.SetStatusClock([this] { return now; });
    }

    QLabel* Status() { return Control<QLabel>(u"Label_etat"_s); }
    QString StatusText() { return Status()->text(); }
    // Compares with pure red exactly; another shade in the window would count as not red.
    bool Red() { return Status()->palette().color(QPalette::WindowText) == QColor(Qt::red); }
    QString LogFile(const QString& name) const {
        return QDir::toNativeSeparators(programFolder.filePath(u"enregistrements/"_s + name));
    }
    // Sends bytes and waits until the window has taken them all.
    bool Deliver(const QByteArray& bytes) {
        // The count is taken before sending, so the wait is for exactly these bytes on top of
        // earlier ones. Returns false if they have not all arrived in time.
        const auto before = window.ReadingStatistics().BytesReceived();
        pty.Send(bytes);
        return QTest::qWaitFor(
            [&] {
                return window.ReadingStatistics().BytesReceived() ==
                       before + static_cast<std::uint64_t>(bytes.size());
            },
            DeliveryTimeoutMs);
    }
};

} // namespace

class TestStatusLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the other tests, so their windows are built with the fonts
    // already loaded.
    void initTestCase() { window::LoadApplicationFonts(); }
    void barBelowTheClientArea();
    void idleNamesTheNextLogFile();
    void idleNamesAFolderOfAnyBytes_data();
    void idleNamesAFolderOfAnyBytes();
    void readingStates_data();
    void readingStates();
    void checkStepShowsOverTheStatus();
    void checkProgressCountsDown_data();
    void checkProgressCountsDown();
};

// The client area keeps its size and place; the window grows by the bar.
void TestStatusLine::barBelowTheClientArea() {
    StatusBench bench;
    bench.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window));
    // The heights of the menu and the bar depend on font and style, so they are read from the
    // window. The 601 by 550 client area is the fixed part: it starts right under the menu, and
    // the bar starts right under it.
    const int menu = bench.window.menuBar()->height();
    const QStatusBar* bar = bench.window.statusBar();
    QCOMPARE(bench.window.centralWidget()->geometry(), QRect(0, menu, 601, 550));
    QCOMPARE(bar->geometry(), QRect(0, menu + 550, 601, bar->height()));
    QVERIFY(bar->height() > 0);
    QCOMPARE(bench.window.size(), QSize(601, menu + 550 + bar->height()));
    QVERIFY(bar->isAncestorOf(bench.Status()));
}

void TestStatusLine::idleNamesTheNextLogFile() {
    StatusBench bench;
    QCOMPARE(bench.StatusText(), u"Prochaines trames : "_s + bench.LogFile(u"TIC.txt"_s));
    // Both choices show in the file name: TIC.txt at first, TIC2STAND.txt with meter 2 and
    // Standard chosen.
    bench.Control<QRadioButton>(u"Buttoncpt2on"_s)->setChecked(true);
    bench.Control<QRadioButton>(u"Button_standard"_s)->setChecked(true);
    QCOMPARE(bench.StatusText(), u"Prochaines trames : "_s + bench.LogFile(u"TIC2STAND.txt"_s));
    QVERIFY(!bench.Red());

    // Back to idle after a reading.
    bench.Control<QPushButton>(u"Button_connecter"_s)->click();
    QVERIFY(bench.window.ComPort1().Connected());
    QVERIFY(!bench.StatusText().startsWith(u"Prochaines"_s));
    // The same button starts and stops the reading. Once stopped, the line names the file for the
    // choices still in force, not the initial one.
    bench.Control<QPushButton>(u"Button_connecter"_s)->click();
    QCOMPARE(bench.StatusText(), u"Prochaines trames : "_s + bench.LogFile(u"TIC2STAND.txt"_s));
    QVERIFY(bench.errors.isEmpty());
}

// A program folder whose name is not valid UTF-8 is shown escaped, not
// thrown on: the window must come up and say where the frames go.
void TestStatusLine::idleNamesAFolderOfAnyBytes_data() {
    // Valid UTF-8 is shown as its letters, while a byte that cannot be decoded becomes \x and two
    // hexadecimal digits: the Latin-1 bytes E9 74 E9 give \xE9t\xE9.
    QTest::addColumn<QByteArray>("folderName");
    QTest::addColumn<QString>("shownName");
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9") << u"été"_s;
    QTest::newRow("byte FF") << QByteArray("x\xff") << u"x\\xFF"_s;
    QTest::newRow("Latin-1") << QByteArray("\xe9t\xe9") << u"\\xE9t\\xE9"_s;
}

void TestStatusLine::idleNamesAFolderOfAnyBytes() {
    QFETCH(QByteArray, folderName);
    QFETCH(QString, shownName);
    const QTemporaryDir root;
    // The name goes from bytes to path without passing through a QString, which would replace the
    // invalid bytes and leave nothing to test.
    const std::filesystem::path folder =
        std::filesystem::path(root.path().toStdString()) / folderName.toStdString();
    adapter::SimDriver driver;
    TForm_a_propos about;
    TForm1 window{TForm1Services{&driver, [](const std::string&) {}, [](const QString&) {}, folder},
                  about};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The expected text stops at "TIC", before the rest of the file name, as the folder is what
    // matters here.
    const QString expected =
        u"Prochaines trames : "_s +
        QDir::toNativeSeparators(root.path() + u'/' + shownName + u"/enregistrements/TIC"_s);
    const QString shown = window.findChild<QLabel*>(u"Label_etat"_s)->text();
    QVERIFY2(shown.startsWith(expected), qPrintable(shown));
}

// The age in a text is the difference between the two moments when bytes were sent, and the whole
// time since the start when none were. Sent at 1 and shown at 7 gives 6 s.
void TestStatusLine::readingStates_data() {
    QTest::addColumn<QString>("meter");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sentAfter"); // seconds after the start of reading
    QTest::addColumn<int>("shownAfter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");

    const QByteArray three = FirstFrames(u"hist_mono_hc_nokyyz.bin"_s, 3);
    // With the next row, this frames the limit for silence: 4 s without a byte is still normal, 5
    // s is reported and turns the line red.
    QTest::newRow("nothing received yet")
        << u"Buttoncpt1on"_s << u"Button_historique"_s << QByteArray() << 0 << 4
        << u"Compteur 1 · Historique · 0 trame, 0 en erreur"_s << false;
    // No meter routed, a dead meter, a wrong cable.
    QTest::newRow("nothing received for long")
        << u"Buttoncpt1on"_s << u"Button_historique"_s << QByteArray() << 0 << 5
        << u"Compteur 1 · Historique · 0 trame, 0 en erreur · aucun octet reçu depuis 5 s"_s
        << true;
    // No meter is chosen here, and the seconds are not turned into minutes: 73 s stays 73 s.
    QTest::newRow("nothing received for longer")
        << u"RadioButton1"_s << u"Button_standard"_s << QByteArray() << 0 << 73
        << u"aucun compteur · Standard · 0 trame, 0 en erreur · aucun octet reçu depuis 73 s"_s
        << true;
    // The silence takes the place of the age of the last frame, and the line is red although all
    // three frames passed.
    QTest::newRow("a stream that stopped")
        << u"Buttoncpt1on"_s << u"Button_historique"_s << three << 1 << 7
        << u"Compteur 1 · Historique · ADCO 031328187235 · 3 trames, 0 en erreur · "
           "aucun octet reçu depuis 6 s"_s
        << true;
    // Silence wins over the hint about speed: the same 600 bytes shown at once, in "wrong speed"
    // below, give that hint, but 6 s later the line says that nothing arrives.
    QTest::newRow("bytes that stopped, nothing checked")
        << u"Buttoncpt2on"_s << u"Button_historique"_s << QByteArray(600, '\x80') << 6 << 12
        << u"Compteur 2 · Historique · 0 trame, 0 en erreur · aucun octet reçu depuis 6 s"_s
        << true;
    QTest::newRow("frames that pass")
        << u"Buttoncpt1on"_s << u"Button_historique"_s << three << 1 << 2
        << u"Compteur 1 · Historique · ADCO 031328187235 · 3 trames, 0 en erreur · "
           "dernière il y a 1 s"_s
        << false;
    // The changed byte is the fifteenth from the end, in the last frame. That frame counts both in
    // the total of 3 and as the 1 in error. Shown 3 s after the bytes, below the limit for
    // silence, the red comes from the failure alone.
    QTest::newRow("a frame fails")
        << u"Buttoncpt1on"_s << u"Button_historique"_s << Damaged(three, three.size() - 15) << 1
        << 4
        << u"Compteur 1 · Historique · ADCO 031328187235 · 3 trames, 1 en erreur · "
           "dernière il y a 3 s"_s
        << true;
    // Standard identifies the meter by ADSC where Historique uses ADCO. Sent and shown at the same
    // moment, the age is 0 s.
    QTest::newRow("Standard frames on meter 2")
        << u"Buttoncpt2on"_s << u"Button_standard"_s << FirstFrames(u"std_mono_lains.bin"_s, 2) << 0
        << 0
        << u"Compteur 2 · Standard · ADSC 064468368739 · 2 trames, 0 en erreur · "
           "dernière il y a 0 s"_s
        << false;
    // Meter 2 read at 1200 bit/s: bytes, but nothing a frame is made of.
    QTest::newRow("wrong speed") << u"Buttoncpt2on"_s << u"Button_historique"_s
                                 << QByteArray(600, '\x80') << 6 << 6
                                 << u"Aucune trame valide : vitesse ou mode incorrect ?"_s << true;
    // The window reads in Historique while the frames are written in Standard, so the hint can
    // name the mode to choose even though no group passes its check.
    QTest::newRow("wrong speed, frames in the other mode")
        << u"Buttoncpt1on"_s << u"Button_historique"_s << StandardFramesAllFailing() << 6 << 6
        << u"Aucune trame valide : vitesse ou mode incorrect ? Les trames reçues sont écrites "
           "en mode Standard."_s
        << true;
}

void TestStatusLine::readingStates() {
    QFETCH(QString, meter);
    QFETCH(QString, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(int, sentAfter);
    QFETCH(int, shownAfter);
    QFETCH(QString, text);
    QFETCH(bool, red);

    StatusBench bench;
    bench.Control<QRadioButton>(meter)->setChecked(true);
    bench.Control<QRadioButton>(mode)->setChecked(true);
    // Taken before the click, so both offsets count from the moment reading starts; the clock does
    // not move in between.
    const TimePoint start = bench.now;
    bench.Control<QPushButton>(u"Button_connecter"_s)->click();
    QVERIFY(bench.window.ComPort1().Connected());

    // The clock is set before the bytes are sent, so that they are dated sentAfter, and moved
    // again once Deliver has seen them all arrive. Moving it earlier would date some of them too
    // late and shorten the age shown.
    bench.now = start + seconds{sentAfter};
    if (!bytes.isEmpty()) {
        QVERIFY(bench.Deliver(bytes));
    }
    // Moving the clock does not redraw the line, so the comparison below has to wait for its next
    // refresh. The colour is checked after the text has settled.
    bench.now = start + seconds{shownAfter};
    // The line refreshes itself each second.
    QTRY_COMPARE(bench.StatusText(), text);
    QCOMPARE(bench.Red(), red);
    QVERIFY(bench.errors.isEmpty());
}

// The step is a temporary message of the status bar, shown over the label. An empty step clears
// it, and the label must come back with its text unchanged.
void TestStatusLine::checkStepShowsOverTheStatus() {
    StatusBench bench;
    const QString idle = bench.StatusText();
    bench.window.ShowCheckStep(u"Contrôle : compteur 1"_s);
    QCOMPARE(bench.window.statusBar()->currentMessage(), u"Contrôle : compteur 1"_s);
    bench.window.ShowCheckStep(QString());
    QCOMPARE(bench.window.statusBar()->currentMessage(), QString());
    QCOMPARE(bench.StatusText(), idle);
}

// Also fixes the French plurals: 0 and 1 take the singular ("0 octet", "1 trame", "0 s restante"),
// 2 and above the plural.
void TestStatusLine::checkProgressCountsDown_data() {
    QTest::addColumn<int>("timeLeftMs");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("text");
    const QString step = u"Compteur 1 : lecture en Historique…"_s;
    QTest::newRow("step start") << 15000 << 0 << 0
                                << step + u" · 15 s restantes · 0 octet, 0 trame"_s;
    // A second begun is a second left: the count reaches 0 at the limit.
    QTest::newRow("part of a second")
        << 14001 << 1 << 1 << step + u" · 15 s restantes · 1 octet, 1 trame"_s;
    // Time is rounded up to whole seconds: 400 ms gives 1 s, 14001 ms gives 15 s, and 0 appears
    // only when nothing is left.
    QTest::newRow("last second") << 400 << 2210 << 7
                                 << step + u" · 1 s restante · 2210 octets, 7 trames"_s;
    QTest::newRow("limit reached")
        << 0 << 2 << 2 << step + u" · 0 s restante · 2 octets, 2 trames"_s;
}

// The text is a function of the progress alone, so no window or clock is needed here.
void TestStatusLine::checkProgressCountsDown() {
    QFETCH(int, timeLeftMs);
    QFETCH(int, bytes);
    QFETCH(int, frames);
    QFETCH(QString, text);
    boxcheck::CheckProgress progress;
    progress.step = u"Compteur 1 : lecture en Historique…"_s;
    progress.timeLeft = milliseconds{timeLeftMs};
    progress.bytes = static_cast<std::uint64_t>(bytes);
    progress.frames = frames;
    QCOMPARE(window::CheckProgressText(progress), text);
}

QTEST_MAIN(TestStatusLine)
#include "tst_status_line.moc"
