/*
 * Emulates an FTDI chip for the current process through a umockdev testbed: a text record creates
 * the sysfs entries, and an ioctl handler plays the kernel's usbfs on the device node. Attach sets
 * up both; Plug and Unplug do and undo this later, with the matching uevents. A control URB is
 * answered as soon as it is submitted, then queued until a reap request hands it back. The handler
 * and the public accessors share the recorded requests, the EEPROM image and the counter, all
 * under mutex_.
 */
#include "emulated_ftdi_box.h"

#include "adapter/chip_configuration.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/usbdevice_fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

namespace adapter::testing {

namespace {

// These two paths must agree with the P:, N: and DEVNAME lines of SysfsRecord, since the ioctl
// handler and the uevents find the device by them.
constexpr const char* DeviceNode = "/dev/bus/usb/001/002";
constexpr const char* UsbDevicePath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// Device descriptor (18 bytes) of an FT232R, then its only configuration:
// one vendor-class interface with bulk endpoints 0x81 and 0x02.
constexpr const char* Descriptors = "120100020000000803040160000601020301"
                                    "09022000010100802d"
                                    "0904000002ffffff02"
                                    "07058102400000"
                                    "07050202400000";

// Builds the device description in umockdev's text format: P is the sysfs path, N the device node,
// E a udev property, A a text attribute and H a hexadecimal one. A blank line ends each device.
// The doubled backslashes pass a literal \n on to umockdev, which turns it into the newline that
// ends a sysfs attribute.
std::string SysfsRecord(const std::string& product, const std::string& ttyName,
                        std::uint16_t productId) {
    char productIdText[8] = {};
    // Sysfs shows the id as four hex digits without a prefix, so 0x0001 must read "0001".
    std::snprintf(productIdText, sizeof productIdText, "%04x", productId);
    std::string record = "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
                         "N: bus/usb/001/002\n"
                         "E: SUBSYSTEM=usb\n"
                         "E: DEVTYPE=usb_device\n"
                         "E: DEVNAME=/dev/bus/usb/001/002\n"
                         "E: BUSNUM=001\n"
                         "E: DEVNUM=002\n"
                         "A: busnum=1\\n\n"
                         "A: devnum=2\\n\n"
                         "A: bConfigurationValue=1\\n\n"
                         "A: speed=12\\n\n"
                         "A: idVendor=0403\\n\n"
                         "A: idProduct=" +
                         std::string(productIdText) +
                         "\\n\n"
                         "A: manufacturer=FTDI\\n\n"
                         "A: product=" +
                         product +
                         "\\n\n"
                         "A: serial=" +
                         std::string(EmulatedFtdiBox::SerialNumber) +
                         "\\n\n"
                         "H: descriptors=";
    record += Descriptors;
    record += "\n\n"
              "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0\n"
              "E: SUBSYSTEM=usb\n"
              "E: DEVTYPE=usb_interface\n"
              "A: bInterfaceNumber=00\n"
              "\n";
    if (!ttyName.empty()) {
        record += "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/" + ttyName + "\n" +
                  "E: SUBSYSTEM=usb-serial\n\n";
    }
    return record;
}

// Builds a USB string descriptor: total length, type 3, then UTF-16LE text. "FTDI" gives 10 bytes,
// 0x0A 0x03 0x46 0x00 and so on. The length is a single byte, so text may have at most 126
// characters, and the zero high byte limits them to Latin-1.
std::vector<std::uint8_t> Utf16Descriptor(const std::string& text) {
    std::vector<std::uint8_t> descriptor = {std::uint8_t(2 + 2 * text.size()), 0x03};
    for (const char c : text) {
        descriptor.push_back(std::uint8_t(c));
        descriptor.push_back(0);
    }
    return descriptor;
}

} // namespace

bool EmulatedFtdiBox::Available() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// eeprom_ is built from product_, not from the parameter, which has been moved from by then. This
// relies on product_ being declared before eeprom_.
EmulatedFtdiBox::EmulatedFtdiBox(std::string product, const std::string& ttyName,
                                 std::uint16_t productId, bool attached)
    : product_(std::move(product))
    , ttyName_(ttyName)
    , productId_(productId)
    , testbed_(umockdev_testbed_new())
    , eeprom_(BoxEepromImage(product_, SerialNumber)) {
    if (!attached)
        return;
    Attach();
}

void EmulatedFtdiBox::Attach() {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(
            testbed_, SysfsRecord(product_, ttyName_, productId_).c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("emulated USB device: " + message);
    }
    handler_ = umockdev_ioctl_base_new();
    // Connected before the handler is attached to the node, so that the first ioctl already
    // reaches Answer.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedFtdiBox::HandleIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, DeviceNode, handler_, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("emulated USB device node: " + message);
    }
    attached_ = true;
}

