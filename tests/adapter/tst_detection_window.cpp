#include "adapter/libftdi_driver.h"
#include "adapter/sim_driver.h"
#include "adapter_bench.h"
#include "app/Unit_a_propos.h"
#include "app/unit_principal.h"
#include "emulated_ftdi_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string UsbBox = "Interface USB -> Compteur";

// The main window over a given driver, with the error boxes recorded.
struct WindowBench {
    explicit WindowBench(FtDriver& driver) {
        TForm1Services services;
        services.driver = &driver;
        services.adapterErrors = [this](const std::string& text) {
            adapterErrors << QString::fromStdString(text);
        };
        services.applicationErrors = [this](const QString& text) {
            applicationErrors << text;
        };
        services.logFolderParent = folder.path().toStdString();
        window = std::make_unique<TForm1>(services, about);
    }

    template <typename Widget>
    Widget* Find(const char* name) const {
        return window->findChild<Widget*>(QLatin1StringView(name));
    }

    QTemporaryDir folder;
    QStringList adapterErrors;
    QStringList applicationErrors;
    TForm_a_propos about;
    std::unique_ptr<TForm1> window;
};

} // namespace

class DetectionWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomeShown_data();
    void outcomeShown();
    void meterChoicesSwitchTheLines();
    void realUsbBoxDetected();
};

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
    QTest::newRow("box listed, open fails")
        << std::vector<SimDevice>{FailingDevice(UsbBox, FtCall::OpenByDescription, ft::IoError)}
        << detected << u"Pas d'interface trouv\u00e9e !"_s << u"------"_s << QStringList{};
    QTest::newRow("COM port query fails")
        << std::vector<SimDevice>{FailingDevice(UsbBox, FtCall::ComPortName, ft::IoError)}
        << detected << u"Pas de port COM attribu\u00e9 !"_s << u"------"_s << QStringList{};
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
    WindowBench bench(driver);
    bench.Find<QRadioButton>("Button_standard")->setChecked(true);

    bench.window->Panel1Enter();

    QVERIFY(bench.Find<QRadioButton>("Button_historique")->isChecked());
    QCOMPARE(bench.Find<QLabel>("Label_messages_interface")->text(), interfaceText);
    auto* messages = bench.Find<QLabel>("Label_messages");
    QCOMPARE(!messages->isHidden(), !message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(messages->text(), message);
    QCOMPARE(bench.Find<QLineEdit>("Edit_port_com")->text(), portBox);
    auto* reading = bench.Find<QPushButton>("Button_connecter");
    QCOMPARE(reading->text(), u"Lecture"_s);
    QCOMPARE(reading->isEnabled(), message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(bench.window->ComPort1().Port(), portBox);
    QCOMPARE(bench.adapterErrors, adapterErrors);
    QVERIFY(bench.applicationErrors.isEmpty());
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
}

void DetectionWindowTest::meterChoicesSwitchTheLines() {
    SimDriver driver({Device(UsbBox, "pts/3")});
    WindowBench bench(driver);
    bench.window->Panel1Enter();
    std::vector<int> values;
    driver.SetBitModeObserver(
        [&](int, std::uint8_t mask, std::uint8_t) { values.push_back(mask); });

    bench.window->Buttoncpt1onClick();
    bench.window->Buttoncpt2onClick();
    bench.window->RadioButton1Click();

    QCOMPARE(values, (std::vector<int>{0x11, 0x22, 0x00}));
    QVERIFY(bench.adapterErrors.isEmpty());
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
}

void DetectionWindowTest::realUsbBoxDetected() {
    if (!EmulatedFtdiBox::Available())
        QSKIP("needs the USB emulation: run under umockdev-wrapper");
    EmulatedFtdiBox box(UsbBox, "ttyUSB0");
    LibftdiDriver driver;
    WindowBench bench(driver);

    bench.window->Panel1Enter();

    QCOMPARE(bench.Find<QLabel>("Label_messages_interface")->text(),
             u"'Interface USB -> Compteur ' d\u00e9tect\u00e9e !"_s);
    QCOMPARE(bench.Find<QLineEdit>("Edit_port_com")->text(), u"ttyUSB0"_s);
    QVERIFY(bench.Find<QPushButton>("Button_connecter")->isEnabled());
    QVERIFY(bench.adapterErrors.isEmpty());
}

QTEST_MAIN(DetectionWindowTest)
#include "tst_detection_window.moc"
