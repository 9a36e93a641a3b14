#include "libftdi_driver.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ftdi.h>
#include <libusb.h>
#include <tuple>

namespace adapter {

namespace {

// Time a device has to answer one control request.
constexpr unsigned int ControlTimeoutMilliseconds = 1000;

// Every chip the program drives has its CBUS and UART on the first interface.
constexpr std::uint16_t FirstInterfaceIndex = INTERFACE_A;

} // namespace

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

// The attached chips in a stable order, each referenced while the list lives.
class LibftdiDriver::AttachedDevices {
public:
    struct Entry {
        libusb_device* device = nullptr;
        std::uint8_t bus = 0;
        std::vector<std::uint8_t> ports;
        // Name of the device in sysfs: "<bus>-<port>.<port>...".
        std::string busPath;
    };

    AttachedDevices() = default;
    AttachedDevices(const AttachedDevices&) = delete;
    AttachedDevices& operator=(const AttachedDevices&) = delete;
    ~AttachedDevices() {
        for (const Entry& entry : entries)
            libusb_unref_device(entry.device);
    }

    void Add(libusb_device* device) {
        Entry entry;
        entry.device = libusb_ref_device(device);
        entry.bus = libusb_get_bus_number(device);
        std::uint8_t ports[8] = {};
        const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
        entry.ports.assign(ports, ports + std::max(depth, 0));
        entry.busPath = std::to_string(entry.bus) + '-';
        for (std::size_t i = 0; i < entry.ports.size(); ++i)
            entry.busPath += (i == 0 ? "" : ".") + std::to_string(entry.ports[i]);
        entries.push_back(std::move(entry));
    }

    void Sort() {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
        });
    }

    std::vector<Entry> entries;
};

LibftdiDriver::LibftdiDriver(std::string usbDevicesFolder)
    : usbDevicesFolder_(std::move(usbDevicesFolder))
    , ftdi_(ftdi_new()) {}

LibftdiDriver::~LibftdiDriver() {
    for (auto& [handle, device] : open_)
        libusb_close(device.usb);
    if (ftdi_ != nullptr)
        ftdi_free(ftdi_);
}

FtStatus LibftdiDriver::Succeed() {
    lastFailure_.clear();
    return ft::Ok;
}

FtStatus LibftdiDriver::FailUsb(int libusbError, const std::string& what) {
    lastFailure_ = what + ": " + libusb_strerror(libusbError);
    if (libusbError == LIBUSB_ERROR_ACCESS)
        lastFailure_ += " (the box's USB device is not open to this user: install the program's "
                        "udev rule, then plug the box in again)";
    return FtStatusFromUsbError(libusbError);
}

FtStatus LibftdiDriver::Fail(FtStatus status, const std::string& what) {
    lastFailure_ = what;
    return status;
}

FtStatus LibftdiDriver::ListAttached(AttachedDevices& devices) {
    // Without a USB context nothing can be attached.
    if (ftdi_ == nullptr)
        return Succeed();
    ftdi_device_list* list = nullptr;
    const int found = ftdi_usb_find_all(ftdi_, &list, 0, 0);
    if (found < 0) {
        const std::string reason =
            std::string("listing USB devices: ") + ftdi_get_error_string(ftdi_);
        return FailUsb(found == -3 ? LIBUSB_ERROR_NO_MEM : LIBUSB_ERROR_IO, reason);
    }
    for (const ftdi_device_list* node = list; node != nullptr; node = node->next)
        devices.Add(node->dev);
    ftdi_list_free(&list);
    devices.Sort();
    return Succeed();
}

FtStatus LibftdiDriver::ReadProduct(libusb_device* device, libusb_device_handle* usb,
                                    std::string& product) {
    libusb_device_descriptor descriptor{};
    if (const int error = libusb_get_device_descriptor(device, &descriptor); error < 0)
        return FailUsb(error, "reading a device descriptor");
    if (descriptor.iProduct == 0) {
        product.clear();
        return Succeed();
    }
    unsigned char text[256] = {};
    const int length =
        libusb_get_string_descriptor_ascii(usb, descriptor.iProduct, text, sizeof text);
    if (length < 0)
        return FailUsb(length, "reading a product string");
    product.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    return Succeed();
}

FtStatus LibftdiDriver::DeviceCount(std::int32_t& count) {
    AttachedDevices devices;
    if (const FtStatus status = ListAttached(devices); status != ft::Ok)
        return status;
    count = static_cast<std::int32_t>(devices.entries.size());
    return ft::Ok;
}

