/*
 * Finds the attached box chips through libudev, without opening the devices themselves.
 * ListAttachedChips enumerates the vendor's USB devices, keeps those with a known product id and
 * fills one record for each, with PortNameOf looking up the serial port below it. ParseBusPath
 * turns the sysfs name into the numbers by which the list is sorted. A device that vanishes
 * meanwhile or has an unusable name or product id is skipped, while a failure of the enumeration
 * itself gives an empty list.
 */
#include "usb_chips.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <libudev.h>
#include <memory>
#include <tuple>

namespace adapter {

namespace {

// One overload for each udev type lets a single deleter serve all three aliases, so every early
// return or continue releases its reference.
struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using Udev = std::unique_ptr<udev, UdevDeleter>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter>;

std::string Attribute(udev_device* device, const char* name) {
    // The value belongs to the device object, so it is copied out; a missing attribute becomes an
    // empty string.
    const char* value = udev_device_get_sysattr_value(device, name);
    return value == nullptr ? std::string() : std::string(value);
}

// Accepts only a number that fills the whole text: "12" passes, while "12a", " 12" and "" fail.
// value may have changed even on failure, as "12a" leaves 12 in it.
bool ParseNumber(const std::string& text, int base, unsigned long& value) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc() && last == end && !text.empty();
}

// The ttyUSB port device below the first interface of the USB device.
std::string PortNameOf(udev* context, udev_device* usbDevice) {
    const UdevEnumerate ports(udev_enumerate_new(context));
    if (!ports)
        return {};
    udev_enumerate_add_match_parent(ports.get(), usbDevice);
    udev_enumerate_add_match_subsystem(ports.get(), "usb-serial");
    if (udev_enumerate_scan_devices(ports.get()) < 0)
        return {};
    std::string first;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(ports.get())) {
        const UdevDevice port(
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (!port)
            continue;
        // The parent is borrowed from port and lives as long as it does, so it must not be
        // released here.
        udev_device* usbInterface = udev_device_get_parent(port.get());
        if (usbInterface == nullptr || Attribute(usbInterface, "bInterfaceNumber") != "00")
            continue;
        const std::string name = udev_device_get_sysname(port.get());
        // The enumeration's order does not matter: the smallest name wins. Names compare as text,
        // so "ttyUSB10" comes before "ttyUSB2".
        if (first.empty() || name < first)
            first = name;
    }
    return first;
}

} // namespace

bool ParseBusPath(const std::string& busPath, std::uint8_t& bus, std::vector<std::uint8_t>& ports) {
    const std::size_t dash = busPath.find('-');
    if (dash == std::string::npos || busPath.find(':') != std::string::npos)
        return false;
    unsigned long number = 0;
    if (!ParseNumber(busPath.substr(0, dash), 10, number) || number > 255)
        return false;
    std::vector<std::uint8_t> path;
    std::size_t start = dash + 1;
    while (true) {
        // For "1-1.2" the first round reads "1" up to the dot and the second reads "2". With no
        // dot left, dot - start is still a huge count, which substr cuts to the end of the text.
        const std::size_t dot = busPath.find('.', start);
        unsigned long port = 0;
        if (!ParseNumber(busPath.substr(start, dot - start), 10, port) || port > 255)
            return false;
        path.push_back(static_cast<std::uint8_t>(port));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // Written only after the whole name is accepted, so a refused name leaves the caller's values
    // unchanged.
    bus = static_cast<std::uint8_t>(number);
    ports = std::move(path);
    return true;
}

std::vector<AttachedChip> ListAttachedChips() {
    std::vector<AttachedChip> chips;
    const Udev context(udev_new());
    if (!context)
        return chips;
    const UdevEnumerate devices(udev_enumerate_new(context.get()));
    if (!devices)
        return chips;
    char vendor[8] = {};
    // sysfs gives the id as four lower-case hex digits without a prefix, so 0x0403 must be matched
    // as "0403".
    std::snprintf(vendor, sizeof vendor, "%04x", FtdiVendorId);
    udev_enumerate_add_match_subsystem(devices.get(), "usb");
    // Interfaces belong to the "usb" subsystem too; this match leaves only whole devices.
    udev_enumerate_add_match_property(devices.get(), "DEVTYPE", "usb_device");
    udev_enumerate_add_match_sysattr(devices.get(), "idVendor", vendor);
    if (udev_enumerate_scan_devices(devices.get()) < 0)
        return chips;

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(devices.get())) {
        const UdevDevice device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device)
            continue;
        AttachedChip chip;
        unsigned long productId = 0;
        if (!ParseNumber(Attribute(device.get(), "idProduct"), 16, productId) ||
            std::find(BoxChipProductIds.begin(), BoxChipProductIds.end(), productId) ==
                BoxChipProductIds.end())
            continue;
        chip.productId = static_cast<std::uint16_t>(productId);
        chip.busPath = udev_device_get_sysname(device.get());
        if (!ParseBusPath(chip.busPath, chip.busNumber, chip.ports))
            continue;
        unsigned long address = 0;
        // An unreadable address does not drop the chip; deviceAddress just stays 0.
        if (ParseNumber(Attribute(device.get(), "devnum"), 10, address) && address <= 255)
            chip.deviceAddress = static_cast<std::uint8_t>(address);
        chip.product = Attribute(device.get(), "product");
        chip.serial = Attribute(device.get(), "serial");
        if (const char* node = udev_device_get_devnode(device.get()); node != nullptr)
            chip.deviceNode = node;
        chip.portName = PortNameOf(context.get(), device.get());
        chips.push_back(std::move(chip));
    }
    // Ports compare as numbers, one level at a time: 1-2 comes before 1-10, which sorting by name
    // would reverse, and 1-1 comes before 1-1.2.
    std::sort(chips.begin(), chips.end(), [](const AttachedChip& a, const AttachedChip& b) {
        return std::tie(a.busNumber, a.ports) < std::tie(b.busNumber, b.ports);
    });
    return chips;
}

} // namespace adapter
