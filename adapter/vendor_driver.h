#pragma once

#include "ft_driver.h"
#include "shared_library.h"
#include "vendor_api.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace adapter {

// The chip maker's library under the name the system knows it by.
#if defined(_WIN32)
inline constexpr char DefaultVendorLibrary[] = "FTD2XX.DLL";
#else
inline constexpr char DefaultVendorLibrary[] = "libftd2xx.so";
#endif

// What a device was opened by: its serial number when not empty, otherwise
// its description.
struct VendorDeviceKey {
    std::string description;
    std::string serialNumber;
};

// The vendor library could not be used; what() is the operator's text (UTF-8).
class VendorLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Operator's text for a library that is not installed:
// "FTD2XX.DLL introuvable : installer le pilote du fabricant de la puce".
std::string VendorLibraryMissingText(const std::string& library);

// The chip driver over the chip maker's own driver library, loaded at run
// time. Each call of the seam is one call of the library, its status passed
// back unchanged.
//
// The serial port of a device: on Windows "COM" and the number that the
// library gives; on Linux the library's number names no tty, so the port is
// the kernel serial driver's ttyUSB<n> below the USB device whose serial
// number or product string equals the one the device was opened by (the
// first such device in the order of the sysfs names).
class VendorDriver final : public FtDriver {
public:
    // Loads library (a bare name is searched as the system searches
    // libraries) and finds its eight functions; throws VendorLibraryError
    // when the library is missing, unusable or lacks one of them.
    explicit VendorDriver(const std::string& library = DefaultVendorLibrary,
                          std::filesystem::path usbDevicesFolder = "/sys/bus/usb/devices");

    FtStatus DeviceCount(std::int32_t& count) override;
    FtStatus DescriptionByIndex(std::int32_t index, char* buffer, std::size_t bufferSize) override;
    FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
    FtStatus SerialNumberByIndex(std::int32_t index, std::string& serialNumber) override;
    FtStatus OpenBySerialNumber(const char* serialNumber, FtHandle& handle) override;
    FtStatus ComPortName(FtHandle handle, std::string& portName) override;
    FtStatus QueueStatus(FtHandle handle, std::uint32_t& rxBytes) override;
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    // An FT232R's 64 words, one FT_ReadEE each.
    FtStatus ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) override;
    FtStatus Close(FtHandle handle) override;

private:
    struct Functions {
        vendor::ListDevicesFunction listDevices = nullptr;
        vendor::OpenExFunction openEx = nullptr;
        vendor::GetComPortNumberFunction getComPortNumber = nullptr;
        vendor::GetQueueStatusFunction getQueueStatus = nullptr;
        vendor::SetLatencyTimerFunction setLatencyTimer = nullptr;
        vendor::SetBitModeFunction setBitMode = nullptr;
        vendor::CloseFunction close = nullptr;
        vendor::ReadEeFunction readEe = nullptr;
    };

    std::unique_ptr<SharedLibrary> library_;
    Functions functions_;
    std::filesystem::path usbDevicesFolder_;
    FtStatus TextByIndex(std::int32_t index, std::uint32_t which, char* buffer,
                         std::size_t bufferSize);

    // What each open handle was opened by.
    std::map<FtHandle, VendorDeviceKey> openKeys_;
};

// Name of the serial port of a device opened through the vendor library, as
// the platform names it, or empty when it has none; one implementation per
// platform. comPortNumber is the library's answer; a negative number means
// that the device has no port. key is what the device was opened by.
std::string VendorPortName(std::int32_t comPortNumber, const VendorDeviceKey& key,
                           const std::filesystem::path& usbDevicesFolder);

} // namespace adapter
