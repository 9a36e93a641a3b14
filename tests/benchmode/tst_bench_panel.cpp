// A box's panel in bench mode, offscreen: a box that is gone greys its panel
// and says so in every state, and the chip library's texts stay in the
// details, apart from the steps.
#include "benchmode/bench_panel.h"
#include "tests/window/ink.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace Qt::StringLiterals;
using benchmode::BenchPanel;
using benchmode::PanelState;

Q_DECLARE_METATYPE(PanelState)

namespace {

QString LibraryText() {
    return u"Open_USB_Device_By_Serial_Number - Device not found..."_s;
}

// The label's text when it shows, empty when hidden.
QString Shown(const BenchPanel& panel, const QString& name) {
    const auto* label = panel.findChild<QLabel*>(name);
    return label != nullptr && label->isVisibleTo(&panel) ? label->text() : QString();
}

double Luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Contrast ratio of two colours, from 1 (none) to 21 (black on white).
double Contrast(const QColor& ink, const QColor& ground) {
    const double first = Luminance(ink);
    const double second = Luminance(ground);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

double InkContrast(const QWidget& widget, const QWidget& on) {
    return Contrast(widget.palette().color(QPalette::WindowText),
                    on.palette().color(QPalette::Window));
}

// Pixels whose channels differ by more than antialiasing would.
int ColouredPixels(const QImage& image) {
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const auto [low, high] = std::minmax({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            if (high - low > 6)
                ++coloured;
        }
    }
    return coloured;
}

// A panel shown at the size the bench gives it, with a step and a detail.
struct ShownPanel {
    BenchPanel panel{u"SIM00001"_s, u"10:42:07"_s};

    bool Show() {
        panel.AddStep(u"Boîtier introuvable : débranché ?"_s);
        panel.AddDetail(LibraryText());
        panel.resize(420, 720);
        panel.show();
        return QTest::qWaitForWindowExposed(&panel);
    }
};

} // namespace

class TestBenchPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unpluggedGreysInEveryState_data();
    void unpluggedGreysInEveryState();
    void unpluggedDuringItsCheckKeepsSayingSo();
    void detailsKeepTheLibrarysWords();
    void wideTextsFitANarrowPanel_data();
    void wideTextsFitANarrowPanel();
};

void TestBenchPanel::unpluggedGreysInEveryState_data() {
    QTest::addColumn<PanelState>("state");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason"); // the verdict's
    QTest::addColumn<QString>("reasonShown");
    const QString removed = u"Interface retirée pendant le test"_s;
    QTest::newRow("running") << PanelState::Running << u"EN COURS"_s << QString() << removed;
    QTest::newRow("good") << PanelState::Good << u"CONFORME"_s << QString() << QString();
    QTest::newRow("failed") << PanelState::Failed << u"NON CONFORME"_s << u"Compteur 2 : muet"_s
                            << u"Compteur 2 : muet"_s;
    QTest::newRow("cancelled") << PanelState::Cancelled << u"annulé"_s
                               << u"à la demande de l'opérateur"_s
                               << u"à la demande de l'opérateur"_s;
    QTest::newRow("not run") << PanelState::NotRun << u"test impossible"_s << u"port occupé"_s
                             << u"port occupé"_s;
}

// Unplugged after its verdict or during its check, the panel keeps its
// verdict, readable, on grey, and says that its box is gone.
void TestBenchPanel::unpluggedGreysInEveryState() {
    QFETCH(PanelState, state);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QFETCH(QString, reasonShown);
    ShownPanel shown;
    BenchPanel& panel = shown.panel;
    if (state != PanelState::Running)
        panel.ShowVerdict(state, verdict, reason);
    QVERIFY(shown.Show());
    QVERIFY(!panel.Unplugged());
    QVERIFY(Shown(panel, u"unplugged"_s).isEmpty());
    const QImage plugged = Rendered(panel);

    panel.ShowUnplugged();
    QVERIFY(panel.Unplugged());
    QCOMPARE(panel.State(), state);
    QCOMPARE(Shown(panel, u"unplugged"_s), u"débranchée"_s);
    QCOMPARE(Shown(panel, u"verdict"_s), verdict);
    QCOMPARE(Shown(panel, u"reason"_s), reasonShown);
    QCOMPARE(Shown(panel, u"details"_s), LibraryText());

    const QImage unplugged = Rendered(panel);
    QVERIFY(unplugged != plugged);
    QCOMPARE(ColouredPixels(unplugged), 0);
    const QColor ground = panel.palette().color(QPalette::Window);
    QCOMPARE(ground.hsvSaturation(), 0);
    // Readable from across the bench, the details close up.
    QVERIFY(InkContrast(*panel.findChild<QLabel*>(u"verdict"_s), panel) >= 4.5);
    QVERIFY(InkContrast(*panel.findChild<QLabel*>(u"details"_s), panel) >= 3.5);
}

