#pragma once

#include "ft_driver.h"
#include "usb_chips.h"

#include <cstdint>
#include <map>
#include <string>

struct ftdi_context;
struct libusb_device_handle;

namespace adapter {

// The chip driver over real USB on Linux, through libftdi and libusb.
//
// Lists the attached box chips (see BoxChipProductIds) ordered by bus and
// port path, described by their USB product strings, and finds their serial
// ports, all from sysfs: any user who may open the serial port can detect
// the box, without access to its USB device. Only the two settings that
// switching makes (latency timer, CBUS bit mode) open the USB device, at the
// first of them. It is only opened, never claimed: the kernel's serial
// driver keeps the interface and its tty, and the settings are sent as
// vendor control requests, which the kernel lets through to a device whose
// interface another driver holds. The serial port therefore stays usable
// across a switch, under the same name.
//
// Without USB at all (libusb cannot start, as in some containers) a switch
// fails. Every call blocks until the device answers or times out.
class LibftdiDriver final : public FtDriver {
public:
    LibftdiDriver();
    ~LibftdiDriver() override;
    LibftdiDriver(const LibftdiDriver&) = delete;
    LibftdiDriver& operator=(const LibftdiDriver&) = delete;

    // Why the last failed call failed, for a log ("opening USB device 1-2:
    // Access denied ..."); empty after a success.
    const std::string& LastFailure() const { return lastFailure_; }
    std::string FailureAdvice() const override { return advice_; }

    FtStatus DeviceCount(std::int32_t& count) override;
    FtStatus DescriptionByIndex(std::int32_t index, char* buffer, std::size_t bufferSize) override;
    FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
    FtStatus SerialNumberByIndex(std::int32_t index, std::string& serialNumber) override;
    FtStatus OpenBySerialNumber(const char* serialNumber, FtHandle& handle) override;
    FtStatus ComPortName(FtHandle handle, std::string& portName) override;
    // The kernel's serial driver owns the receive endpoint: always 0 bytes.
    FtStatus QueueStatus(FtHandle handle, std::uint32_t& rxBytes) override;
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    // The EEPROM's words one vendor read request each, as many as the chip
    // holds (64 on an FT232R, 128 on an FT-X), on the device opened as for
    // switching: nothing is claimed, nothing written.
    FtStatus ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) override;
    FtStatus Close(FtHandle handle) override;

private:
    struct OpenDevice {
        AttachedChip chip;
        // Opened at the first request that needs the USB device.
        libusb_device_handle* usb = nullptr;
    };

    FtStatus Succeed();
    // Records why a libusb call failed and gives its status.
    FtStatus FailUsb(int libusbError, const OpenDevice& device, const std::string& what);
    FtStatus Fail(FtStatus status, const std::string& what);
    FtStatus OpenUsb(OpenDevice& device);
    FtStatus SendVendorRequest(FtHandle handle, std::uint8_t request, std::uint16_t value);
    OpenDevice* Find(FtHandle handle);

    ftdi_context* ftdi_ = nullptr;
    std::map<FtHandle, OpenDevice> open_;
    FtHandle nextHandle_ = 1;
    std::string lastFailure_;
    std::string advice_;
};

// The line that the adapter error box adds when the box's USB device is not
// open to this user: the missing permission and how to grant it.
std::string MissingUsbPermissionAdvice(const std::string& deviceNode);

// Words in the configuration EEPROM of a box chip of that USB product id.
std::size_t EepromWords(std::uint16_t productId);

// The FT status for a libusb error code: the one place where USB failures
// take the meaning the program knows.
FtStatus FtStatusFromUsbError(int libusbError);

} // namespace adapter