// Lists the parent before its child, the order in which Plug announces them; Unplug reverses it.
std::vector<std::string> EmulatedFtdiBox::SysPaths() const {
    std::vector<std::string> paths = {UsbDevicePath};
    if (!ttyName_.empty())
        paths.push_back(std::string(UsbDevicePath) + "/1-1:1.0/" + ttyName_);
    return paths;
}

void EmulatedFtdiBox::Plug() {
    if (attached_)
        return;
    Attach();
    // The sysfs entries and the node exist by now, so a listener that looks the device up on "add"
    // finds it.
    for (const std::string& path : SysPaths())
        umockdev_testbed_uevent(testbed_, path.c_str(), "add");
}

void EmulatedFtdiBox::Unplug() {
    if (!attached_)
        return;
    std::vector<std::string> paths = SysPaths();
    std::reverse(paths.begin(), paths.end());
    // The events go out while the sysfs entries still exist; these are removed last.
    for (const std::string& path : paths)
        umockdev_testbed_uevent(testbed_, path.c_str(), "remove");
    umockdev_testbed_detach_ioctl(testbed_, DeviceNode, nullptr);
    g_object_unref(handler_);
    // Cleared so that the destructor does not detach and release the handler a second time.
    handler_ = nullptr;
    umockdev_testbed_remove_device(testbed_, UsbDevicePath);
    attached_ = false;
}

EmulatedFtdiBox::~EmulatedFtdiBox() {
    if (handler_ != nullptr) {
        umockdev_testbed_detach_ioctl(testbed_, DeviceNode, nullptr);
        g_object_unref(handler_);
    }
    // URBs that were submitted but not reaped still hold the reference taken in Answer.
    for (void* urb : completedUrbs_)
        g_object_unref(urb);
    g_object_unref(testbed_);
}

void EmulatedFtdiBox::RefuseUsbWriteAccess() {
    // The testbed keeps its device nodes below a directory of its own, so the mode is changed
    // there and not on the real /dev.
    const std::string node = std::string(umockdev_testbed_get_root_dir(testbed_)) + DeviceNode;
    if (chmod(node.c_str(), 0444) != 0)
        throw std::runtime_error("emulated USB device node " + node + ": " + std::strerror(errno));
}

// Returns a copy made under the lock, so the caller can examine it while the worker thread records
// more.
std::vector<VendorRequest> EmulatedFtdiBox::VendorRequests() const {
    const std::lock_guard lock(mutex_);
    return vendorRequests_;
}

std::vector<std::uint16_t> EmulatedFtdiBox::EepromReads() const {
    const std::lock_guard lock(mutex_);
    return eepromReads_;
}

// The image must not be empty and must have an even size: Answer takes offsets modulo its size and
// reads two bytes at each.
void EmulatedFtdiBox::SetEeprom(std::vector<std::uint8_t> image) {
    const std::lock_guard lock(mutex_);
    eeprom_ = std::move(image);
}

// Stays in force for the life of the object, across Unplug and Plug.
void EmulatedFtdiBox::RefuseEepromReads() {
    const std::lock_guard lock(mutex_);
    eepromRefused_ = true;
}

int EmulatedFtdiBox::InterfaceTakeovers() const {
    const std::lock_guard lock(mutex_);
    return takeovers_;
}

// Signal callback; self is the pointer given to g_signal_connect. TRUE tells umockdev that the
// request has been dealt with.
int EmulatedFtdiBox::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<EmulatedFtdiBox*>(self)->Answer(client) ? TRUE : FALSE;
}

