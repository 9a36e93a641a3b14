/*
 * Pins down the behaviour of the simulated driver that the other adapter tests build on. Devices
 * are found by exact description or serial number, an open hands out a handle, and later calls
 * reach the device through that handle. Failures can be set on one device or on the whole driver,
 * and calls are recorded in a trace with their status. The cases also cover devices that come and
 * go while handles are open, where a handle must stay with its device although the device's index
 * shifts.
 */
#include "adapter/chip_configuration.h"
#include "adapter_bench.h"

#include <QTest>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

class SimDriverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openByDescription_data();
    void openByDescription();
    void handles();
    void failuresAndObserver();
    void openBySerialNumber_data();
    void openBySerialNumber();
    void unplugWithHandlesOpen();
    void eepromOfEachDevice();
};

void SimDriverTest::openByDescription_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<QString>("description");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("device");

    const std::vector<SimDevice> twins = {Device("A", "ttyUSB0"), Device("Box", "ttyUSB1"),
                                          Device("Box", "ttyUSB2")};
    // Equal descriptions are told apart by position alone: the search starts at index 0, so the
    // box at 1 wins over the one at 2.
    QTest::newRow("first of two equal") << twins << u"Box"_s << ft::Ok << 1;
    QTest::newRow("prefix does not match") << twins << u"Bo"_s << ft::DeviceNotFound << -1;
    QTest::newRow("case matters") << twins << u"box"_s << ft::DeviceNotFound << -1;
    QTest::newRow("empty text, no empty description")
        << twins << QString() << ft::DeviceNotFound << -1;
    // Empty text is compared like any other text and is no wildcard: it passes over "A" and opens
    // the device at index 1 whose description is empty too.
    QTest::newRow("empty text, empty description")
        << std::vector<SimDevice>{Device("A"), Device("")} << QString() << ft::Ok << 1;
    QTest::newRow("no device") << std::vector<SimDevice>{} << QString() << ft::DeviceNotFound << -1;
}

void SimDriverTest::openByDescription() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(QString, description);
    QFETCH(quint32, status);
    QFETCH(int, device);
    SimDriver driver(devices);
    FtHandle handle = 0;

    QCOMPARE(driver.OpenByDescription(description.toStdString().c_str(), handle), status);
    // The recorded call names the device it reached, or -1 when no device matched.
    QCOMPARE(driver.Calls().back().device, device);
    // Zero is never a valid handle, so callers can use it to mean not open; a failed open must
    // leave it at zero.
    QCOMPARE(handle != 0, status == ft::Ok);
    if (status == ft::Ok) {
        std::string port;
        QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
        // The port name shows that the handle leads to the expected device, which the status alone
        // would not.
        QCOMPARE(port, devices[std::size_t(device)].portName);
    }
}

void SimDriverTest::handles() {
    SimDriver driver({Device("Box")});
    FtHandle first = 0;
    FtHandle second = 0;
    QCOMPARE(driver.OpenByDescription("Box", first), ft::Ok);
    // Opening a device that is already open succeeds and gives a second, independent handle.
    QCOMPARE(driver.OpenByDescription("Box", second), ft::Ok);
    QVERIFY(first != 0 && second != 0 && first != second);
    QCOMPARE(driver.OpenHandleCount(), std::size_t(2));

    QCOMPARE(driver.Close(first), ft::Ok);
    // A closed handle is dead for a second close as well as for other calls, while the other
    // handle to the same device still closes normally below.
    QCOMPARE(driver.Close(first), ft::InvalidHandle);
    QCOMPARE(driver.SetLatencyTimer(first, 16), ft::InvalidHandle);
    QCOMPARE(driver.Close(0), ft::InvalidHandle);
    QCOMPARE(driver.Close(second), ft::Ok);
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
}