FtStatus LibftdiDriver::DescriptionByIndex(std::int32_t index, char* buffer,
                                           std::size_t bufferSize) {
    AttachedDevices devices;
    if (const FtStatus status = ListAttached(devices); status != ft::Ok)
        return status;
    if (index < 0 || static_cast<std::size_t>(index) >= devices.entries.size())
        return Fail(ft::DeviceNotFound, "no device at index " + std::to_string(index));
    const auto& entry = devices.entries[static_cast<std::size_t>(index)];

    libusb_device_handle* usb = nullptr;
    if (const int error = libusb_open(entry.device, &usb); error < 0)
        return FailUsb(error, "opening USB device " + entry.busPath);
    std::string product;
    const FtStatus status = ReadProduct(entry.device, usb, product);
    libusb_close(usb);
    if (status != ft::Ok || bufferSize == 0)
        return status;
    const std::size_t length = std::min(product.size(), bufferSize - 1);
    std::memcpy(buffer, product.data(), length);
    buffer[length] = '\0';
    return ft::Ok;
}

FtStatus LibftdiDriver::OpenByDescription(const char* description, FtHandle& handle) {
    AttachedDevices devices;
    if (const FtStatus status = ListAttached(devices); status != ft::Ok)
        return status;

    // A device that cannot be read may be the one asked for: its failure is
    // the answer when no other device matches.
    FtStatus firstFailure = ft::Ok;
    std::string firstReason;
    for (const auto& entry : devices.entries) {
        libusb_device_handle* usb = nullptr;
        std::string product;
        FtStatus status = ft::Ok;
        if (const int error = libusb_open(entry.device, &usb); error < 0)
            status = FailUsb(error, "opening USB device " + entry.busPath);
        else
            status = ReadProduct(entry.device, usb, product);

        if (status == ft::Ok && product == description) {
            handle = nextHandle_++;
            open_[handle] = OpenDevice{usb, entry.busPath};
            return Succeed();
        }
        if (usb != nullptr)
            libusb_close(usb);
        if (status != ft::Ok && firstFailure == ft::Ok) {
            firstFailure = status;
            firstReason = lastFailure_;
        }
    }
    if (firstFailure != ft::Ok)
        return Fail(firstFailure, firstReason);
    return Fail(ft::DeviceNotFound,
                std::string("no attached device is described as \"") + description + '"');
}

LibftdiDriver::OpenDevice* LibftdiDriver::Find(FtHandle handle) {
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : &found->second;
}

FtStatus LibftdiDriver::ComPortName(FtHandle handle, std::string& portName) {
    const OpenDevice* device = Find(handle);
    if (device == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");

    // The kernel's serial driver puts the port below the device's first
    // interface: <bus path>/<bus path>:1.0/ttyUSB<n>.
    namespace fs = std::filesystem;
    const fs::path interfaceFolder =
        fs::path(usbDevicesFolder_) / device->busPath / (device->busPath + ":1.0");
    std::error_code error;
    for (fs::directory_iterator entry(interfaceFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0) {
            portName = name;
            return Succeed();
        }
    }
    return Fail(ft::OtherError, "no serial port for USB device " + device->busPath +
                                    " (is the ftdi_sio kernel driver loaded?)");
}

FtStatus LibftdiDriver::QueueStatus(FtHandle handle, std::uint32_t& rxBytes) {
    if (Find(handle) == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");
    rxBytes = 0;
    return Succeed();
}

FtStatus LibftdiDriver::SendVendorRequest(FtHandle handle, std::uint8_t request,
                                          std::uint16_t value) {
    const OpenDevice* device = Find(handle);
    if (device == nullptr)
        return Fail(ft::InvalidHandle, "no device open under this handle");
    // A vendor request to the device needs no claimed interface, so the
    // kernel's serial driver stays bound and the tty stays open.
    const int sent =
        libusb_control_transfer(device->usb, FTDI_DEVICE_OUT_REQTYPE, request, value,
                                FirstInterfaceIndex, nullptr, 0, ControlTimeoutMilliseconds);
    if (sent < 0)
        return FailUsb(sent, "sending a request to USB device " + device->busPath);
    return Succeed();
}

FtStatus LibftdiDriver::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return SendVendorRequest(handle, SIO_SET_LATENCY_TIMER_REQUEST, milliseconds);
}

FtStatus LibftdiDriver::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    return SendVendorRequest(handle, SIO_SET_BITMODE_REQUEST,
                             static_cast<std::uint16_t>(mode << 8 | mask));
}

FtStatus LibftdiDriver::Close(FtHandle handle) {
    const auto found = open_.find(handle);
    if (found == open_.end())
        return Fail(ft::InvalidHandle, "no device open under this handle");
    libusb_close(found->second.usb);
    open_.erase(found);
    return Succeed();
}

} // namespace adapter
