/*
 * Tests how a box is picked from the attached devices, either by its description or by the serial
 * number it is bound to, and what is reported when a step fails. Simulated devices stand in a
 * vector whose order gives their index, and DetectInterface runs over them through an
 * AdapterBench. The result is compared together with the driver's call log, the error boxes and
 * the number of open handles, so a leaked handle or a superfluous error box fails a row. The later
 * tests cover routing to one of two equal boxes, the listing of all boxes and the fixed French
 * texts.
 */
#include "adapter/box_listing.h"
#include "adapter/interface_detection.h"
#include "adapter_bench.h"

#include <QTest>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string UsbBox = "Interface USB -> Compteur";
const std::string XbeeBox = "Interface XBEE -> Compteur";
const std::string TicBox = "Interface USB 1 TIC";

// The number in each description keeps the devices apart when one is opened by description. They
// all carry the port ttyUSB9, which no row expects, so a port taken from the wrong device shows
// up.
std::vector<SimDevice> Others(int count) {
    std::vector<SimDevice> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        devices.push_back(Device("FT232R USB UART " + std::to_string(i), "ttyUSB9"));
    return devices;
}

// The left list is taken by value, so a list used in several rows, such as the twins, stays as it
// was. A chain appends from left to right: Others(2) + box puts the box at index 2.
std::vector<SimDevice> operator+(std::vector<SimDevice> devices, const SimDevice& device) {
    devices.push_back(device);
    return devices;
}

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

class InterfaceDetectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void boundBox_data();
    void boundBox();
    void boundBoxRoutesItsOwnLines();
    void listBoxes();
    void texts();
};

void InterfaceDetectionTest::outcomes_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<bool>("detected");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("errorBoxes");

    const QString noInterface = Text(NoInterfaceFoundText);
    const QString noComPort = Text(NoComPortText);
    // An empty list with a type, needed as the left operand when a row consists of a single
    // device.
    const std::vector<SimDevice> none;

    QTest::newRow("no device") << none << false << QString() << QString() << noInterface
                               << QStringList{};
    QTest::newRow("other devices only")
        << Others(3) << false << QString() << QString() << noInterface << QStringList{};
    // Exactly as many devices as the list has slots, with no box among them: the search must end
    // at the last slot.
    QTest::newRow("20 other devices fill the list")
        << Others(20) << false << QString() << QString() << noInterface << QStringList{};
    QTest::newRow("box third") << Others(2) + Device(UsbBox, "ttyUSB2") << true
                               << QString::fromStdString(UsbBox) << u"ttyUSB2"_s << QString()
                               << QStringList{};
    QTest::newRow("XBEE box") << none + Device(XbeeBox, "COM7") << true
                              << QString::fromStdString(XbeeBox) << u"COM7"_s << QString()
                              << QStringList{};
    QTest::newRow("one-TIC box") << none + Device(TicBox, "pts/3") << true
                                 << QString::fromStdString(TicBox) << u"pts/3"_s << QString()
                                 << QStringList{};
    QTest::newRow("two boxes: the lower index wins")
        << Others(1) + Device(TicBox, "ttyUSB1") + Device(UsbBox, "ttyUSB2") << true
        << QString::fromStdString(TicBox) << u"ttyUSB1"_s << QString() << QStringList{};
    // Others(20) takes the indexes 0 to 19, so this box gets index 20, one past the last slot, and
    // is not found. The next row has one device fewer: the box gets index 19, the last slot, and
    // is found.
    QTest::newRow("box beyond the 20 slots")
        << Others(20) + Device(UsbBox, "ttyUSB20") << false << QString() << QString() << noInterface
        << QStringList{};
    QTest::newRow("box as 20th slot")
        << Others(19) + Device(UsbBox, "ttyUSB19") << true << QString::fromStdString(UsbBox)
        << u"ttyUSB19"_s << QString() << QStringList{};
    // The open by the empty description then finds the device that carries it.
    QTest::newRow("empty description ahead of the box")
        << Others(1) + Device("", "ttyUSB1") + Device(UsbBox, "ttyUSB2") << false << QString()
        << u"ttyUSB1"_s << QString() << QStringList{};
    // The description was already read from the list, so the box counts as detected and its
    // description is kept, although no port can be given.
    QTest::newRow("box listed, open fails")
        << none + FailingDevice(UsbBox, FtCall::OpenByDescription, ft::DeviceNotOpened) << true
        << QString::fromStdString(UsbBox) << QString() << noInterface << QStringList{};
    QTest::newRow("COM port query fails")
        << none + FailingDevice(UsbBox, FtCall::ComPortName, ft::IoError) << true
        << QString::fromStdString(UsbBox) << QString() << noComPort << QStringList{};
    // A port query that succeeds with an empty name is treated like one that fails: the text is
    // the same.
    QTest::newRow("COM port without a name")
        << none + Device(UsbBox, "") << true << QString::fromStdString(UsbBox) << QString()
        << noComPort << QStringList{};
    // The failed read is reported in an error box. The search then finds no box, and the outcome
    // is the one for no interface.
    QTest::newRow("box description read fails")
        << Others(1) + FailingDevice(UsbBox, FtCall::DescriptionByIndex, ft::IoError) << false
        << QString() << QString() << noInterface
        << QStringList{u"GetFTDeviceDescription - General IO error..."_s};
    // The port name is set by hand because this row expects a full success: the failure comes at
    // the close, after the port has been read.
    SimDevice closeFailing = FailingDevice(UsbBox, FtCall::Close, ft::IoError);
    closeFailing.portName = "ttyUSB0";
    QTest::newRow("close fails: ignored")
        << none + closeFailing << true << QString::fromStdString(UsbBox) << u"ttyUSB0"_s
        << QString() << QStringList{};
}

