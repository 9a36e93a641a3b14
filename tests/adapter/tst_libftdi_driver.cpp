#include "adapter/D2XXUnit.h"
#include "adapter/iotst.h"
#include "adapter/libftdi_driver.h"
#include "emulated_ftdi_box.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <libusb.h>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string BoxDescription = "Interface USB -> Compteur";

} // namespace

#define REQUIRE_EMULATION()                                                                        \
    do {                                                                                           \
        if (!EmulatedFtdiBox::Available())                                                         \
            QSKIP("needs the USB emulation: run under umockdev-wrapper");                          \
    } while (false)

class LibftdiDriverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usbErrors_data();
    void usbErrors();
    void busPaths_data();
    void busPaths();
    void udevRuleGrantsExactlyTheListedChips();
    void permissionAdviceGivesTheReadmesCommand();
    void listsTheBox();
    void listsOnlyBoxChips_data();
    void listsOnlyBoxChips();
    void switching_data();
    void switching();
    void serialPortName();
    void noSerialPort();
    void unknownDescriptionAndHandles();
    void boxBoundToItsSerialNumber();
};

void LibftdiDriverTest::usbErrors_data() {
    QTest::addColumn<int>("usbError");
    QTest::addColumn<quint32>("status");
    QTest::newRow("success") << int(LIBUSB_SUCCESS) << ft::Ok;
    QTest::newRow("unplugged") << int(LIBUSB_ERROR_NO_DEVICE) << ft::DeviceNotFound;
    QTest::newRow("not found") << int(LIBUSB_ERROR_NOT_FOUND) << ft::DeviceNotFound;
    QTest::newRow("access refused") << int(LIBUSB_ERROR_ACCESS) << ft::DeviceNotOpened;
    QTest::newRow("busy") << int(LIBUSB_ERROR_BUSY) << ft::DeviceNotOpened;
    QTest::newRow("io") << int(LIBUSB_ERROR_IO) << ft::IoError;
    QTest::newRow("stall") << int(LIBUSB_ERROR_PIPE) << ft::IoError;
    QTest::newRow("timeout") << int(LIBUSB_ERROR_TIMEOUT) << ft::IoError;
    QTest::newRow("no memory") << int(LIBUSB_ERROR_NO_MEM) << ft::InsufficientResources;
    QTest::newRow("invalid parameter") << int(LIBUSB_ERROR_INVALID_PARAM) << ft::InvalidParameter;
    QTest::newRow("not supported") << int(LIBUSB_ERROR_NOT_SUPPORTED) << ft::OtherError;
    QTest::newRow("other") << int(LIBUSB_ERROR_OTHER) << ft::OtherError;
}

void LibftdiDriverTest::usbErrors() {
    QFETCH(int, usbError);
    QFETCH(quint32, status);
    QCOMPARE(FtStatusFromUsbError(usbError), status);
}

void LibftdiDriverTest::busPaths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QList<int>>("ports");
    QTest::newRow("root port") << u"1-1"_s << true << 1 << QList<int>{1};
    QTest::newRow("behind hubs") << u"3-1.4.2"_s << true << 3 << QList<int>{1, 4, 2};
    QTest::newRow("root hub") << u"usb1"_s << false << 0 << QList<int>{};
    QTest::newRow("interface") << u"1-1:1.0"_s << false << 0 << QList<int>{};
    QTest::newRow("empty port") << u"1-1..2"_s << false << 0 << QList<int>{};
    QTest::newRow("bus out of range") << u"256-1"_s << false << 0 << QList<int>{};
}

void LibftdiDriverTest::busPaths() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(int, bus);
    QFETCH(QList<int>, ports);
    std::uint8_t parsedBus = 0;
    std::vector<std::uint8_t> parsedPorts;
    QCOMPARE(ParseBusPath(name.toStdString(), parsedBus, parsedPorts), valid);
    QCOMPARE(int(parsedBus), bus);
    QCOMPARE(QList<int>(parsedPorts.begin(), parsedPorts.end()), ports);
}

