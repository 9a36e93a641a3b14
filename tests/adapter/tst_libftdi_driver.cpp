/*
 * Tests the libftdi driver from its small helpers up to the switching of a box on an emulated USB
 * bus. The first tests need no bus: they cover status translation, bus path parsing, and the
 * agreement of the udev rule and the README with the code. The others create an emulated box, then
 * a driver, and compare both what the driver returns and the requests that the box has logged. The
 * last ones hold the program's EEPROM decoder and image builder against libftdi itself, which
 * serves as the reference.
 */
#include "adapter/D2XXUnit.h"
#include "adapter/chip_configuration.h"
#include "adapter/iotst.h"
#include "adapter/libftdi_driver.h"
#include "emulated_ftdi_box.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <ftdi.h>
#include <libusb.h>
#include <numeric>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string BoxDescription = "Interface USB -> Compteur";

// libftdi's own reading and decoding of the emulated chip's EEPROM, on a USB
// handle of its own: the reference that the program's decoder must agree with.
struct LibftdiDecoding {
    // Stays at -1 when the chip cannot be opened or read, so a missing reference is not mistaken
    // for a successful decoding, which gives 0.
    int decoded = -1;
    std::string manufacturer;
    std::string description;
    std::string serialNumber;
    std::array<int, CbusPins> cbus{};
    int selfPowered = -1;
    int maxPower = -1;
};

// Opens the device with libusb and hands it to libftdi, in place of libftdi's own open, which
// would also claim the interface. Without a device the result keeps its defaults. The handle and
// the context are released before the return, on both paths.
LibftdiDecoding DecodedByLibftdi() {
    LibftdiDecoding result;
    ftdi_context* ftdi = ftdi_new();
    libusb_device_handle* usb =
        libusb_open_device_with_vid_pid(ftdi->usb_ctx, FtdiVendorId, 0x6001);
    if (usb == nullptr) {
        ftdi_free(ftdi);
        return result;
    }
    // Freed with the context.
    ftdi_set_usbdev(ftdi, usb);
    // libftdi finds out the chip type in its own open, which is bypassed here. The type has to be
    // set by hand because it selects the EEPROM layout that is decoded.
    ftdi->type = TYPE_R;
    if (ftdi_read_eeprom(ftdi) == 0) {
        // The return value is kept, not acted upon: libftdi has already taken out the strings when
        // it meets a bad checksum, so they are fetched in either case.
        result.decoded = ftdi_eeprom_decode(ftdi, 0);
        char manufacturer[64] = {};
        char description[64] = {};
        char serialNumber[64] = {};
        ftdi_eeprom_get_strings(ftdi, manufacturer, sizeof manufacturer, description,
                                sizeof description, serialNumber, sizeof serialNumber);
        result.manufacturer = manufacturer;
        result.description = description;
        result.serialNumber = serialNumber;
        // The CBUS_FUNCTION values of libftdi follow one another, so adding the pin number gives
        // the setting of that pin.
        for (std::size_t pin = 0; pin < CbusPins; ++pin)
            ftdi_get_eeprom_value(ftdi, static_cast<ftdi_eeprom_value>(CBUS_FUNCTION_0 + pin),
                                  &result.cbus[pin]);
        ftdi_get_eeprom_value(ftdi, SELF_POWERED, &result.selfPowered);
        ftdi_get_eeprom_value(ftdi, MAX_POWER, &result.maxPower);
    }
    ftdi_free(ftdi);
    return result;
}

// Builds an image from the box's own description and serial number, after the caller has changed
// the fields its row is about. The parameter is a plain function pointer, so a lambda passed here
// cannot capture anything.
std::vector<std::uint8_t> ImageOf(void (*change)(Ft232rEepromContent&)) {
    Ft232rEepromContent content;
    content.description = BoxDescription;
    content.serialNumber = EmulatedFtdiBox::SerialNumber;
    change(content);
    return Ft232rEepromImage(content);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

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
    void readsTheEepromWithoutTakingTheInterface();
    void refusedEepromRead();
    void decodesAsLibftdi_data();
    void decodesAsLibftdi();
    void laysImagesOutAsLibftdi();
};

// Several libusb errors share one status: a refused access and a busy device both give
// DeviceNotOpened, and a stall or a timeout counts as an IoError like a plain transfer error.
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

