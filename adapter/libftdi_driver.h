#pragma once

#include "ft_driver.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ftdi_context;
struct libusb_device;
struct libusb_device_handle;

namespace adapter {

// The chip driver over real USB on Linux, through libftdi and libusb.
//
// Lists the attached FTDI USB-serial chips (vendor 0x0403, products 0x6001,
// 0x6010, 0x6011, 0x6014, 0x6015) ordered by bus and port path, described by
// their USB product strings. An open device is only opened, never claimed:
// the kernel's serial driver keeps the interface and its tty, and the two
// settings the program makes (latency timer, CBUS bit mode) are sent as
// vendor control requests, which the kernel lets through to a device whose
// interface another driver holds. The serial port therefore stays usable
// across a switch, under the same name.
//
// Without USB at all (libusb cannot start, as in some containers) it sees no
// device. Every call blocks until the device answers or times out.
class LibftdiDriver final : public FtDriver {
public:
    // usbDevicesFolder lists the USB devices by their bus path ("1-1.2"), as
    // /sys/bus/usb/devices does; the tty of a device is found below it.
    explicit LibftdiDriver(std::string usbDevicesFolder = "/sys/bus/usb/devices");
    ~LibftdiDriver() override;

    // Why the last failed call failed, for the operator or a log ("access to
    // USB device 1-2 refused: ..."); empty after a success.
    const std::string& LastFailure() const { return lastFailure_; }

    FtStatus DeviceCount(std::int32_t& count) override;
    FtStatus DescriptionByIndex(std::int32_t index, char* buffer, std::size_t bufferSize) override;
    FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
    FtStatus ComPortName(FtHandle handle, std::string& portName) override;
    // The kernel's serial driver owns the receive endpoint: always 0 bytes.
    FtStatus QueueStatus(FtHandle handle, std::uint32_t& rxBytes) override;
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    FtStatus Close(FtHandle handle) override;

private:
    struct OpenDevice {
        libusb_device_handle* usb = nullptr;
        std::string busPath;
    };
    class AttachedDevices;

    FtStatus Succeed();
    // Records why a libusb call failed and gives its status.
    FtStatus FailUsb(int libusbError, const std::string& what);
    FtStatus Fail(FtStatus status, const std::string& what);
    FtStatus ListAttached(AttachedDevices& devices);
    FtStatus ReadProduct(libusb_device* device, libusb_device_handle* usb, std::string& product);
    FtStatus SendVendorRequest(FtHandle handle, std::uint8_t request, std::uint16_t value);
    OpenDevice* Find(FtHandle handle);

    std::string usbDevicesFolder_;
    ftdi_context* ftdi_ = nullptr;
    std::map<FtHandle, OpenDevice> open_;
    FtHandle nextHandle_ = 1;
    std::string lastFailure_;
};

// The FT status for a libusb error code: the one place where USB failures
// take the meaning the program knows.
FtStatus FtStatusFromUsbError(int libusbError);

} // namespace adapter
