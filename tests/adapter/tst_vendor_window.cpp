// The main window over the vendor library backend on the stand-in library:
// detection and meter switching give the same outcomes as on the simulated
// driver, and a library that cannot be loaded leaves the window as with no
// box.
#include "adapter/sim_driver.h"
#include "adapter/vendor_driver.h"
#include "adapter_bench.h"
#include "app/driver_choice.h"
#include "tests/standin/standin_control.h"
#include "tests/window/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string UsbBox = "Interface USB -> Compteur";
// The build must define the folder as a string literal, since the two parts are joined at compile
// time.
const std::string StandInLibrary = QUALVEN_STANDIN_DIR "/libftd2xx.so";

// A failing call: on the device at an index, or on every device (-1).
struct ScriptedFailure {
    FtCall call;
    FtStatus status;
    int device;
};

// A device is known by its position in descriptions, and a failure refers to it by that index.
// SimDevices and StandInScript turn the same scenario into input for the two drivers.
struct Scenario {
    std::vector<std::string> descriptions;
    std::vector<ScriptedFailure> failures;
};

const char* VendorFunction(FtCall call) {
    switch (call) {
    case FtCall::DeviceCount:
    case FtCall::DescriptionByIndex:
    case FtCall::SerialNumberByIndex:
        return "FT_ListDevices";
    case FtCall::OpenByDescription:
    case FtCall::OpenBySerialNumber:
        return "FT_OpenEx";
    case FtCall::ComPortName:
        return "FT_GetComPortNumber";
    case FtCall::QueueStatus:
        return "FT_GetQueueStatus";
    case FtCall::SetLatencyTimer:
        return "FT_SetLatencyTimer";
    case FtCall::SetBitMode:
        return "FT_SetBitMode";
    case FtCall::Close:
        return "FT_Close";
    case FtCall::ReadEeprom:
        return "FT_ReadEE";
    }
    // Reached only for a value outside the enumeration. With no default in the switch, a compiler
    // can warn when a new call is not listed.
    return "";
}

// Device i has the serial port ttyUSB<i>: the simulated driver is told so,
// the stand-in's devices are shown in a USB devices folder with that tty.
std::string PortOf(std::size_t device) {
    return "ttyUSB" + std::to_string(device);
}

std::vector<SimDevice> SimDevices(const Scenario& scenario) {
    std::vector<SimDevice> devices;
    for (std::size_t i = 0; i < scenario.descriptions.size(); ++i)
        devices.push_back(Device(scenario.descriptions[i], PortOf(i)));
    // Failures meant for every device are skipped here, since -1 is no index; the test sets those
    // on the driver itself. Other indexes must lie within descriptions.
    for (const ScriptedFailure& failure : scenario.failures)
        if (failure.device >= 0)
            devices[static_cast<std::size_t>(failure.device)].failures[failure.call] =
                failure.status;
    return devices;
}

// Writes the script and, as a side effect, the USB folder that goes with it. For "Other" at index
// 0 the line is "device 3 Other", and the folder 1-1 gets a product file and 1-1:1.0/ttyUSB0.
std::string StandInScript(const Scenario& scenario, const std::filesystem::path& usbDevices) {
    std::string script;
    for (std::size_t i = 0; i < scenario.descriptions.size(); ++i) {
        // The description comes last on its line because it can contain spaces. The number before
        // it is the index plus 3, whereas the fail lines below use the plain index.
        script += "device " + std::to_string(i + 3) + ' ' + scenario.descriptions[i] + '\n';
        const std::string name = "1-" + std::to_string(i + 1);
        // Must come before the product file is written, because opening a file does not create its
        // folder.
        std::filesystem::create_directories(usbDevices / name / (name + ":1.0") / PortOf(i));
        std::ofstream(usbDevices / name / "product") << scenario.descriptions[i] << '\n';
    }
    for (const ScriptedFailure& failure : scenario.failures) {
        script += "fail " + std::string(VendorFunction(failure.call)) + ' ' +
                  std::to_string(failure.status);
        // Without an index the failure is for every device: a queue status failure with -1 becomes
        // "fail FT_GetQueueStatus 4".
        if (failure.device >= 0)
            script += ' ' + std::to_string(failure.device);
        script += '\n';
    }
    return script;
}

// What the operator sees of detection, then of choosing meter 1, meter 2 and
// no meter, and what reached the box's lines.
struct Outcome {
    QString interfaceText;
    QString message;
    QString portBox;
    bool readingEnabled = false;
    QStringList adapterErrors;
    QList<int> lineValues;

