/*
 * Runs the libftdi driver, the main window and the meter box as a user other than root, against an
 * emulated box whose USB node refuses writes. Root is given up once for the whole process, before
 * a test creates its box; each test then refuses the write access and works through a driver of
 * its own. Listing, opening and naming the serial port must succeed, while setting the latency
 * timer or reading the EEPROM must fail with DeviceNotOpened and the advice on the missing
 * permission. The box's request logs prove that nothing reached the chip.
 */
#include "adapter/libftdi_driver.h"
#include "adapter/usb_meter_box.h"
#include "emulated_ftdi_box.h"
#include "tests/window/window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <grp.h>
#include <memory>
#include <unistd.h>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

// An operator without the program's udev rule: the box's serial port is open
// to them, its USB device node is not writable. The process gives up root
// first, since root is never refused.

namespace {

const std::string UsbBox = "Interface USB -> Compteur";
constexpr gid_t NobodyGroup = 65534;
constexpr uid_t NobodyUser = 65534;

// The order matters: setgroups and setgid need root, so setuid comes last. Called by root, setuid
// also replaces the saved user, so the process cannot go back. A process that is not root at the
// start changes nothing and reports success.
bool BecomeUnprivileged() {
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(NobodyGroup) == 0 && setuid(NobodyUser) == 0 &&
           geteuid() != 0;
}

} // namespace

class BoxWithoutUsbAccessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void driverListsAndFindsThePort();
    void detectionThenSwitching();
    void chipReadRefusedWithTheAdvice();
};

// A skip or a failure here keeps Qt Test from running the test functions, so none of them runs as
// root.
void BoxWithoutUsbAccessTest::initTestCase() {
    if (!EmulatedFtdiBox::Available())
        QSKIP("needs the USB emulation: run under umockdev-wrapper");
    QVERIFY2(BecomeUnprivileged(), "cannot give up root");
}

void BoxWithoutUsbAccessTest::driverListsAndFindsThePort() {
    EmulatedFtdiBox box(UsbBox, "ttyUSB2");
    box.RefuseUsbWriteAccess();
    LibftdiDriver driver;

    std::int32_t count = 0;
    QCOMPARE(driver.DeviceCount(count), ft::Ok);
    QCOMPARE(count, 1);
    char description[64] = {};
    QCOMPARE(driver.DescriptionByIndex(0, description, sizeof description), ft::Ok);
    QCOMPARE(std::string(description), UsbBox);
    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(UsbBox.c_str(), handle), ft::Ok);
    std::string port;
    QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
    QCOMPARE(port, "ttyUSB2");
    std::uint32_t queued = 1;
    QCOMPARE(driver.QueueStatus(handle, queued), ft::Ok);

    // The open above succeeded in spite of the refused node; the refusal appears at the first call
    // that must write to the USB device.
    QCOMPARE(driver.SetLatencyTimer(handle, 16), ft::DeviceNotOpened);
    QCOMPARE(driver.FailureAdvice(), MissingUsbPermissionAdvice("/dev/bus/usb/001/002"));
    QCOMPARE(driver.Close(handle), ft::Ok);
    // The advice belongs to the refused call: once the close has succeeded it is empty again.
    QVERIFY(driver.FailureAdvice().empty());
    QVERIFY(box.VendorRequests().empty());
}

void BoxWithoutUsbAccessTest::detectionThenSwitching() {
    EmulatedFtdiBox box(UsbBox, "ttyUSB0");
    box.RefuseUsbWriteAccess();
    LibftdiDriver driver;
    windowtest::WindowFixture bench(driver);

    bench.form->Panel1Enter();

    QCOMPARE(bench.Control<QLabel>(u"Label_messages_interface"_s)->text(),
             u"'Interface USB -> Compteur ' d\u00e9tect\u00e9e !"_s);
    // Detection needs no write access, so the window looks as it does for an operator with full
    // rights.
    QVERIFY(bench.Control<QLabel>(u"Label_messages"_s)->isHidden());
    QCOMPARE(bench.Control<QLineEdit>(u"Edit_port_com"_s)->text(), u"ttyUSB0"_s);
    QVERIFY(bench.Control<QPushButton>(u"Button_connecter"_s)->isEnabled());
    QVERIFY(bench.adapterErrors.isEmpty());

    bench.form->Buttoncpt1onClick();

    const QString permissionLine =
        QString::fromStdString(MissingUsbPermissionAdvice("/dev/bus/usb/001/002"));
    // One error box holds both parts: the failed call with its status, then the advice on the line
    // below. A second box would make the list longer and fail the comparison.
    QCOMPARE(bench.adapterErrors,
             QStringList{u"FT_SetLatencyTimer  - Device not opened...\n"_s + permissionLine});
    QVERIFY(permissionLine.contains(u"sudo cp scripts/udev/60-qualven-box.rules"_s));
    QVERIFY(box.VendorRequests().empty());
    QVERIFY(bench.applicationErrors.isEmpty());
}

// The chip's EEPROM takes the USB device too: refused, the box says why
// and what to install, and shows no error box, for it is no fault of the box.
void BoxWithoutUsbAccessTest::chipReadRefusedWithTheAdvice() {
    EmulatedFtdiBox box(UsbBox, "ttyUSB2");
    box.RefuseUsbWriteAccess();
    LibftdiDriver driver;
    QStringList errorBoxes;
    UsbMeterBox meterBox(
        driver, [&](const std::string& text) { errorBoxes.append(QString::fromStdString(text)); },
        {});
    // Detection comes first and must recognise the box although its USB node is refused.
    QVERIFY(meterBox.Detect().recognised);

    const ChipReading reading = meterBox.ReadChipEeprom();
    QCOMPARE(reading.status, ft::DeviceNotOpened);
    // A refused read hands back no partial image; the reason travels in failureText instead of the
    // error callback.
    QVERIFY(reading.image.empty());
    QCOMPARE(QString::fromStdString(reading.failureText),
             u"FT_ReadEE - Device not opened...\n"_s +
                 QString::fromStdString(MissingUsbPermissionAdvice("/dev/bus/usb/001/002")));
    QVERIFY(errorBoxes.isEmpty());
    QVERIFY(box.EepromReads().empty());
}

QTEST_MAIN(BoxWithoutUsbAccessTest)
#include "tst_box_without_usb_access.moc"
