// The vendor library backend against the stand-in library, loaded through
// the same loading path as the real library.
#include "adapter/D2XXUnit.h"
#include "adapter/chip_configuration.h"
#include "adapter/interface_detection.h"
#include "adapter/iotst.h"
#include "adapter/usb_meter_box.h"
#include "adapter/vendor_driver.h"
#include "row_name.h"
#include "tests/standin/standin_control.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace adapter;

namespace {

// Drives the vendor library backend, and the adapter layers above it, against a scripted library
// that records its calls. A test builds a bench, gives it a script of devices and failures, runs
// one action, then compares the recorded calls, the values returned and the error boxes. The
// script has to be set before the action. Further tests cover the search for a port name in a
// folder tree and the texts for a library that cannot be loaded.
const std::string UsbBox = "Interface USB -> Compteur";

// The stand-in under the name the backend searches by default on Windows
// (found in the program's folder), by its full name elsewhere.
std::filesystem::path ProgramFolder() {
#if defined(_WIN32)
    // The null module below asks for the path of the running program itself; the buffer is zeroed,
    // and its parent folder is what counts.
    wchar_t file[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, file, MAX_PATH);
    return std::filesystem::path(file).parent_path();
#else
    // A macro that the build has to define for this platform.
    return QUALVEN_STANDIN_DIR;
#endif
}

std::string StandInLibrary() {
#if defined(_WIN32)
    return DefaultVendorLibrary;
#else
    return (ProgramFolder() / "libftd2xx.so").string();
#endif
}

// A library that loads but lacks a function the backend needs. It has the usual file name, so only
// its subfolder sets it apart.
std::string IncompleteLibrary() {
#if defined(_WIN32)
    return (ProgramFolder() / "incomplete" / "ftd2xx.dll").string();
#else
    return (ProgramFolder() / "incomplete" / "libftd2xx.so").string();
#endif
}

// The platform's name for the port of a device that the library numbers 7,
// and which the kernel names ttyUSB3 on Linux.
#if defined(_WIN32)
const std::string BoxPort = "COM7";
#else
// Differs on purpose from the 7 in the scripts, so a name made from the library's number would be
// noticed.
const std::string BoxPort = "ttyUSB3";
#endif

// A USB devices folder as the kernel shows it, with the box at 1-2 and its
// serial port ttyUSB3.
void MakeUsbDevicesFolder(const std::filesystem::path& folder) {
    // The port is a folder below the interface folder, which lies below the device, so one call
    // creates all the levels.
    std::filesystem::create_directories(folder / "1-2" / "1-2:1.0" / "ttyUSB3");
    // The line end belongs to the file and not to the description; a comparison has to leave it
    // out.
    std::ofstream(folder / "1-2" / "product") << UsbBox << '\n';
}

// The adapter layer over the backend on the stand-in, with the error boxes
// it shows collected as texts.
struct Bench {
    Bench()
        : driver(StandInLibrary(), standIn.Folder() / "usb")
        , unit(driver, [this](const std::string& text) { errorBoxes.push_back(text); })
        , box(unit) {
        // Runs after the driver is built, which so far has only been given the folder's path.
        MakeUsbDevicesFolder(standIn.Folder() / "usb");
    }