void InterfaceDetectionTest::outcomes() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(bool, detected);
    QFETCH(QString, description);
    QFETCH(QString, port);
    QFETCH(QString, failure);
    QFETCH(QStringList, errorBoxes);
    AdapterBench bench(devices);
    AdapterDescriptionList names;
    // Old content in the slots shows whether detection rewrites the list. The last slot is checked
    // further down, since it would be the first to be missed when few devices are attached.
    names.fill("stale");
    std::string interfaceDescription;

    const DetectionOutcome outcome =
        DetectInterface(bench.unit, bench.box, names, interfaceDescription);

    QCOMPARE(outcome.interfaceDetected, detected);
    QCOMPARE(QString::fromStdString(interfaceDescription), description);
    QCOMPARE(Text(outcome.failureText), failure);
    QCOMPARE(QString::fromStdString(outcome.portName), port);
    QCOMPARE(bench.errorBoxes, errorBoxes);
    QVERIFY(!bench.box.AdapterOpen);
    QVERIFY(names.back() != "stale");

    // Detection opens by the whole description, closes what it opened, and
    // leaves no device open (a failing close keeps the simulated handle).
    const auto& calls = bench.driver.Calls();
    // The open is expected in every row, even when no box was found: the description is then empty
    // and the open is tried with that empty text.
    const auto open = std::find_if(calls.begin(), calls.end(), [](const SimCall& call) {
        return call.call == FtCall::OpenByDescription;
    });
    QVERIFY(open != calls.end());
    QCOMPARE(QString::fromStdString(open->text), description);
    // A successful open must be followed by a close as the last call of all. After a failed open
    // there is nothing to close, so the open itself is the last call.
    const bool opened = open->status == ft::Ok;
    QCOMPARE(calls.back().call, opened ? FtCall::Close : FtCall::OpenByDescription);
    if (calls.back().status == ft::Ok)
        QCOMPARE(bench.driver.OpenHandleCount(), std::size_t(0));
}

void InterfaceDetectionTest::boundBox_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("failure");
    // The twins share one description and differ in serial number and port, so the port in the
    // result tells which of them was taken.
    const std::vector<SimDevice> twins = Others(1) + SerialDevice(UsbBox, "SIM00001", "pts/1") +
                                         SerialDevice(UsbBox, "SIM00002", "pts/2");
    const QString noInterface = Text(NoInterfaceFoundText);
    QTest::newRow("second twin") << twins << u"SIM00002"_s << Text(UsbBox) << u"pts/2"_s
                                 << QString();
    QTest::newRow("first twin") << twins << u"SIM00001"_s << Text(UsbBox) << u"pts/1"_s
                                << QString();
    QTest::newRow("unplugged") << twins << u"SIM00003"_s << QString() << QString() << noInterface;
    // A matching serial number is not enough: the device must also carry the description of a box.
    QTest::newRow("not a box") << Others(1) + SerialDevice("FT232R USB UART", "A1", "ttyUSB0")
                               << u"A1"_s << QString() << QString() << noInterface;
    // This device is created without a port name. It is found by its serial number and its
    // description is given, but the outcome carries the text for a missing port.
    QTest::newRow("no port") << twins + SerialDevice(TicBox, "SIM00004") << u"SIM00004"_s
                             << Text(TicBox) << QString() << Text(NoComPortText);
}

