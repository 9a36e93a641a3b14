#include "sim/simulated_box.h"
#include "terminal/terminal_view.h"
#include "tests/window/window_fixture.h"
#include "tic_test_support.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

sim::SimulatedBoxOptions BoxOptions() {
    sim::SimulatedBoxOptions options;
    options.pacingFactor = 20;
    // Frames cut by EOT are a stream fault of their own, left out here so
    // that every logged frame must check.
    options.eotProbability = 0;
    options.seed = 17;
    return options;
}

struct BoxFirst {
    std::unique_ptr<sim::SimulatedBox> box = std::make_unique<sim::SimulatedBox>(BoxOptions());
};

// The whole program on the simulated box: the real window, the real serial
// line on the box's pseudo-terminal, log files in a temporary program folder.
// The meters run twenty times faster than real time.
struct Bench : BoxFirst, windowtest::WindowFixture {
    Bench()
        : WindowFixture(box->Driver()) {}

    std::string Log(const QString& name) const { return WindowFixture::Log(name).toStdString(); }

    // The terminal view's character screen as text, one line per row.
    QString ScreenText() const {
        const terminal::TerminalScreen& screen =
            Control<terminal::TerminalView>(u"ComTerminal1"_s)->Screen();
        QString text;
        for (int row = 0; row < screen.Rows(); ++row) {
            for (int column = 0; column < screen.Columns(); ++column) {
                const std::uint8_t byte = screen.Cell(column, row).character;
                text += byte == 0 ? u' ' : QChar(char16_t(byte));
            }
            text += u'\n';
        }
        return text;
    }
};

// The log is frames back to back, each STX through CR ETX, each whole with all
// its groups checking.
void VerifyLog(const std::string& log, tic::Mode mode, int groupsPerFrame) {
    const std::string end{sim::Cr, sim::Etx};
    QVERIFY(log.ends_with(end));
    int frames = 0;
    for (std::size_t begin = 0; begin < log.size(); ++frames) {
        const std::size_t stop = log.find(end, begin) + end.size();
        const std::string_view frame = std::string_view(log).substr(begin, stop - begin);
        begin = stop;
        QCOMPARE(frame.front(), sim::Stx);
        QVERIFY2(sim::FrameChecks(mode, frame), std::string(frame).c_str());
        QCOMPARE(static_cast<int>(sim::FrameGroupLines(frame)->size()), groupsPerFrame);
        if (mode == tic::Mode::Standard)
            QVERIFY(frame.size() > 1024);
    }
    QVERIFY(frames > 0);
}

} // namespace

class SimulatedBoxWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsBothMetersThroughTheWindow();
};

void SimulatedBoxWindowTest::readsBothMetersThroughTheWindow() {
    Bench bench;
    QVERIFY(bench.folder.isValid());
    QVERIFY(bench.Activate());

    QCOMPARE(bench.Control<QLabel>(u"Label_messages_interface"_s)->text(),
             u"'Interface USB -> Compteur ' détectée !"_s);
    QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), bench.box->PortName());
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    QVERIFY(reading->isEnabled());
    QVERIFY(bench.Control<QRadioButton>(u"Button_historique"_s)->isChecked());

    // Meter 1 in Historique.
    bench.Control<QRadioButton>(u"Buttoncpt1on"_s)->click();
    QCOMPARE(bench.box->RoutedMeter(), 1);
    reading->click();
    QCOMPARE(reading->text(), u"arret lecture"_s);
    QTRY_VERIFY_WITH_TIMEOUT(sim::FramesIn(bench.Log(u"TIC1HISTO.txt"_s)).size() >= 3, 30000);
    reading->click();
    QCOMPARE(reading->text(), u"lecture"_s);
    VerifyLog(bench.Log(u"TIC1HISTO.txt"_s), tic::Mode::Historique, 11);
    const QString screen = bench.ScreenText();
    QVERIFY2(screen.contains(u"ADCO 031328187235 B"_s) && screen.contains(u"OPTARIF HC.. <"_s),
             qPrintable(screen));

    // Meter 2 in Standard.
    bench.Control<QRadioButton>(u"Buttoncpt2on"_s)->click();
    QCOMPARE(bench.box->RoutedMeter(), 2);
    bench.Control<QRadioButton>(u"Button_standard"_s)->click();
    reading->click();
    QCOMPARE(reading->text(), u"arret lecture"_s);
    QTRY_VERIFY_WITH_TIMEOUT(sim::FramesIn(bench.Log(u"TIC2STAND.txt"_s)).size() >= 3, 30000);
    reading->click();
    // Each reading starts with an empty frame splitter: the first frame logged
    // after the change of meter holds none of meter 1's bytes.
    VerifyLog(bench.Log(u"TIC2STAND.txt"_s), tic::Mode::Standard, 63);
    QTRY_VERIFY(bench.ScreenText().contains(u"PJOURF+1"_s));

    QVERIFY2(bench.errors.isEmpty(), qPrintable(bench.errors.join(u'\n')));
    QCOMPARE(bench.box->BytesLost(), std::uint64_t{0});
}

QTEST_MAIN(SimulatedBoxWindowTest)
#include "tst_simulated_box_window.moc"
