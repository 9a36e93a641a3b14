/*
 * Device listing and opening work on the result of ListAttachedChips, and an open merely stores
 * the chip's record under a new handle. The USB device itself is opened by OpenUsb at the first
 * vendor request or EEPROM read on that handle, then kept until Close or the destructor. Public
 * calls leave through Succeed, Fail or FailUsb, which keep the failure text and the advice in step
 * with the returned status. Handles are looked up in open_, so an unknown or closed one gives
 * ft::InvalidHandle.
 */
#include "libftdi_driver.h"

#include "chip_configuration.h"

#include <algorithm>
#include <cstring>
#include <ftdi.h>
#include <libusb.h>

namespace adapter {

namespace {

// Time a device has to answer one control request.
constexpr unsigned int ControlTimeoutMilliseconds = 1000;

// Every chip the program drives has its CBUS and UART on the first interface.
constexpr std::uint16_t FirstInterfaceIndex = INTERFACE_A;

} // namespace

// Several libusb errors share one status, so the exact cause survives only in the text FailUsb
// records. A refused access and a busy device both become ft::DeviceNotOpened, for example. Codes
// not listed fall to ft::OtherError.
FtStatus FtStatusFromUsbError(int libusbError) {
    switch (libusbError) {
    case LIBUSB_SUCCESS:
        return ft::Ok;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return ft::DeviceNotFound;
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY:
        return ft::DeviceNotOpened;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_TIMEOUT:
    case LIBUSB_ERROR_OVERFLOW:
    case LIBUSB_ERROR_INTERRUPTED:
        return ft::IoError;
    case LIBUSB_ERROR_NO_MEM:
        return ft::InsufficientResources;
    case LIBUSB_ERROR_INVALID_PARAM:
        return ft::InvalidParameter;
    default:
        return ft::OtherError;
    }
}

// ftdi_new gives null on failure; construction still succeeds, and OpenUsb checks the pointer
// before using it.
LibftdiDriver::LibftdiDriver()
    : ftdi_(ftdi_new()) {}

// The device handles belong to the libusb context that ftdi_free shuts down, so they must be
// closed before it. Entries whose USB device was never opened hold null and are skipped.
LibftdiDriver::~LibftdiDriver() {
    for (auto& [handle, device] : open_) {
        if (device.usb != nullptr)
            libusb_close(device.usb);
    }
    if (ftdi_ != nullptr)
        ftdi_free(ftdi_);
}

std::string MissingUsbPermissionAdvice(const std::string& deviceNode) {
    return "Permission manquante : écriture sur le périphérique USB " + deviceNode +
           " du boîtier. Installer la règle udev (" + std::string(UdevRuleInstallCommand) +
           "), puis rebrancher le boîtier.";
}

// Clears both texts, so that an earlier failure is not reported after a call that worked.
FtStatus LibftdiDriver::Succeed() {
    lastFailure_.clear();
    advice_.clear();
    return ft::Ok;
}

// The advice is given for LIBUSB_ERROR_ACCESS alone, as the udev rule would not help with a busy
// or unplugged device. It is decided from the libusb code, because the returned status no longer
// tells access from busy.
FtStatus LibftdiDriver::FailUsb(int libusbError, const OpenDevice& device,
                                const std::string& what) {
    lastFailure_ =
        what + " USB device " + device.chip.busPath + ": " + libusb_strerror(libusbError);
    advice_ = libusbError == LIBUSB_ERROR_ACCESS
                  ? MissingUsbPermissionAdvice(device.chip.deviceNode)
                  : std::string();
    return FtStatusFromUsbError(libusbError);
}

FtStatus LibftdiDriver::Fail(FtStatus status, const std::string& what) {
    lastFailure_ = what;
    advice_.clear();
    return status;
}

// The chips are listed afresh here and in each call by index. An index is therefore good only
// while the attached devices stay the same; a call whose index has gone past the end gets
// ft::DeviceNotFound.
FtStatus LibftdiDriver::DeviceCount(std::int32_t& count) {
    count = static_cast<std::int32_t>(ListAttachedChips().size());
    return Succeed();
}

FtStatus LibftdiDriver::DescriptionByIndex(std::int32_t index, char* buffer,
                                           std::size_t bufferSize) {
    const std::vector<AttachedChip> chips = ListAttachedChips();
    if (index < 0 || static_cast<std::size_t>(index) >= chips.size())
        return Fail(ft::DeviceNotFound, "no device at index " + std::to_string(index));
    // Must come before the length is computed: with a size of 0, bufferSize - 1 would wrap around
    // and the copy would overrun the buffer.
    if (bufferSize == 0)
        return Succeed();
    const std::string& product = chips[static_cast<std::size_t>(index)].product;
    // Leaves room for the closing zero: a 70-character product string in a 64-byte buffer is cut
    // to 63 characters.
    const std::size_t length = std::min(product.size(), bufferSize - 1);
    std::memcpy(buffer, product.data(), length);
    buffer[length] = '\0';
    return Succeed();
}

// Takes the first listed chip whose product string matches exactly, so twins of one description
// cannot be told apart here. No USB access happens yet, and success says nothing about permission
// to the device. On failure handle is left as it was.
FtStatus LibftdiDriver::OpenByDescription(const char* description, FtHandle& handle) {
    for (AttachedChip& chip : ListAttachedChips()) {
        if (chip.product == description) {
            // Numbers count up from 1 and are not handed back by Close, so a stale handle does not
            // come to mean the next device opened.
            handle = nextHandle_++;
            open_[handle] = OpenDevice{std::move(chip), nullptr};
            return Succeed();
        }
    }
    return Fail(ft::DeviceNotFound,
                std::string("no attached device is described as \"") + description + '"');
}

FtStatus LibftdiDriver::SerialNumberByIndex(std::int32_t index, std::string& serialNumber) {
    const std::vector<AttachedChip> chips = ListAttachedChips();
    if (index < 0 || static_cast<std::size_t>(index) >= chips.size())
        return Fail(ft::DeviceNotFound, "no device at index " + std::to_string(index));
    serialNumber = chips[static_cast<std::size_t>(index)].serial;
    return Succeed();
}

FtStatus LibftdiDriver::OpenBySerialNumber(const char* serialNumber, FtHandle& handle) {
    for (AttachedChip& chip : ListAttachedChips()) {
        if (chip.serial == serialNumber) {
            handle = nextHandle_++;
            // The chip record is moved out of the temporary list, so the entry keeps its own copy
            // of paths, names and numbers after the list is gone.
            open_[handle] = OpenDevice{std::move(chip), nullptr};
            return Succeed();
        }
    }
    return Fail(ft::DeviceNotFound,
                std::string("no attached device has the serial number \"") + serialNumber + '"');
}

// Does nothing when the device is already open, so each request can call it first. A failure
// leaves device.usb null, and the next request tries again.
FtStatus LibftdiDriver::OpenUsb(OpenDevice& device) {
    if (device.usb != nullptr)
        return Succeed();
    if (ftdi_ == nullptr || ftdi_->usb_ctx == nullptr)
        return Fail(ft::DeviceNotOpened, "no USB access on this system");
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ftdi_->usb_ctx, &list);
    if (count < 0)
        return FailUsb(static_cast<int>(count), device, "listing before opening");
    // Stands when no listed device matches, which makes a box unplugged since its open report
    // ft::DeviceNotFound.
    int error = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < count; ++i) {
        // Bus number and address together single out one attached device. The address was taken
        // when the handle was made; a replugged box normally gets another one and is then not
        // found under the old handle.
        if (libusb_get_bus_number(list[i]) == device.chip.busNumber &&
            libusb_get_device_address(list[i]) == device.chip.deviceAddress) {
            error = libusb_open(list[i], &device.usb);
            break;
        }
    }
    // The 1 also drops the list's reference to each device. An opened handle holds a reference of
    // its own, so it outlives the list.
    libusb_free_device_list(list, 1);
    if (error < 0) {
        device.usb = nullptr;
        return FailUsb(error, device, "opening");
    }
    return Succeed();
}