// A box bound to its serial number is found among twins of one model,
// silently, and left closed.
void InterfaceDetectionTest::boundBox() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(QString, serial);
    QFETCH(QString, description);
    QFETCH(QString, port);
    QFETCH(QString, failure);
    AdapterBench bench(devices);
    // The binding must come before the detection, which then looks for the serial number instead
    // of the first known description.
    bench.box.BindToSerialNumber(serial.toStdString());
    AdapterDescriptionList names;
    std::string interfaceDescription;

    const DetectionOutcome outcome =
        DetectInterface(bench.unit, bench.box, names, interfaceDescription);

    QCOMPARE(outcome.interfaceDetected, !description.isEmpty());
    QCOMPARE(QString::fromStdString(interfaceDescription), description);
    QCOMPARE(QString::fromStdString(outcome.portName), port);
    QCOMPARE(Text(outcome.failureText), failure);
    QVERIFY(bench.errorBoxes.isEmpty());
    QCOMPARE(bench.driver.OpenHandleCount(), std::size_t(0));
}

// Both boxes carry the same description, and that is the text given to RouteMeter; the binding
// alone decides which one is switched.
void InterfaceDetectionTest::boundBoxRoutesItsOwnLines() {
    AdapterBench bench(
        {SerialDevice(UsbBox, "SIM00001", "pts/1"), SerialDevice(UsbBox, "SIM00002", "pts/2")});
    std::vector<int> routed;
    // The device index goes above the eight mask bits, so one number shows both. For SIM00002, at
    // index 1, meter 2 gives 1 << 8 | 0x22 = 0x122, and meter 0 gives 0x100.
    bench.driver.SetBitModeObserver(
        [&](int device, std::uint8_t mask, std::uint8_t) { routed.push_back(device << 8 | mask); });
    bench.box.BindToSerialNumber("SIM00002");
    QVERIFY(bench.box.RouteMeter(2, UsbBox));
    QVERIFY(bench.box.RouteMeter(0, UsbBox));
    QCOMPARE(routed, (std::vector<int>{0x122, 0x100}));
    // The first four calls belong to the first routing: open by serial number, queue query,
    // latency timer, then the bit mode.
    QCOMPARE(Trace(bench.driver).first(4), (QStringList{u"open serial SIM00002"_s, u"queue"_s,
                                                        u"latency 16"_s, u"bitmode 0x22 0x20"_s}));
    QVERIFY(bench.errorBoxes.isEmpty());
}

void InterfaceDetectionTest::listBoxes() {
    SimDriver driver(Others(1) + SerialDevice(UsbBox, "SIM00001", "pts/1") +
                     SerialDevice(TicBox, "SIM00002") + Device(XbeeBox, "ttyUSB4") +
                     SerialDevice(UsbBox, "SIM00003", "pts/3"));
    // The list keeps the order of the devices and leaves out the one that is no box. A missing
    // port or serial number does not exclude a box; that field is just empty.
    const std::vector<BoxIdentity> expected = {{UsbBox, "SIM00001", "pts/1"},
                                               {TicBox, "SIM00002", ""},
                                               {XbeeBox, "", "ttyUSB4"},
                                               {UsbBox, "SIM00003", "pts/3"}};
    QVERIFY(ListBoxes(driver) == expected);
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
    QCOMPARE(SerialNumberOfPort(driver, "pts/3"), "SIM00003");
    QCOMPARE(SerialNumberOfPort(driver, "pts/9"), "");
    // The box SIM00002 has an empty port name too, so an empty port must be turned away rather
    // than matched with it.
    QCOMPARE(SerialNumberOfPort(driver, ""), "");
}

// The texts are written out here once more, accents included, so that a change of wording or
// encoding in the constants is noticed. The other tests of this class use the constants
// themselves.
void InterfaceDetectionTest::texts() {
    QCOMPARE(Text(InterfaceDetectedText), u"'Interface USB -> Compteur ' d\u00e9tect\u00e9e !"_s);
    QCOMPARE(Text(InterfaceNotDetectedText),
             u"pas d'Interface USB -> Compteur de d\u00e9tect\u00e9e !"_s);
    QCOMPARE(Text(NoInterfaceFoundText), u"Pas d'interface trouv\u00e9e !"_s);
    QCOMPARE(Text(NoComPortText), u"Pas de port COM attribu\u00e9 !"_s);
}

QTEST_GUILESS_MAIN(InterfaceDetectionTest)
#include "tst_interface_detection.moc"