// A valid name is the bus number, a dash and the ports on the way to the device, separated by
// dots: 3-1.4.2 is bus 3, then ports 1, 4 and 2. Root hubs and interfaces, which sysfs lists
// beside the devices, must be rejected. Bus 256 is rejected because it does not fit in the eight
// bits of the result.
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
    // For a rejected name these start values must still be there after the call: the rows expect
    // bus 0 and no ports.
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
    // Four lower-case hexadecimal digits are required, as sysfs writes them. An ID in capitals
    // would not match and fails the check on its line.
    const QRegularExpression product(uR"re(ATTR\{idProduct\}=="([0-9a-f]{4})")re"_s);
    QSet<int> granted;
    // Each line that is neither blank nor a comment must name both the vendor and a product, so no
    // line can open the node of another maker's device.
    for (const QString& line : QString::fromUtf8(rule.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        QVERIFY2(line.contains(uR"(ATTR{idVendor}=="0403")"_s), qPrintable(line));
        const QRegularExpressionMatch match = product.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        granted.insert(match.captured(1).toInt(nullptr, 16));
    }
    // Comparing sets works in both directions: a chip missing from the rule and a chip that the
    // program does not list both fail.
    QCOMPARE(granted, QSet<int>(BoxChipProductIds.begin(), BoxChipProductIds.end()));
}

// The command in the advice must be found word for word in the README. The advice must be a single
// line that also names the device node concerned.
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
    // A macro, since QSKIP returns from the function it is written in; in a helper function it
    // would end the helper and let the test go on.
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    LibftdiDriver driver;

    std::int32_t count = -1;
    QCOMPARE(driver.DeviceCount(count), ft::Ok);
    QCOMPARE(count, 1);
    char description[64] = {};
    QCOMPARE(driver.DescriptionByIndex(0, description, sizeof description), ft::Ok);
    QCOMPARE(std::string(description), BoxDescription);
    // Indexes start at 0, so with one box attached index 1 is already past the end.
    QCOMPARE(driver.DescriptionByIndex(1, description, sizeof description), ft::DeviceNotFound);
}

// The rows differ in the product ID alone; description and serial number are those of a real box,
// so the chip type decides.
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

    // The attached chips are read here without a driver, to see all the fields that are gathered
    // for one of them.
    const std::vector<AttachedChip> chips = ListAttachedChips();

    QCOMPARE(chips.size(), listed ? std::size_t(1) : std::size_t(0));
    if (listed) {
        QCOMPARE(chips[0].product, BoxDescription);
        QCOMPARE(chips[0].serial, std::string(EmulatedFtdiBox::SerialNumber));
        QCOMPARE(chips[0].portName, "ttyUSB1");
        // The node is named after the bus and device numbers, the bus path below after the bus and
        // port. They are separate numberings: here the device is number 2 but sits at port 1.
        QCOMPARE(chips[0].deviceNode, "/dev/bus/usb/001/002");
        QCOMPARE(chips[0].busPath, "1-1");
    }
}

// The value joins the bit mode and the pin mask: 0x20 << 8 | 0x11 = 0x2011 for meter 1. The mode
// stays the same in all rows, and the mask for no meter is 0x00.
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
    // The calls pass through three layers: iotst on top, D2XXUnit below it and the driver at the
    // bottom. An error box raised on the way would end up in errorBoxes.
    D2XXUnit unit(driver, [&](const std::string& text) { errorBoxes.push_back(text); });
    iotst lines(unit);

    QVERIFY(lines.SwitchMeterLines(std::uint8_t(meter), std::uint8_t(meter), BoxDescription));

    // Exactly two requests, in this order: 0x09 sets the latency timer to 16 ms, then 0x0B sets
    // the bit mode. A further or repeated request would fail the comparison.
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
    // A handle of 0 means no device, so a successful open must give another value.
    QVERIFY(handle != 0);
    std::string port;
    QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
    QCOMPARE(port, "ttyUSB3");
    QCOMPARE(driver.Close(handle), ft::Ok);
}