// The pointer leads into the map's own entry, so OpenUsb's change to it lasts. It stays valid
// while other handles come and go, until this entry is erased.
LibftdiDriver::OpenDevice* LibftdiDriver::Find(FtHandle handle) {
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : &found->second;
}

// Answers from the record stored at opening, without touching USB; portName is changed only on
// success.
FtStatus LibftdiDriver::ComPortName(FtHandle handle, std::string& portName) {
    const OpenDevice* device = Find(handle);
    if (device == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");
    if (device->chip.portName.empty())
        return Fail(ft::OtherError, "no serial port for USB device " + device->chip.busPath +
                                        " (is the ftdi_sio kernel driver loaded?)");
    portName = device->chip.portName;
    return Succeed();
}

FtStatus LibftdiDriver::QueueStatus(FtHandle handle, std::uint32_t& rxBytes) {
    if (Find(handle) == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");
    rxBytes = 0;
    return Succeed();
}

// Shared path of the latency and bit mode settings: handle check, USB open if still needed, then
// one control transfer without data. All of the setting travels in value, so a result of 0 bytes
// is success and only a negative one is an error.
FtStatus LibftdiDriver::SendVendorRequest(FtHandle handle, std::uint8_t request,
                                          std::uint16_t value) {
    OpenDevice* device = Find(handle);
    if (device == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");
    if (const FtStatus status = OpenUsb(*device); status != ft::Ok)
        return status;
    // A vendor request to the device needs no claimed interface, so the
    // kernel's serial driver stays bound and the tty stays open.
    const int sent =
        libusb_control_transfer(device->usb, FTDI_DEVICE_OUT_REQTYPE, request, value,
                                FirstInterfaceIndex, nullptr, 0, ControlTimeoutMilliseconds);
    if (sent < 0)
        return FailUsb(sent, *device, "sending a request to");
    return Succeed();
}

FtStatus LibftdiDriver::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return SendVendorRequest(handle, SIO_SET_LATENCY_TIMER_REQUEST, milliseconds);
}

FtStatus LibftdiDriver::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    // The mode fills the high byte and the mask the low one: mode 0x20 with mask 0x11 is sent as
    // 0x2011.
    return SendVendorRequest(handle, SIO_SET_BITMODE_REQUEST,
                             static_cast<std::uint16_t>(mode << 8 | mask));
}

std::size_t EepromWords(std::uint16_t productId) {
    // The FT-X series keeps its configuration in 256 bytes of MTP memory.
    constexpr std::uint16_t FtXProductId = 0x6015;
    // The count is in 16-bit words, so 128 words make the 256 bytes.
    return productId == FtXProductId ? 128 : Ft232rEepromWords;
}

FtStatus LibftdiDriver::ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) {
    OpenDevice* device = Find(handle);
    if (device == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");
    if (const FtStatus status = OpenUsb(*device); status != ft::Ok)
        return status;
    // Filled apart from image, which is replaced only once every word has arrived; a failure
    // midway leaves the caller's data untouched. For 128 words the buffer has 256 bytes, and word
    // 5 lands at bytes 10 and 11.
    std::vector<std::uint8_t> read(2 * EepromWords(device->chip.productId));
    for (std::size_t word = 0; 2 * word < read.size(); ++word) {
        // Like the switching requests, a read request to the device needs
        // no claimed interface: the tty stays open.
        const int received =
            libusb_control_transfer(device->usb, FTDI_DEVICE_IN_REQTYPE, SIO_READ_EEPROM_REQUEST, 0,
                                    static_cast<std::uint16_t>(word), read.data() + 2 * word, 2,
                                    ControlTimeoutMilliseconds);
        if (received < 0)
            return FailUsb(received, *device, "reading the EEPROM of");
        // A short transfer is no libusb error, so it needs its own check; otherwise the missing
        // bytes would pass as zeros.
        if (received != 2)
            return Fail(ft::EepromReadFailed, "short EEPROM read from USB device " +
                                                  device->chip.busPath + " at word " +
                                                  std::to_string(word));
    }
    image = std::move(read);
    return Succeed();
}

// The USB handle is closed before the entry that holds it is erased, since nothing else keeps it.
// It is null when no request was sent, as after a detection that only asked for the port name.
FtStatus LibftdiDriver::Close(FtHandle handle) {
    const auto found = open_.find(handle);
    if (found == open_.end())
        return Fail(ft::InvalidHandle, "no device open under this handle");
    if (found->second.usb != nullptr)
        libusb_close(found->second.usb);
    open_.erase(found);
    return Succeed();
}

} // namespace adapter