    // Declared first, so it is destroyed last, after the driver that uses its folder.
    standin::StandIn standIn;
    VendorDriver driver;
    std::vector<std::string> errorBoxes;
    D2XXUnit unit;
    iotst box;
};

// The box comes second, so its index is 1 and its handle is recorded as #1. Code that simply took
// the first device would fail the rows.
const std::string TwoDevices = "device 4 Other\ndevice 7 " + UsbBox + "\n";

// The action holds the checks on values, and the calls are the complete record expected from it,
// in order.
struct CallCase {
    const char* name;
    std::string script;
    std::function<void(Bench&)> action;
    std::vector<std::string> calls;
};

class CallArguments : public testing::TestWithParam<CallCase> {};

TEST_P(CallArguments, ReachTheLibraryAsLaidDown) {
    const CallCase& row = GetParam();
    Bench bench;
    bench.standIn.Script(row.script);

    row.action(bench);

    // Compares the whole record, so an extra, missing or reordered call fails the row even if the
    // result is right.
    EXPECT_EQ(bench.standIn.Calls(), row.calls);
    EXPECT_TRUE(bench.errorBoxes.empty());
}

// The calls of one switch: count the devices, list each description, open the box, set it up,
// close it. The number after each arrow is the status returned. The handle is closed at the end,
// so a switch keeps no device open.
std::vector<std::string> SwitchCalls(const std::string& bitMode) {
    return {
        "FT_ListDevices & null 0x80000000 -> 0",
        "FT_ListDevices 0 & 0x40000002 -> 0",
        "FT_ListDevices 1 & 0x40000002 -> 0",
        "FT_OpenEx \"Interface USB -> Compteur\" 0x2 -> 0",
        "FT_GetQueueStatus #1 -> 0",
        "FT_SetLatencyTimer #1 16 -> 0",
        "FT_SetBitMode #1 " + bitMode + " 0x20 -> 0",
        "FT_Close #1 -> 0",
    };
}

// An FT232R's EEPROM: its 64 words, one call each, between the open and the
// close of the box.
std::vector<std::string> EepromReadCalls() {
    // Only the reads depend on the chip's size: 64 words of 16 bits make the 128 bytes of the
    // image, and with open and close there are 66 calls.
    std::vector<std::string> calls = {"FT_OpenEx \"Interface USB -> Compteur\" 0x2 -> 0"};
    for (int word = 0; word < 64; ++word) {
        char call[32];
        // The word number is padded to two hex digits, 0x00 to 0x3f. The text takes 22 characters
        // and a final zero, well within the buffer.
        std::snprintf(call, sizeof call, "FT_ReadEE #1 0x%02x -> 0", word);
        calls.emplace_back(call);
    }
    calls.emplace_back("FT_Close #1 -> 0");
    return calls;
}

INSTANTIATE_TEST_SUITE_P(
    VendorDriver, CallArguments,
    testing::Values(
        CallCase{"count",
                 TwoDevices,
                 [](Bench& bench) {
                     // A failed ASSERT leaves only this lambda; the test then still compares the
                     // calls.
                     ASSERT_EQ(bench.unit.GetFTDeviceCount(), ft::Ok);
                     EXPECT_EQ(bench.unit.AdapterCount, 2);
                 },
                 {"FT_ListDevices & null 0x80000000 -> 0"}},
        CallCase{"description by index",
                 TwoDevices,
                 [](Bench& bench) {
                     ASSERT_EQ(bench.unit.GetFTDeviceDescription(1), ft::Ok);
                     EXPECT_EQ(bench.unit.AdapterDescription, UsbBox);
                 },
                 {"FT_ListDevices 1 & 0x40000002 -> 0"}},
        CallCase{"description filling the whole buffer",
                 "device 1 " + std::string(64, 'x') + "\n",
                 [](Bench& bench) {
                     // A description that fills the buffer leaves no room for a final zero, so its
                     // end has to come from the buffer's length.
                     ASSERT_EQ(bench.unit.GetFTDeviceDescription(0), ft::Ok);
                     EXPECT_EQ(bench.unit.AdapterDescription, std::string(64, 'x'));
                 },
                 {"FT_ListDevices 0 & 0x40000002 -> 0"}},
        CallCase{"open by a description cut to 49 characters",
                 "device 1 " + std::string(49, 'd') + "\n",
                 [](Bench& bench) {
                     // Asks with 60 characters while the device has 49. The open succeeds only
                     // because the name is cut to 49 before it reaches the library.
                     ASSERT_EQ(
                         bench.unit.Open_USB_Device_By_Device_Description(std::string(60, 'd')),
                         ft::Ok);
                     // The record calls this device #0, but the handle itself must not be zero,
                     // the value that stands for no handle.
                     EXPECT_NE(bench.unit.AdapterHandle, FtHandle{0});
                     EXPECT_EQ(bench.unit.CloseAdapter(), ft::Ok);
                 },
                 {"FT_OpenEx \"" + std::string(49, 'd') + "\" 0x2 -> 0", "FT_Close #0 -> 0"}},
        CallCase{"meter 1", TwoDevices,
                 [](Bench& bench) { EXPECT_TRUE(bench.box.SwitchMeterLines(1, 1, UsbBox)); },
                 SwitchCalls("0x11")},
        CallCase{"meter 2", TwoDevices,
                 [](Bench& bench) { EXPECT_TRUE(bench.box.SwitchMeterLines(2, 2, UsbBox)); },
                 SwitchCalls("0x22")},
        CallCase{"no meter", TwoDevices,
                 [](Bench& bench) { EXPECT_TRUE(bench.box.SwitchMeterLines(0, 0, UsbBox)); },
                 SwitchCalls("0x00")},
        CallCase{"detection",
                 TwoDevices,
                 [](Bench& bench) {
                     // Detection fills these two for the caller, while the port and any failure
                     // text come back in the outcome.
                     AdapterDescriptionList names;
                     std::string description;
                     const DetectionOutcome outcome =
                         DetectInterface(bench.unit, bench.box, names, description);
                     EXPECT_TRUE(outcome.interfaceDetected);
                     EXPECT_EQ(outcome.failureText, std::string_view());
                     EXPECT_EQ(outcome.portName, BoxPort);
                     EXPECT_EQ(description, UsbBox);
                 },
                 {
                     "FT_ListDevices & null 0x80000000 -> 0",
                     "FT_ListDevices 0 & 0x40000002 -> 0",
                     "FT_ListDevices 1 & 0x40000002 -> 0",
                     "FT_OpenEx \"Interface USB -> Compteur\" 0x2 -> 0",
                     "FT_GetComPortNumber #1 -> 0",
                     "FT_Close #1 -> 0",
                 }},
        CallCase{"EEPROM read", TwoDevices,
                 [](Bench& bench) {
                     // The driver does not open or close around a read, so the test does both, and
                     // they appear in the expected calls.
                     FtHandle handle = 0;
                     ASSERT_EQ(bench.driver.OpenByDescription(UsbBox.c_str(), handle), ft::Ok);
                     std::vector<std::uint8_t> image;
                     EXPECT_EQ(bench.driver.ReadEeprom(handle, image), ft::Ok);
                     // The script gives this device no serial number, so the expected image is
                     // made with an empty one.
                     EXPECT_EQ(image, BoxEepromImage(UsbBox, ""));
                     EXPECT_EQ(bench.driver.Close(handle), ft::Ok);
                 },
                 EepromReadCalls()}),
    RowName<CallCase>);

// Has no name field, so these tests go by their index instead of a row name.
struct FailureCase {
    std::string failure;
    std::string errorBox;
};

class FailureStatus : public testing::TestWithParam<FailureCase> {};

// Every status reaches the operator in the adapter layer's text, whichever
// call failed; a switch attempt makes each of the wrapped calls.
TEST_P(FailureStatus, ShownInTheAdapterErrorBox) {
    Bench bench;
    // The failure line goes after the devices, so the attempt runs normally up to the call that is
    // made to fail.
    bench.standIn.Script(TwoDevices + GetParam().failure + "\n");

    bench.box.SwitchMeterLines(1, 1, UsbBox);

    // Exactly one box: the failure must neither go unseen nor be shown again by a later step.
    ASSERT_EQ(bench.errorBoxes.size(), 1u);
    EXPECT_EQ(bench.errorBoxes[0], GetParam().errorBox);
    // Holds for failures before, during and after the open, and even when the close itself fails.
    EXPECT_FALSE(bench.box.AdapterOpen);
}

// The extra 1 in the second row lets the count succeed and moves the failure to a description
// query. The last two rows have statuses without a text: a box is still shown, but empty.
INSTANTIATE_TEST_SUITE_P(
    VendorDriver, FailureStatus,
    testing::Values(
        FailureCase{"fail FT_ListDevices 1", "GetFTDeviceCount - Invalid handle..."},
        FailureCase{"fail FT_ListDevices 2 1", "GetFTDeviceDescription - Device not found..."},
        FailureCase{"fail FT_OpenEx 3", "Open_USB_Device_By_Device_Description - Device not "
                                        "opened..."},
        FailureCase{"fail FT_GetQueueStatus 4", "FT_GetQueueStatus - General IO error..."},
        FailureCase{"fail FT_SetLatencyTimer 5", "FT_SetLatencyTimer  - Insufficient resources..."},
        FailureCase{"fail FT_SetBitMode 6", "FT_SetBitMode  - Invalid parameter..."},
        FailureCase{"fail FT_Close 7", "FT_Close - Invalid baud rate..."},
        FailureCase{"fail FT_SetBitMode 8", "FT_SetBitMode  Device not opened for erase..."},
        FailureCase{"fail FT_SetBitMode 9", "FT_SetBitMode  Device not opened for write..."},
        FailureCase{"fail FT_SetBitMode 10", "FT_SetBitMode  - Failed to write..."},
        FailureCase{"fail FT_SetLatencyTimer 11", "FT_SetLatencyTimer  - EEPROM read failed..."},
        FailureCase{"fail FT_SetBitMode 12", "FT_SetBitMode  - EEPROM write failed..."},
        FailureCase{"fail FT_Close 13", "FT_Close - EEPROM erase failed..."},
        FailureCase{"fail FT_OpenEx 14", "Open_USB_Device_By_Device_Description - EEPROM not "
                                         "present..."},
        FailureCase{"fail FT_GetQueueStatus 15", "FT_GetQueueStatus - EEPROM not programmed..."},
        FailureCase{"fail FT_ListDevices 16", "GetFTDeviceCount - Invalid arguments..."},
        FailureCase{"fail FT_SetBitMode 17", "FT_SetBitMode  - Other error ..."},
        FailureCase{"fail FT_SetBitMode 18", ""}, FailureCase{"fail FT_Close 4294967295", ""}));

// What detection makes of the library's answers about the box's port.
struct PortCase {
    const char* name;
    std::string script;
    std::string portName;
    std::string_view failureText;
};

// Each script has a single device, so its handle is recorded as #0.
class DetectedPort : public testing::TestWithParam<PortCase> {};

TEST_P(DetectedPort, NamedAsThePlatformNamesIt) {
    const PortCase& row = GetParam();
    Bench bench;
    bench.standIn.Script(row.script);
    AdapterDescriptionList names;
    std::string description;

    const DetectionOutcome outcome = DetectInterface(bench.unit, bench.box, names, description);

    // A failed port query shows up here and not in an error box, unlike the failures of a switch.
    EXPECT_EQ(outcome.failureText, row.failureText);
    EXPECT_EQ(outcome.portName, row.portName);
    EXPECT_TRUE(bench.errorBoxes.empty());
    // The device must be closed on each path, including the one where the port query fails.
    EXPECT_EQ(bench.standIn.Calls().back(), "FT_Close #0 -> 0");
}

// The rows stand in a function because they depend on the platform, and preprocessor conditions
// inside a macro's arguments are undefined behaviour.
std::vector<PortCase> PortCases() {
    return {
        {"numbered", "device 7 " + UsbBox, BoxPort, {}},
#if defined(_WIN32)
            {"port zero", "device 0 " + UsbBox, "COM0", {}},
            // A negative number is a device without a virtual COM port.
            {"no port", "device -1 " + UsbBox, "", NoComPortText},
#else
            // The number names no Linux port: the kernel's tty is the port.
            {"no number", "device -1 " + UsbBox, BoxPort, {}},
#endif
            {"query fails", "device 7 " + UsbBox + "\nfail FT_GetComPortNumber 4", "",
             NoComPortText},
    };
}

INSTANTIATE_TEST_SUITE_P(VendorDriver, DetectedPort, testing::ValuesIn(PortCases()),
                         RowName<PortCase>);

#if !defined(_WIN32)
// On Linux the port is the kernel serial driver's tty below the USB device
// that carries the serial number the device was opened by, or else its
// description.
TEST(VendorPortName, FoundBelowTheDeviceOpened) {
    // Used only for its temporary folder; no library is loaded here.
    standin::StandIn scratch;
    const auto usb = scratch.Folder() / "usb";
    // 1-1 carries the description but its serial driver is not bound; 1-3
    // and 1-5 carry it too, with ports: two boxes of one model.
    std::filesystem::create_directories(usb / "1-1" / "1-1:1.0");
    std::ofstream(usb / "1-1" / "product") << UsbBox << '\n';
    std::filesystem::create_directories(usb / "1-3" / "1-3:1.0" / "ttyUSB5");
    std::ofstream(usb / "1-3" / "product") << UsbBox << '\n';
    std::ofstream(usb / "1-3" / "serial") << "A5XK3RJT\n";
    // A device with another description and no serial file, to show that the search does not take
    // just any port.
    std::filesystem::create_directories(usb / "1-4" / "1-4:1.0" / "ttyUSB6");
    std::ofstream(usb / "1-4" / "product") << "Other\n";
    std::filesystem::create_directories(usb / "1-5" / "1-5:1.0" / "ttyUSB7");
    std::ofstream(usb / "1-5" / "product") << UsbBox << '\n';
    std::ofstream(usb / "1-5" / "serial") << "B7QW2ZLM\n";

    // Each key fills one of its two fields, so a match can come from that field alone.
    const auto byDescription = [](const std::string& description) {
        return VendorDeviceKey{description, {}};
    };
    const auto bySerialNumber = [](const std::string& serialNumber) {
        return VendorDeviceKey{{}, serialNumber};
    };
    // 1-1 matches but has no port, so the search must go on; of the two twins, 1-3 is expected.
    // The number 3 plays no part, as no port here is ttyUSB3.
    EXPECT_EQ(VendorPortName(3, byDescription(UsbBox), usb), "ttyUSB5");
    EXPECT_EQ(VendorPortName(-1, byDescription("Other"), usb), "ttyUSB6");
    EXPECT_EQ(VendorPortName(3, byDescription("Interface USB 1 TIC"), usb), "");
    // An empty key must match nothing, not the first device with a port.
    EXPECT_EQ(VendorPortName(3, byDescription(""), usb), "");
    // A folder that does not exist gives an empty name rather than an exception.
    EXPECT_EQ(VendorPortName(3, byDescription(UsbBox), usb / "absent"), "");
    EXPECT_EQ(VendorPortName(3, bySerialNumber("B7QW2ZLM"), usb), "ttyUSB7");
    EXPECT_EQ(VendorPortName(3, bySerialNumber("A5XK3RJT"), usb), "ttyUSB5");
    // One character short of a real serial number: the comparison is on the whole text, not on its
    // beginning.
    EXPECT_EQ(VendorPortName(3, bySerialNumber("B7QW2ZL"), usb), "");
}
#endif

// Two boxes of one model share their description: each is listed and opened
// by its serial number, and each handle reaches its own device.
TEST(VendorDriver, TwinBoxesOpenedBySerialNumber) {
    // The twins differ only in port number and serial number; the tests below ask for the second,
    // which a search by description could confuse with the first.
    Bench bench;
    bench.standIn.Script("device 7 " + UsbBox + "\nserial A5XK3RJT\ndevice 8 " + UsbBox +
                         "\nserial B7QW2ZLM\n");
    std::string serial;
    EXPECT_EQ(bench.driver.SerialNumberByIndex(1, serial), ft::Ok);
    EXPECT_EQ(serial, "B7QW2ZLM");
    // Valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(bench.driver.SerialNumberByIndex(2, serial), ft::DeviceNotFound);

    FtHandle handle = 0;
    EXPECT_EQ(bench.driver.OpenBySerialNumber("B7QW2ZLM", handle), ft::Ok);
    EXPECT_EQ(bench.driver.SetBitMode(handle, 0x22, 0x20), ft::Ok);
    EXPECT_EQ(bench.driver.Close(handle), ft::Ok);
    FtHandle none = 0;
    EXPECT_EQ(bench.driver.OpenBySerialNumber("ZZZ", none), ft::DeviceNotFound);
    // A failed open leaves the handle at zero, so the caller cannot mistake it for an open device.
    EXPECT_EQ(none, FtHandle{0});

    const std::vector<std::string> calls = bench.standIn.Calls();
    // Two serial number queries, an open, a bit mode, a close and the refused open make six; the
    // failed ones reach the library too.
    ASSERT_EQ(calls.size(), 6u);
    // Ends in 1 where the description query ends in 2; the two ways of opening differ in the same
    // manner.
    EXPECT_EQ(calls[0], "FT_ListDevices 1 & 0x40000001 -> 0");
    EXPECT_EQ(calls[2], "FT_OpenEx \"B7QW2ZLM\" 0x1 -> 0");
    EXPECT_EQ(calls[3], "FT_SetBitMode #1 0x22 0x20 -> 0");
}

// Writes each byte as two lower-case digits, so 5 gives "05". Without the padding the digits could
// not be split into bytes again.
std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The box reads its chip as the check does: the image the chip holds, or why
// it could not, and never an error box, for a refused read is no fault of
// the box.
TEST(VendorDriver, BoxReadsItsChipsEeprom) {
    Bench bench;
    Ft232rEepromContent content;
    content.description = UsbBox;
    content.serialNumber = "A5XK3RJT";
    // Makes the image differ from a normal box, so a default image handed back in its place would
    // not pass.
    content.cbus[1] = cbus::RxLed;
    const std::vector<std::uint8_t> programmed = Ft232rEepromImage(content);
    bench.standIn.Script(TwoDevices + "serial A5XK3RJT\neeprom " + HexText(programmed) + "\n");
    // The box reports into the bench's list, so the check at the end covers it as well as the
    // bench's own unit.
    UsbMeterBox box(bench.driver,
                    [&](const std::string& text) { bench.errorBoxes.push_back(text); }, {});
    ASSERT_TRUE(box.Detect().recognised);

    ChipReading reading = box.ReadChipEeprom();
    EXPECT_EQ(reading.status, ft::Ok);
    EXPECT_EQ(reading.image, programmed);
    EXPECT_EQ(reading.failureText, "");

    // A new script also starts a new record of calls, which is why only three are counted below.
    bench.standIn.Script(TwoDevices + "fail FT_ReadEE 4 1\n");
    reading = box.ReadChipEeprom();
    EXPECT_EQ(reading.status, ft::IoError);
    EXPECT_EQ(reading.failureText, "FT_ReadEE - General IO error...");
    // A failed read must not hand over a partial image that could be decoded as if it were
    // complete.
    EXPECT_TRUE(reading.image.empty());
    const std::vector<std::string> calls = bench.standIn.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // Reading stops at the first word that fails, and the device is still closed afterwards.
    EXPECT_EQ(calls[1], "FT_ReadEE #1 0x00 -> 4");
    EXPECT_EQ(calls[2], "FT_Close #1 -> 0");
    EXPECT_TRUE(bench.errorBoxes.empty());
}

TEST(VendorLibrary, MissingLibraryNamedForTheOperator) {
    standin::StandIn scratch;
    // Lies in a subfolder that is not created, so the file cannot exist.
    const std::string absent = (scratch.Folder() / "absent" / "ftd2xx.dll").string();
    try {
        VendorDriver driver(absent);
        // Reached only if the constructor did not throw. FAIL leaves the test by returning, so the
        // handler below does not catch it.
        FAIL() << "loaded a library that does not exist";
    } catch (const VendorLibraryError& error) {
        EXPECT_EQ(std::string(error.what()),
                  absent + " introuvable : installer le pilote du fabricant de la puce");
    }
#if defined(_WIN32)
    // The text opens with the library's name as it was given, here without a folder.
    EXPECT_EQ(VendorLibraryMissingText(DefaultVendorLibrary),
              "FTD2XX.DLL introuvable : installer le pilote du fabricant de la puce");
#endif
}

TEST(VendorLibrary, FileThatIsNoLibraryRefused) {
    standin::StandIn scratch;
    const std::string notALibrary = (scratch.Folder() / "ftd2xx.dll").string();
    std::ofstream(notALibrary) << "not a library\n";
    try {
        VendorDriver driver(notALibrary);
        FAIL() << "loaded a text file as a library";
    } catch (const VendorLibraryError& error) {
        // A search from position 0 that may only match there tests how the text begins. What
        // follows the prefix is not compared, but is printed if the check fails.
        EXPECT_EQ(std::string(error.what()).rfind(notALibrary + " inutilisable : ", 0), 0u)
            << error.what();
    }
}

// Nothing is called on the driver: the missing function has to be noticed while the library is
// loaded, not at the first switch of a meter.
TEST(VendorLibrary, MissingFunctionNamed) {
    try {
        VendorDriver driver(IncompleteLibrary());
        FAIL() << "loaded a library without FT_SetBitMode";
    } catch (const VendorLibraryError& error) {
        // The whole text is compared, so it has to name the library by its full path as well as
        // the function.
        EXPECT_EQ(std::string(error.what()),
                  IncompleteLibrary() +
                      " incompl\u00e8te : la fonction FT_SetBitMode manque ; installer le "
                      "pilote du fabricant de la puce");
    }
}

} // namespace
