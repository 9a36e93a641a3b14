/*
 * Looks up the USB serial number behind a serial port name in a small copy of the kernel's device
 * tree, built in a temporary folder and passed to UsbSerialNumber as its root. A name that has no
 * USB device in that tree must give an empty string.
 */
#include "adapter/usb_serial_number.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// The kernel's layout for a USB serial adapter: class/tty/<port>/device links
// to the serial port's device under the USB interface, whose parent is the
// USB device with its attributes.
void AddUsbPort(const fs::path& root, const std::string& port, const char* serial) {
    const fs::path device = root / "devices/pci0000:00/usb1/1-2";
    const fs::path interface = device / "1-2:1.0";
    fs::create_directories(interface / port);
    // A null serial gives a device without that attribute file.
    if (serial != nullptr)
        std::ofstream(device / "serial") << serial;
    // The folder has to exist before the link is made in it, as creating a link does not create
    // its parents.
    fs::create_directories(root / "class/tty" / port);
    fs::create_directory_symlink(interface / port, root / "class/tty" / port / "device");
}

} // namespace

class TestUsbSerialNumber : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serialNumber_data();
    void serialNumber();
};

void TestUsbSerialNumber::serialNumber_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("serial");
    QTest::newRow("USB port") << u"ttyUSB0"_s << u"A10KZ3QX"_s;
    QTest::newRow("other port") << u"ttyUSB1"_s << QString();
    QTest::newRow("pseudo-terminal") << u"pts/3"_s << QString();
    QTest::newRow("climbing out") << u".."_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestUsbSerialNumber::serialNumber() {
    QFETCH(QString, port);
    QFETCH(QString, serial);
    QTemporaryDir root;
    // Attribute files end in a newline; the expected value has none, so the lookup must strip it.
    AddUsbPort(root.path().toStdString(), "ttyUSB0", "A10KZ3QX\n");
    QCOMPARE(QString::fromStdString(
                 adapter::UsbSerialNumber(port.toStdString(), root.path().toStdString())),
             serial);
}

QTEST_GUILESS_MAIN(TestUsbSerialNumber)
#include "tst_usb_serial_number.moc"