void LibftdiDriverTest::noSerialPort() {
    REQUIRE_EMULATION();
    // An empty tty name makes a box to which no serial port belongs.
    EmulatedFtdiBox box(BoxDescription, "");
    LibftdiDriver driver;

    FtHandle handle = 0;
    // The missing port does not prevent the open; it is noticed when the name is asked for. That
    // query must leave the name empty and give a reason in LastFailure.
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
    // The whole description must match: the start of the box's text is not enough, and an empty
    // text finds nothing. A failed open leaves the handle at 0.
    QCOMPARE(driver.OpenByDescription("Interface USB", handle), ft::DeviceNotFound);
    QCOMPARE(driver.OpenByDescription("", handle), ft::DeviceNotFound);
    QCOMPARE(handle, FtHandle(0));
    // The driver has given out no handle at this point, so 42 is unknown to it. The call must be
    // turned down before anything is sent, as the empty request log shows.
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
    // One character short of the box's serial number: it must match in full, like a description.
    QCOMPARE(driver.OpenBySerialNumber("A5XK3RJ", handle), ft::DeviceNotFound);
    QCOMPARE(handle, FtHandle(0));
    QCOMPARE(driver.OpenBySerialNumber(EmulatedFtdiBox::SerialNumber, handle), ft::Ok);
    std::string port;
    QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
    QCOMPARE(port, "ttyUSB3");
    // The direct handle is closed first; the adapter layer below opens the box by itself.
    QCOMPARE(driver.Close(handle), ft::Ok);

    std::vector<std::string> errorBoxes;
    D2XXUnit unit(driver, [&](const std::string& text) { errorBoxes.push_back(text); });
    iotst lines(unit);
    // From here on the layer finds the box by its serial number. The requests expected below are
    // the same as for meter 2 in the switching test.
    lines.BindToSerialNumber(EmulatedFtdiBox::SerialNumber);
    QVERIFY(lines.RouteMeter(2, BoxDescription));
    const std::vector<VendorRequest> expected = {{0x09, 16, 1}, {0x0B, 0x2022, 1}};
    QVERIFY(box.VendorRequests() == expected);
    QVERIFY(errorBoxes.empty());
}

// Exactly the FT232R's 64 words, each one read request, and nothing else:
// no write, no claimed interface, so the box's tty stays with the kernel.
void LibftdiDriverTest::readsTheEepromWithoutTakingTheInterface() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    LibftdiDriver driver;

    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(BoxDescription.c_str(), handle), ft::Ok);
    std::vector<std::uint8_t> image;
    QCOMPARE(driver.ReadEeprom(handle, image), ft::Ok);
    QCOMPARE(driver.Close(handle), ft::Ok);

    QVERIFY(image == BoxEepromImage(BoxDescription, EmulatedFtdiBox::SerialNumber));
    // The expected word addresses are 0 to 63, in rising order and without repeats.
    std::vector<std::uint16_t> words(Ft232rEepromWords);
    std::iota(words.begin(), words.end(), std::uint16_t{0});
    QVERIFY(box.EepromReads() == words);
    QVERIFY(box.VendorRequests().empty());
    QCOMPARE(box.InterfaceTakeovers(), 0);
    // The FT-X holds twice as many words as the FT232R, so the length of a read has to depend on
    // the product ID.
    QCOMPARE(EepromWords(0x6015), std::size_t{128});
}

void LibftdiDriverTest::refusedEepromRead() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    box.RefuseEepromReads();
    LibftdiDriver driver;

    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(BoxDescription.c_str(), handle), ft::Ok);
    // The filling shows that a failed read leaves the caller's image as it was, neither emptied
    // nor partly overwritten.
    std::vector<std::uint8_t> image = {1, 2, 3};
    QCOMPARE(driver.ReadEeprom(handle, image), ft::IoError);
    QVERIFY(image == (std::vector<std::uint8_t>{1, 2, 3}));
    QVERIFY2(driver.LastFailure().find("reading the EEPROM of USB device 1-1") == 0,
             driver.LastFailure().c_str());
    // The driver stops at the first refused word: one request is logged, not 64.
    QCOMPARE(box.EepromReads().size(), std::size_t{1});
    QCOMPARE(driver.ReadEeprom(42, image), ft::InvalidHandle);
    QCOMPARE(driver.Close(handle), ft::Ok);
}

void LibftdiDriverTest::decodesAsLibftdi_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("image");
    QTest::newRow("box as programmed")
        << BoxEepromImage(BoxDescription, EmulatedFtdiBox::SerialNumber);
    // A box whose second switching pin still has its factory function. The decoder must report
    // this as it is, without taking the pin for an output.
    QTest::newRow("CBUS1 keeps its LED")
        << ImageOf([](Ft232rEepromContent& content) { content.cbus[1] = cbus::RxLed; });
    QTest::newRow("factory chip") << ImageOf([](Ft232rEepromContent& content) {
        content.description = "FT232R USB UART";
        content.cbus = {cbus::TxLed, cbus::RxLed, cbus::TxDen, cbus::PwrEn, cbus::Sleep};
    });
    // This row changes the fields that the other rows leave at their defaults. USB counts current
    // in steps of 2 mA, so 500 mA is stored as 250 and still fits in one byte.
    QTest::newRow("self powered, 500 mA") << ImageOf([](Ft232rEepromContent& content) {
        content.manufacturer = "Qualven";
        content.description = "Interface USB 1 TIC";
        content.selfPowered = true;
        content.maxPowerMilliamps = 500;
    });
    std::vector<std::uint8_t> badChecksum =
        BoxEepromImage(BoxDescription, EmulatedFtdiBox::SerialNumber);
    // The 64 words take 128 bytes, and the last word, at 0x7E, is the checksum. Flipping one bit
    // of it spoils the checksum whatever its value and leaves the strings intact.
    badChecksum[0x7E] ^= 0x01;
    QTest::newRow("bad checksum") << badChecksum;
}

