#include "adapter/D2XXUnit.h"
#include "adapter/iotst.h"
#include "adapter/libftdi_driver.h"
#include "emulated_ftdi_box.h"

#include <QTest>
#include <libusb.h>

using namespace adapter;
using namespace adapter::testing;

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
    void listsTheBox();
    void switching_data();
    void switching();
    void serialPortName();
    void noSerialPort();
    void unknownDescriptionAndHandles();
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

QTEST_GUILESS_MAIN(LibftdiDriverTest)
#include "tst_libftdi_driver.moc"