    // Compares all the fields, so a field added to Outcome is compared between the two drivers
    // without further work.
    bool operator==(const Outcome&) const = default;
};

// QCOMPARE uses this to print both sides when they differ, and frees the returned text. For the
// lines it prints how many there are, not their values.
char* toString(const Outcome& outcome) {
    return QTest::toString(
        u"interface=%1 | message=%2 | port=%3 | reading=%4 | errors=[%5] | lines=%6"_s.arg(
            outcome.interfaceText, outcome.message, outcome.portBox,
            outcome.readingEnabled ? u"on"_s : u"off"_s, outcome.adapterErrors.join(u"; "_s),
            QString::number(outcome.lineValues.size())));
}

// Plays the same operator session on whichever driver it is given, so that differences in the
// result come from the driver. The driver must outlive the call; the window is gone when it
// returns.
Outcome RunWindow(FtDriver& driver, const std::function<QList<int>()>& lineValues) {
    windowtest::WindowFixture bench(driver);
    TForm1& window = *bench.form;

    // Detection has to come first, because the switches that follow address the box it found.
    window.Panel1Enter();
    // The order of the clicks is the order of the expected line values: 0x11, 0x22, then 0x00.
    for (const char* choice : {"Buttoncpt1on", "Buttoncpt2on", "RadioButton1"})
        window.findChild<QRadioButton*>(QLatin1StringView(choice))->click();

    Outcome outcome;
    outcome.interfaceText = window.findChild<QLabel*>(u"Label_messages_interface"_s)->text();
    auto* message = window.findChild<QLabel*>(u"Label_messages"_s);
    // A hidden label can still hold text, which the operator does not see, so it counts as empty.
    // isHidden() asks about the label itself, whereas isVisible() would also depend on the window
    // being shown.
    outcome.message = message->isHidden() ? QString() : message->text();
    outcome.portBox = window.findChild<QLineEdit*>(u"Edit_port_com"_s)->text();
    outcome.readingEnabled = window.findChild<QPushButton*>(u"Button_connecter"_s)->isEnabled();
    outcome.adapterErrors = bench.adapterErrors;
    // Called after the clicks, which is why a function is passed and not a list: the values do not
    // exist before.
    outcome.lineValues = lineValues();
    return outcome;
}

} // namespace

// Qt requires this macro at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)

class VendorWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameOutcomeAsSimulated_data();
    void sameOutcomeAsSimulated();
    void libraryMissingLeavesNoBox();
};

void VendorWindowTest::sameOutcomeAsSimulated_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QString>("portBox");
    QTest::addColumn<QList<int>>("lineValues");

    const QList<int> allThree{0x11, 0x22, 0x00};
    // The dashes are what the port box shows when no port is known.
    QTest::newRow("no device") << Scenario{} << u"------"_s << QList<int>{};
    QTest::newRow("box third") << Scenario{{"Other", "Another", UsbBox}, {}} << u"ttyUSB2"_s
                               << allThree;
    QTest::newRow("two boxes, first wins")
        << Scenario{{"Interface USB 1 TIC", UsbBox}, {}} << u"ttyUSB0"_s << allThree;
    // The port expected is that of device 0, the one with the empty description, and not ttyUSB1
    // of the box behind it.
    QTest::newRow("empty description ahead of the box")
        << Scenario{{"", UsbBox}, {}} << u"ttyUSB0"_s << allThree;
    QTest::newRow("open fails") << Scenario{{UsbBox},
                                            {{FtCall::OpenByDescription, ft::DeviceNotOpened, 0}}}
                                << u"------"_s << QList<int>{};
    // Switching does not need the port name, so the lines are set although the port box keeps its
    // dashes.
    QTest::newRow("port query fails")
        << Scenario{{UsbBox}, {{FtCall::ComPortName, ft::IoError, 0}}} << u"------"_s << allThree;
    QTest::newRow("description read fails")
        << Scenario{{"Other", UsbBox}, {{FtCall::DescriptionByIndex, ft::IoError, 1}}}
        << u"------"_s << QList<int>{};
    QTest::newRow("count fails") << Scenario{{UsbBox}, {{FtCall::DeviceCount, ft::OtherError, -1}}}
                                 << u"------"_s << QList<int>{};
    // The device is -1 here, which takes the path for failures on the whole driver. As the switch
    // goes on after this failure, nothing changes for the operator's meters.
    QTest::newRow("queue status fails")
        << Scenario{{UsbBox}, {{FtCall::QueueStatus, ft::IoError, -1}}} << u"ttyUSB0"_s << allThree;
    // The box was found and its port is shown, but a switch stops before the bit mode, so no value
    // reaches the lines.
    QTest::newRow("latency fails")
        << Scenario{{UsbBox}, {{FtCall::SetLatencyTimer, ft::InvalidParameter, 0}}} << u"ttyUSB0"_s
        << QList<int>{};
    QTest::newRow("bit mode fails")
        << Scenario{{UsbBox}, {{FtCall::SetBitMode, ft::FailedToWriteDevice, 0}}} << u"ttyUSB0"_s
        << QList<int>{};
    // The close comes after the bit mode, so all three values have been taken by then.
    QTest::newRow("close fails") << Scenario{{UsbBox}, {{FtCall::Close, ft::IoError, 0}}}
                                 << u"ttyUSB0"_s << allThree;
}