// libftdi reads the chip as it reads a real one and decodes it: the
// program's decoder must find what libftdi finds.
void LibftdiDriverTest::decodesAsLibftdi() {
    QFETCH(std::vector<std::uint8_t>, image);
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    // The image must be in the chip before libftdi reads it. The program's decoder gets the same
    // bytes directly, so the driver's own reading plays no part here.
    box.SetEeprom(image);

    const LibftdiDecoding reference = DecodedByLibftdi();
    const ChipConfiguration chip = DecodeFt232rEeprom(image);

    // A failed read by libftdi would look like a bad checksum here, but its strings would be empty
    // and the description comparison below would then fail.
    QCOMPARE(chip.checksumValid, reference.decoded == 0);
    QCOMPARE(chip.manufacturer, reference.manufacturer);
    QCOMPARE(chip.description, reference.description);
    QCOMPARE(chip.serialNumber, reference.serialNumber);
    // libftdi stops at a bad checksum, before the chip's own fields.
    if (!chip.checksumValid)
        return;
    for (std::size_t pin = 0; pin < CbusPins; ++pin)
        QCOMPARE(int(chip.cbus[pin]), reference.cbus[pin]);
    QCOMPARE(chip.selfPowered, reference.selfPowered != 0);
    QCOMPARE(chip.maxPowerMilliamps, reference.maxPower);
}

// The images that the simulated boxes and the stand-in hold are those that
// libftdi would program into a chip.
void LibftdiDriverTest::laysImagesOutAsLibftdi() {
    REQUIRE_EMULATION();
    EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    ftdi_context* ftdi = ftdi_new();
    libusb_device_handle* usb =
        libusb_open_device_with_vid_pid(ftdi->usb_ctx, FtdiVendorId, 0x6001);
    QVERIFY(usb != nullptr);
    // From here on the context owns the handle, and ftdi_free below closes it too.
    ftdi_set_usbdev(ftdi, usb);
    ftdi->type = TYPE_R;
    // libftdi takes these texts as pointers to writable characters, hence the arrays and the
    // std::string copy instead of literals and the constant.
    char manufacturer[] = "FTDI";
    std::string description = BoxDescription;
    char serialNumber[] = "A5XK3RJT";
    // This clears libftdi's settings and fills in its defaults, so it has to come before the
    // single values are set; the image is built from them last.
    QCOMPARE(ftdi_eeprom_initdefaults(ftdi, manufacturer, description.data(), serialNumber), 0);
    // In libftdi's numbering 0xA puts a CBUS pin in I/O mode, which bit-bang needs on the two
    // switching pins. The values 0x0, 0x1 and 0x5 are the functions TXDEN, PWREN and SLEEP.
    const std::pair<ftdi_eeprom_value, int> settings[] = {
        // The chip loads the virtual COM port driver, as shipped.
        {CHANNEL_A_DRIVER, DRIVER_VCP},
        {SELF_POWERED, 0},
        {REMOTE_WAKEUP, 0},
        {MAX_POWER, 90},
        {USE_SERIAL, 1},
        {CBUS_FUNCTION_0, 0xA},
        {CBUS_FUNCTION_1, 0xA},
        {CBUS_FUNCTION_2, 0x0},
        {CBUS_FUNCTION_3, 0x1},
        {CBUS_FUNCTION_4, 0x5},
    };
    for (const auto& [name, value] : settings)
        QCOMPARE(ftdi_set_eeprom_value(ftdi, name, value), 0);
    // A success is not always 0: libftdi returns the number of bytes left for the user area, and a
    // negative value for an error.
    QVERIFY(ftdi_eeprom_build(ftdi) >= 0);
    std::vector<std::uint8_t> built(Ft232rEepromBytes);
    QCOMPARE(ftdi_get_eeprom_buf(ftdi, built.data(), int(built.size())), 0);
    ftdi_free(ftdi);

    // Compared as hexadecimal text, so that a failure prints the differing bytes in readable form.
    // The temporary image lives until the end of the full expression, by which time its bytes have
    // been converted.
    QCOMPARE(
        QByteArray(reinterpret_cast<const char*>(built.data()), qsizetype(built.size())).toHex(),
        QByteArray(reinterpret_cast<const char*>(BoxEepromImage(BoxDescription, "A5XK3RJT").data()),
                   qsizetype(Ft232rEepromBytes))
            .toHex());
}

QTEST_GUILESS_MAIN(LibftdiDriverTest)
#include "tst_libftdi_driver.moc"