// The check that the unplugging cancels ends with its verdict on the grey
// panel, which still says why.
void TestBenchPanel::unpluggedDuringItsCheckKeepsSayingSo() {
    ShownPanel shown;
    BenchPanel& panel = shown.panel;
    QVERIFY(shown.Show());
    panel.ShowUnplugged();
    QVERIFY(panel.Unplugged());
    QCOMPARE(panel.State(), PanelState::Running);
    panel.ShowVerdict(PanelState::Cancelled, u"annulé"_s,
                      u"interface débranchée pendant le test"_s);
    QCOMPARE(panel.State(), PanelState::Cancelled);
    QCOMPARE(Shown(panel, u"verdict"_s), u"annulé"_s);
    QCOMPARE(Shown(panel, u"reason"_s), u"Interface retirée pendant le test"_s);
    QCOMPARE(Shown(panel, u"unplugged"_s), u"débranchée"_s);
    QCOMPARE(ColouredPixels(Rendered(panel)), 0);
}

// The steps speak the operator's words; the library's text stays below
// them, under "Détails", small and paler, readable on every ground.
void TestBenchPanel::detailsKeepTheLibrarysWords() {
    BenchPanel panel(u"SIM00001"_s, u"10:42:07"_s);
    panel.AddStep(u"Détection : SIM00001"_s);
    QVERIFY(Shown(panel, u"detailsTitle"_s).isEmpty());
    QVERIFY(Shown(panel, u"details"_s).isEmpty());

    panel.AddStep(u"Boîtier introuvable : débranché ?"_s);
    panel.AddDetail(LibraryText());
    panel.AddDetail(u"FT_SetBitMode  - Insufficient resources...\nPermission manquante"_s);
    QCOMPARE(Shown(panel, u"detailsTitle"_s), u"Détails"_s);
    QCOMPARE(Shown(panel, u"details"_s),
             LibraryText() +
                 u"\nFT_SetBitMode  - Insufficient resources...\nPermission manquante"_s);
    QCOMPARE(Shown(panel, u"steps"_s),
             u"Détection : SIM00001\nBoîtier introuvable : débranché ?"_s);

    const auto* steps = panel.findChild<QLabel*>(u"steps"_s);
    const auto* details = panel.findChild<QLabel*>(u"details"_s);
    QVERIFY(details->font().pixelSize() < steps->font().pixelSize());
    for (const PanelState state :
         {PanelState::Running, PanelState::Good, PanelState::Failed, PanelState::Cancelled}) {
        panel.ShowVerdict(state, u"verdict"_s, {});
        const double paler = InkContrast(*details, panel);
        QVERIFY2(paler < InkContrast(*steps, panel), qPrintable(QString::number(paler)));
        QVERIFY2(paler >= 3.5, qPrintable(QString::number(paler)));
    }
}

void TestBenchPanel::wideTextsFitANarrowPanel_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("shrunk");
    // A third of a 1280-pixel screen, the panel's least width, and a whole
    // bench for one box.
    QTest::newRow("three boxes, failed") << 360 << u"NON CONFORME"_s << true;
    QTest::newRow("three boxes, good") << 360 << u"CONFORME"_s << true;
    QTest::newRow("one box, failed") << 1080 << u"NON CONFORME"_s << false;
}

// The verdict and the confirmation button read whole however many boxes
// share the bench, at their full size when there is room.
void TestBenchPanel::wideTextsFitANarrowPanel() {
    QFETCH(int, width);
    QFETCH(QString, verdict);
    QFETCH(bool, shrunk);
    BenchPanel panel(u"SIM00001"_s, u"10:42:07"_s);
    panel.resize(width, 720);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.ShowVerdict(PanelState::Failed, verdict, u"Compteur 2 : muet"_s);
    panel.AskAcknowledgement();
    QCoreApplication::processEvents();

    const auto* word = panel.findChild<QLabel*>(u"verdict"_s);
    const auto* button = panel.findChild<QPushButton*>(u"acknowledge"_s);
    QVERIFY(QFontMetrics(word->font()).horizontalAdvance(verdict) <= word->contentsRect().width());
    QVERIFY(QFontMetrics(button->font()).horizontalAdvance(button->text()) <
            button->contentsRect().width());
    QCOMPARE(word->font().pixelSize() < 84, shrunk);
}

QTEST_MAIN(TestBenchPanel)
#include "tst_bench_panel.moc"