// The shipped rule must open exactly the devices that the program lists: a
// listed chip without the rule could be detected but never switched.
void LibftdiDriverTest::udevRuleGrantsExactlyTheListedChips() {
    QFile rule(QStringLiteral(QUALVEN_SOURCE_DIR "/scripts/udev/60-qualven-box.rules"));
    QVERIFY(rule.open(QIODevice::ReadOnly | QIODevice::Text));
    const QRegularExpression product(uR"re(ATTR\{idProduct\}=="([0-9a-f]{4})")re"_s);
    QSet<int> granted;
    for (const QString& line : QString::fromUtf8(rule.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        QVERIFY2(line.contains(uR"(ATTR{idVendor}=="0403")"_s), qPrintable(line));
        const QRegularExpressionMatch match = product.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        granted.insert(match.captured(1).toInt(nullptr, 16));
    }
    QCOMPARE(granted, QSet<int>(BoxChipProductIds.begin(), BoxChipProductIds.end()));
}

void LibftdiDriverTest::permissionAdviceGivesTheReadmesCommand() {
    QFile readme(QStringLiteral(QUALVEN_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QVERIFY(readme.readAll().contains(UdevRuleInstallCommand));
    const std::string advice = MissingUsbPermissionAdvice("/dev/bus/usb/003/007");
    QVERIFY(advice.find("/dev/bus/usb/003/007") != std::string::npos);
    QVERIFY(advice.find(UdevRuleInstallCommand) != std::string::npos);
    QVERIFY(advice.find('\n') == std::string::npos);
}

void LibftdiDriverTest::listsTheBox() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    LibftdiDriver driver;

    std::int32_t count = -1;
    QCOMPARE(driver.DeviceCount(count), ft::Ok);
    QCOMPARE(count, 1);
    char description[64] = {};
    QCOMPARE(driver.DescriptionByIndex(0, description, sizeof description), ft::Ok);
    QCOMPARE(std::string(description), BoxDescription);
    QCOMPARE(driver.DescriptionByIndex(1, description, sizeof description), ft::DeviceNotFound);
}

void LibftdiDriverTest::listsOnlyBoxChips_data() {
    QTest::addColumn<int>("productId");
    QTest::addColumn<bool>("listed");
    QTest::newRow("FT232R") << 0x6001 << true;
    QTest::newRow("FT-X") << 0x6015 << true;
    QTest::newRow("FT2232, no CBUS bit-bang") << 0x6010 << false;
    QTest::newRow("FT232H") << 0x6014 << false;
}

void LibftdiDriverTest::listsOnlyBoxChips() {
    QFETCH(int, productId);
    QFETCH(bool, listed);
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB1", std::uint16_t(productId));

    const std::vector<AttachedChip> chips = ListAttachedChips();

    QCOMPARE(chips.size(), listed ? std::size_t(1) : std::size_t(0));
    if (listed) {
        QCOMPARE(chips[0].product, BoxDescription);
        QCOMPARE(chips[0].serial, std::string(EmulatedFtdiBox::SerialNumber));
        QCOMPARE(chips[0].portName, "ttyUSB1");
        QCOMPARE(chips[0].deviceNode, "/dev/bus/usb/001/002");
        QCOMPARE(chips[0].busPath, "1-1");
    }
}

void LibftdiDriverTest::switching_data() {
    QTest::addColumn<int>("meter");
    QTest::addColumn<int>("bitModeValue");
    QTest::newRow("meter 1") << 1 << 0x2011;
    QTest::newRow("meter 2") << 2 << 0x2022;
    QTest::newRow("no meter") << 0 << 0x2000;
}

void LibftdiDriverTest::switching() {
    QFETCH(int, meter);
    QFETCH(int, bitModeValue);
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    LibftdiDriver driver;
    std::vector<std::string> errorBoxes;
    D2XXUnit unit(driver, [&](const std::string& text) { errorBoxes.push_back(text); });
    iotst lines(unit);

    QVERIFY(lines.SwitchMeterLines(std::uint8_t(meter), std::uint8_t(meter), BoxDescription));

    const std::vector<VendorRequest> expected = {{0x09, 16, 1},
                                                 {0x0B, std::uint16_t(bitModeValue), 1}};
    QVERIFY(box.VendorRequests() == expected);
    QVERIFY(errorBoxes.empty());
    // The kernel's serial driver keeps the device, so its tty stays usable.
    QCOMPARE(box.InterfaceTakeovers(), 0);
}

void LibftdiDriverTest::serialPortName() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB3");
    LibftdiDriver driver;

    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(BoxDescription.c_str(), handle), ft::Ok);
    QVERIFY(handle != 0);
    std::string port;
    QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
    QCOMPARE(port, "ttyUSB3");
    QCOMPARE(driver.Close(handle), ft::Ok);
}

void LibftdiDriverTest::noSerialPort() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "");
    LibftdiDriver driver;

    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(BoxDescription.c_str(), handle), ft::Ok);
    std::string port;
    QVERIFY(driver.ComPortName(handle, port) != ft::Ok);
    QVERIFY(port.empty());
    QVERIFY(!driver.LastFailure().empty());
    QCOMPARE(driver.Close(handle), ft::Ok);
}

void LibftdiDriverTest::unknownDescriptionAndHandles() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    LibftdiDriver driver;

    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription("Interface USB", handle), ft::DeviceNotFound);
    QCOMPARE(driver.OpenByDescription("", handle), ft::DeviceNotFound);
    QCOMPARE(handle, FtHandle(0));
    QCOMPARE(driver.Close(42), ft::InvalidHandle);
    QCOMPARE(driver.SetBitMode(42, 0x11, 0x20), ft::InvalidHandle);
    QVERIFY(box.VendorRequests().empty());
}

// A box among twins of one model is listed and opened by its serial number,
// and switched through the adapter layer bound to it.
void LibftdiDriverTest::boxBoundToItsSerialNumber() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB3");
    LibftdiDriver driver;

    std::string serial;
    QCOMPARE(driver.SerialNumberByIndex(0, serial), ft::Ok);
    QCOMPARE(serial, EmulatedFtdiBox::SerialNumber);
    QCOMPARE(driver.SerialNumberByIndex(1, serial), ft::DeviceNotFound);
    FtHandle handle = 0;
    QCOMPARE(driver.OpenBySerialNumber("A5XK3RJ", handle), ft::DeviceNotFound);
    QCOMPARE(handle, FtHandle(0));
    QCOMPARE(driver.OpenBySerialNumber(EmulatedFtdiBox::SerialNumber, handle), ft::Ok);
    std::string port;
    QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
    QCOMPARE(port, "ttyUSB3");
    QCOMPARE(driver.Close(handle), ft::Ok);

    std::vector<std::string> errorBoxes;
    D2XXUnit unit(driver, [&](const std::string& text) { errorBoxes.push_back(text); });
    iotst lines(unit);
    lines.BindToSerialNumber(EmulatedFtdiBox::SerialNumber);
    QVERIFY(lines.RouteMeter(2, BoxDescription));
    const std::vector<VendorRequest> expected = {{0x09, 16, 1}, {0x0B, 0x2022, 1}};
    QVERIFY(box.VendorRequests() == expected);
    QVERIFY(errorBoxes.empty());
}

QTEST_GUILESS_MAIN(LibftdiDriverTest)
#include "tst_libftdi_driver.moc"
