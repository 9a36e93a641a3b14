/*
 * Checks what the main window shows after it looks for a box. Entering the panel starts the
 * detection, whose result reaches the two message labels, the port field, the reading button and
 * the serial port component. Most cases run on a simulated driver with chosen devices and
 * failures; the last one takes the same path through libftdi and an emulated USB box. The meter
 * choices are tested after a successful detection, by the bit masks that reach the driver.
 */
#include "adapter/libftdi_driver.h"
#include "adapter/sim_driver.h"
#include "adapter_bench.h"
#include "emulated_ftdi_box.h"
#include "tests/window/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string UsbBox = "Interface USB -> Compteur";

} // namespace

class DetectionWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomeShown_data();
    void outcomeShown();
    void meterChoicesSwitchTheLines();
    void realUsbBoxDetected();
};

// An empty message stands for success: outcomeShown then expects the message label hidden, the
// reading button enabled and the port handed on. In the failing rows the port field holds dashes.
void DetectionWindowTest::outcomeShown_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<QString>("interfaceText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("portBox");
    QTest::addColumn<QStringList>("adapterErrors");

    const QString detected = u"'Interface USB -> Compteur ' d\u00e9tect\u00e9e !"_s;
    const QString notDetected = u"pas d'Interface USB -> Compteur de d\u00e9tect\u00e9e !"_s;
    QTest::newRow("no device") << std::vector<SimDevice>{} << notDetected
                               << u"Pas d'interface trouv\u00e9e !"_s << u"------"_s
                               << QStringList{};
    QTest::newRow("box found") << std::vector<SimDevice>{Device("Other"), Device(UsbBox, "pts/3")}
                               << detected << QString() << u"pts/3"_s << QStringList{};
    // The interface label follows the list of descriptions, the message label follows the open and
    // the port query. So a box that is listed but cannot be opened gives "detected" in one and
    // "not found" in the other.
    QTest::newRow("box listed, open fails")
        << std::vector<SimDevice>{FailingDevice(UsbBox, FtCall::OpenByDescription, ft::IoError)}
        << detected << u"Pas d'interface trouv\u00e9e !"_s << u"------"_s << QStringList{};
    QTest::newRow("COM port query fails")
        << std::vector<SimDevice>{FailingDevice(UsbBox, FtCall::ComPortName, ft::IoError)}
        << detected << u"Pas de port COM attribu\u00e9 !"_s << u"------"_s << QStringList{};
    // Without its description the box cannot be told from another device, so it counts as not
    // detected. This is the one row where an error box is expected too.
    QTest::newRow("description read fails")
        << std::vector<SimDevice>{FailingDevice(UsbBox, FtCall::DescriptionByIndex, ft::IoError)}
        << notDetected << u"Pas d'interface trouv\u00e9e !"_s << u"------"_s
        << QStringList{u"GetFTDeviceDescription - General IO error..."_s};
}

void DetectionWindowTest::outcomeShown() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(QString, interfaceText);
    QFETCH(QString, message);
    QFETCH(QString, portBox);
    QFETCH(QStringList, adapterErrors);
    SimDriver driver(devices);
    windowtest::WindowFixture bench(driver);
    // The other choice is set first, so that the check after the detection proves that Panel1Enter
    // itself goes back to Button_historique.
    bench.Control<QRadioButton>(u"Button_standard"_s)->setChecked(true);

    bench.form->Panel1Enter();

    QVERIFY(bench.Control<QRadioButton>(u"Button_historique"_s)->isChecked());
    QCOMPARE(bench.Control<QLabel>(u"Label_messages_interface"_s)->text(), interfaceText);
    auto* messages = bench.Control<QLabel>(u"Label_messages"_s);
    // isHidden asks for the label's own state, so the result does not depend on whether the window
    // around it is on screen.
    QCOMPARE(!messages->isHidden(), !message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(messages->text(), message);
    QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), portBox);
    auto* reading = bench.Control<QPushButton>(u"Button_connecter"_s);
    QCOMPARE(reading->text(), u"Lecture"_s);
    QCOMPARE(reading->isEnabled(), message.isEmpty());
    // The port component is compared on success alone; for a failed detection this test makes no
    // demand on it.
    if (message.isEmpty())
        QCOMPARE(bench.form->ComPort1().Port(), portBox);
    QCOMPARE(bench.adapterErrors, adapterErrors);
    QVERIFY(bench.applicationErrors.isEmpty());
    // Every row, the failing ones included, must end without an open device.
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
}

void DetectionWindowTest::meterChoicesSwitchTheLines() {
    SimDriver driver({Device(UsbBox, "pts/3")});
    windowtest::WindowFixture bench(driver);
    bench.form->Panel1Enter();
    std::vector<int> values;
    // The observer is set after the detection, so the list holds just the masks sent by the three
    // choices below.
    driver.SetBitModeObserver(
        [&](int, std::uint8_t mask, std::uint8_t) { values.push_back(mask); });

    bench.form->Buttoncpt1onClick();
    bench.form->Buttoncpt2onClick();
    bench.form->RadioButton1Click();

    // In FTDI's CBUS bit-bang the high four bits of a mask select the output pins and the low four
    // give their levels. 0x11 drives CBUS0 high, 0x22 drives CBUS1 high, and 0x00 leaves all four
    // pins as inputs.
    QCOMPARE(values, (std::vector<int>{0x11, 0x22, 0x00}));
    QVERIFY(bench.adapterErrors.isEmpty());
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
}

void DetectionWindowTest::realUsbBoxDetected() {
    if (!EmulatedFtdiBox::Available())
        QSKIP("needs the USB emulation: run under umockdev-wrapper");
    // The emulated box must exist before the driver and the window look for it.
    EmulatedFtdiBox box(UsbBox, "ttyUSB0");
    LibftdiDriver driver;
    windowtest::WindowFixture bench(driver);

    bench.form->Panel1Enter();

    QCOMPARE(bench.Control<QLabel>(u"Label_messages_interface"_s)->text(),
             u"'Interface USB -> Compteur ' d\u00e9tect\u00e9e !"_s);
    QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), u"ttyUSB0"_s);
    QVERIFY(bench.Control<QPushButton>(u"Button_connecter"_s)->isEnabled());
    QVERIFY(bench.adapterErrors.isEmpty());
}

QTEST_MAIN(DetectionWindowTest)
#include "tst_detection_window.moc"