void VendorWindowTest::sameOutcomeAsSimulated() {
    QFETCH(Scenario, scenario);
    QFETCH(QString, portBox);
    QFETCH(QList<int>, lineValues);

    SimDriver simulated(SimDevices(scenario));
    // Completes SimDevices, which left out the failures without a device.
    for (const ScriptedFailure& failure : scenario.failures)
        if (failure.device < 0)
            simulated.FailCall(failure.call, failure.status);
    QList<int> simulatedLines;
    simulated.SetBitModeObserver(
        [&](int, std::uint8_t mask, std::uint8_t) { simulatedLines << mask; });
    const Outcome expected = RunWindow(simulated, [&] { return simulatedLines; });

    standin::StandIn standIn;
    const auto usbDevices = standIn.Folder() / "usb";
    // The script and the USB folder are in place before the driver is created on them.
    standIn.Script(StandInScript(scenario, usbDevices));
    VendorDriver vendor(StandInLibrary, usbDevices);
    const Outcome outcome = RunWindow(vendor, [&] {
        // Only the line values that the library took.
        static const QRegularExpression bitMode(u"^FT_SetBitMode #\\d+ 0x(..) 0x20 -> 0$"_s);
        QList<int> values;
        // An entry ending in "0x22 0x20 -> 0" gives 0x22, or 34. One that ends in another status
        // does not match and is left out.
        for (const std::string& call : standIn.Calls())
            if (const auto match = bitMode.match(QString::fromStdString(call)); match.hasMatch())
                values << match.captured(1).toInt(nullptr, 16);
        return values;
    });

    QCOMPARE(outcome, expected);
    // The comparison above would pass if both drivers were wrong in the same way, so the port and
    // the lines are also held against fixed values.
    QCOMPARE(outcome.portBox, portBox);
    QCOMPARE(outcome.lineValues, lineValues);
}

void VendorWindowTest::libraryMissingLeavesNoBox() {
    QTemporaryDir folder;
    // A path inside a new, empty folder, so the library is absent on any machine, even one with
    // the vendor's driver installed.
    const std::string absent = folder.filePath(u"libftd2xx.so"_s).toStdString();
    const auto choice = app::MakeDriver(false, app::ChipDriver::Vendor, absent);
    QCOMPARE(QString::fromStdString(choice->StartWarning()),
             QString::fromStdString(absent) +
                 u" introuvable : installer le pilote du fabricant de la puce"_s);

    QList<int> noLines;
    // The choice still supplies a driver when the library cannot be loaded, and the window has to
    // work on it. No lines are recorded in this case.
    const Outcome outcome = RunWindow(choice->Driver(), [&] { return noLines; });

    QCOMPARE(outcome.interfaceText, u"pas d'Interface USB -> Compteur de d\u00e9tect\u00e9e !"_s);
    QCOMPARE(outcome.message, u"Pas d'interface trouv\u00e9e !"_s);
    QCOMPARE(outcome.portBox, u"------"_s);
    QVERIFY(!outcome.readingEnabled);
    // With no device at all, each switch tries the empty description.
    QCOMPARE(outcome.adapterErrors,
             QStringList(3, u"Open_USB_Device_By_Device_Description - Device not found..."_s));

    // The counterpart: the same call with a library that exists gives no warning, so the warning
    // above comes from the missing file.
    const auto loaded = app::MakeDriver(false, app::ChipDriver::Vendor, StandInLibrary);
    QCOMPARE(loaded->StartWarning(), std::string());
}

// The window is made of widgets, which need a full GUI application, unlike the driver tests.
QTEST_MAIN(VendorWindowTest)
#include "tst_vendor_window.moc"