// Indexes 1 to 3 are those the device descriptor names for manufacturer, product and serial
// number. An empty result makes Answer stall the request.
std::vector<std::uint8_t> EmulatedFtdiBox::StringDescriptor(std::uint8_t index) const {
    switch (index) {
    case 0:
        return {0x04, 0x03, 0x09, 0x04}; // US English
    case 1:
        return Utf16Descriptor("FTDI");
    case 2:
        return Utf16Descriptor(product_);
    case 3:
        return Utf16Descriptor(EmulatedFtdiBox::SerialNumber);
    default:
        return {};
    }
}

bool EmulatedFtdiBox::Answer(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const std::lock_guard lock(mutex_);

    switch (request) {
    case USBDEVFS_SUBMITURB: {
        // The ioctl argument is a pointer into the client's memory. Each resolve fetches what lies
        // behind one pointer: first the URB, then the buffer it refers to.
        UMockdevIoctlData* urbData =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        // A control transfer's buffer starts with the 8-byte setup packet, so a shorter one cannot
        // be decoded. A URB refused here is not queued for reaping.
        if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < 8) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            urbData, offsetof(usbdevfs_urb, buffer), std::size_t(urb->buffer_length), nullptr);
        std::uint8_t* setup = buffer->data;
        const std::uint8_t requestType = setup[0];
        const std::uint8_t code = setup[1];
        // Setup fields are little-endian: bytes 0x02 0x03 give 0x0302, which asks for string
        // descriptor 2.
        const auto value = std::uint16_t(setup[2] | setup[3] << 8);
        const auto index = std::uint16_t(setup[4] | setup[5] << 8);
        const auto length = std::uint16_t(setup[6] | setup[7] << 8);

        urb->status = 0;
        urb->actual_length = 0;
        if (requestType == 0x40) {
            vendorRequests_.push_back({code, value, index});
        } else if (requestType == 0xC0 && code == 0x90) {
            eepromReads_.push_back(index);
            // Turns a word address into a byte offset that wraps at the image's end: with 128
            // bytes, word 65 gives 130 % 128 = 2, the same as word 1.
            const std::size_t at = 2 * std::size_t{index} % eeprom_.size();
            // The address has been recorded already, so refused reads are counted too. The buffer
            // needs 10 bytes: 8 of setup and 2 of data.
            if (eepromRefused_ || length < 2 || urb->buffer_length < 10) {
                urb->status = -EPIPE;
            } else {
                setup[8] = eeprom_[at];
                setup[9] = eeprom_[at + 1];
                urb->actual_length = 2;
            }
        } else if (requestType == 0x80 && code == 0x06 && (value >> 8) == 0x03) {
            const std::vector<std::uint8_t> answer = StringDescriptor(std::uint8_t(value & 0xFF));
            if (answer.empty()) {
                urb->status = -EPIPE;
            } else {
                // Sends no more than the host asked for or its buffer can hold after the setup
                // packet: the 10 bytes of "FTDI" are cut to 4 when wLength is 4.
                const std::size_t size = std::min<std::size_t>(
                    {answer.size(), length, std::size_t(urb->buffer_length - 8)});
                std::copy_n(answer.begin(), size, setup + 8);
                urb->actual_length = int(size);
            }
        } else {
            urb->status = -EPIPE;
        }
        // The extra reference keeps the URB alive until it is reaped.
        completedUrbs_.push_back(g_object_ref(urbData));
        // Submission succeeds even when the transfer stalled; the client learns of the stall from
        // the URB's status after reaping it.
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // The blocking request gets EAGAIN as well, instead of waiting.
        if (completedUrbs_.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        // URBs come back in the order of submission.
        auto* urbData = static_cast<UMockdevIoctlData*>(completedUrbs_.front());
        completedUrbs_.erase(completedUrbs_.begin());
        // The argument points to the caller's URB pointer, which receives
        // the reaped URB.
        UMockdevIoctlData* urbPointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(urbPointer, 0, urbData);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(urbPointer);
        // Drops the reference taken when the URB was submitted.
        g_object_unref(urbData);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_IOCTL:
        // One counter serves all four requests: a claim followed by a release counts as two.
        ++takeovers_;
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

} // namespace adapter::testing