void SimDriverTest::failuresAndObserver() {
    // The failure is tied to device B, so the same call on A still succeeds.
    SimDriver driver({Device("A"), FailingDevice("B", FtCall::SetBitMode, ft::IoError)});
    std::vector<int> observed;
    driver.SetBitModeObserver([&](int device, std::uint8_t mask, std::uint8_t mode) {
        // Packs one call into one number: device 0 with mask 0x11 and mode 0x20 becomes 0x1120. A
        // call on device 1 would show as a bit above the lower 16.
        observed.push_back(device << 16 | mask << 8 | mode);
    });
    FtHandle a = 0;
    FtHandle b = 0;
    QCOMPARE(driver.OpenByDescription("A", a), ft::Ok);
    QCOMPARE(driver.OpenByDescription("B", b), ft::Ok);

    QCOMPARE(driver.SetBitMode(a, 0x11, 0x20), ft::Ok);
    QCOMPARE(driver.SetBitMode(b, 0x22, 0x20), ft::IoError);
    // A failure set on the driver hits A too, although A has none of its own. Setting the same
    // call to Ok lifts it again.
    driver.FailCall(FtCall::SetBitMode, ft::OtherError);
    QCOMPARE(driver.SetBitMode(a, 0x00, 0x20), ft::OtherError);
    driver.FailCall(FtCall::SetBitMode, ft::Ok);
    QCOMPARE(driver.SetBitMode(a, 0x00, 0x20), ft::Ok);

    // Four bit mode calls were made, but the observer hears of the two that succeeded. The trace
    // below lists all four.
    QCOMPARE(observed, (std::vector<int>{0x1120, 0x0020}));
    // Skips the two opens at the start of the trace.
    QCOMPARE(Trace(driver).mid(2),
             (QStringList{u"bitmode 0x11 0x20"_s, u"bitmode 0x22 0x20 -> 4"_s,
                          u"bitmode 0x00 0x20 -> 17"_s, u"bitmode 0x00 0x20"_s}));
}

void SimDriverTest::openBySerialNumber_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("device");
    QTest::newRow("second twin") << u"SIM00002"_s << ft::Ok << 2;
    QTest::newRow("first twin") << u"SIM00001"_s << ft::Ok << 1;
    QTest::newRow("prefix does not match") << u"SIM0000"_s << ft::DeviceNotFound << -1;
    // Device A was made without a serial number, so empty text matches it at index 0.
    QTest::newRow("empty matches the device without one") << QString() << ft::Ok << 0;
}

// Two boxes of one model share their description; their serial numbers
// tell them apart.
void SimDriverTest::openBySerialNumber() {
    QFETCH(QString, serial);
    QFETCH(quint32, status);
    QFETCH(int, device);
    SimDriver driver({Device("A", "ttyUSB0"), SerialDevice("Box", "SIM00001", "pts/1"),
                      SerialDevice("Box", "SIM00002", "pts/2")});
    FtHandle handle = 0;
    QCOMPARE(driver.OpenBySerialNumber(serial.toStdString().c_str(), handle), status);
    QCOMPARE(driver.Calls().back().device, device);
    QCOMPARE(handle != 0, status == ft::Ok);
    if (status == ft::Ok) {
        std::string port;
        QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
        QCOMPARE(port, driver.Devices()[std::size_t(device)].portName);
    }
    std::string listed;
    QCOMPARE(driver.SerialNumberByIndex(2, listed), ft::Ok);
    QCOMPARE(listed, "SIM00002");
    // Three devices have indexes 0 to 2, so 3 is the first one out of range.
    QCOMPARE(driver.SerialNumberByIndex(3, listed), ft::DeviceNotFound);
}

// A chip pulled out while open: its handle fails every call but Close, and
// the handles of the devices after it still reach their own device.
void SimDriverTest::unplugWithHandlesOpen() {
    SimDriver driver(
        {SerialDevice("Box", "SIM00001", "pts/1"), SerialDevice("Box", "SIM00002", "pts/2")});
    std::vector<int> observed;
    driver.SetBitModeObserver(
        [&](int device, std::uint8_t, std::uint8_t) { observed.push_back(device); });
    FtHandle first = 0;
    FtHandle second = 0;
    QCOMPARE(driver.OpenBySerialNumber("SIM00001", first), ft::Ok);
    QCOMPARE(driver.OpenBySerialNumber("SIM00002", second), ft::Ok);

    QVERIFY(driver.Unplug("SIM00001"));
    // The device is already gone from the list, so a second removal finds nothing and says so.
    QVERIFY(!driver.Unplug("SIM00001"));
    QCOMPARE(driver.Devices().size(), std::size_t(1));
    // The handle is still known, so the status is IoError and not InvalidHandle; that one is for
    // handles closed or never given out.
    QCOMPARE(driver.SetBitMode(first, 0x11, 0x20), ft::IoError);
    std::string port;
    QCOMPARE(driver.ComPortName(first, port), ft::IoError);
    QCOMPARE(driver.Close(first), ft::Ok);
    QCOMPARE(driver.ComPortName(second, port), ft::Ok);
    QCOMPARE(port, "pts/2");
    QCOMPARE(driver.SetBitMode(second, 0x22, 0x20), ft::Ok);
    // The second box moved from index 1 to 0 when the first was removed, and the observer reports
    // the present index. The failed call on the first box is not in the list.
    QCOMPARE(observed, std::vector<int>{0});

    driver.Plug(SerialDevice("Box", "SIM00003", "pts/3"));
    FtHandle third = 0;
    QCOMPARE(driver.OpenBySerialNumber("SIM00003", third), ft::Ok);
    QCOMPARE(driver.ComPortName(third, port), ft::Ok);
    QCOMPARE(port, "pts/3");
    // The second and third handles are open; the first was closed after its device was removed.
    QCOMPARE(driver.OpenHandleCount(), std::size_t(2));
}

// A device holds the image of a well-programmed box unless given its own;
// the read fails as any call on the device does.
void SimDriverTest::eepromOfEachDevice() {
    SimDevice own = SerialDevice("Box", "SIM00002", "pts/2");
    // Filled with a single value so that it cannot be mistaken for the default image of a box.
    own.eeprom = std::vector<std::uint8_t>(128, 0xFF);
    SimDriver driver({SerialDevice("Box", "SIM00001", "pts/1"), own});
    FtHandle first = 0;
    FtHandle second = 0;
    QCOMPARE(driver.OpenBySerialNumber("SIM00001", first), ft::Ok);
    QCOMPARE(driver.OpenBySerialNumber("SIM00002", second), ft::Ok);

    std::vector<std::uint8_t> image;
    QCOMPARE(driver.ReadEeprom(first, image), ft::Ok);
    QVERIFY(image == BoxEepromImage("Box", "SIM00001"));
    QCOMPARE(driver.ReadEeprom(second, image), ft::Ok);
    QVERIFY(image == own.eeprom);
    // No open returned 99, so the handle is refused before a device comes into play.
    QCOMPARE(driver.ReadEeprom(99, image), ft::InvalidHandle);

    // Devices() gives access to the driver's own list, so a failure can be added after the device
    // has been opened.
    driver.Devices()[0].failures[FtCall::ReadEeprom] = ft::EepromReadFailed;
    // Emptied first, so that the check after the failed read shows that nothing was written to it.
    image.clear();
    QCOMPARE(driver.ReadEeprom(first, image), ft::EepromReadFailed);
    QVERIFY(image.empty());
    QVERIFY(driver.Unplug("SIM00002"));
    QCOMPARE(driver.ReadEeprom(second, image), ft::IoError);
    // After the two opens come two good reads, then the unknown handle (1), the failure set on the
    // device (11) and the removed device (4).
    QCOMPARE(Trace(driver).mid(2), (QStringList{u"eeprom"_s, u"eeprom"_s, u"eeprom -> 1"_s,
                                                u"eeprom -> 11"_s, u"eeprom -> 4"_s}));
}

QTEST_GUILESS_MAIN(SimDriverTest)
#include "tst_sim_driver.moc"
