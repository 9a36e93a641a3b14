#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace adapter {

inline constexpr std::uint16_t FtdiVendorId = 0x0403;

// The chips that the interface boxes are built on: FT232R (6001) and the
// FT-X series (6015), both with CBUS bit-bang. The program lists no other
// device, and the udev rule it ships grants access to exactly these.
inline constexpr std::array<std::uint16_t, 2> BoxChipProductIds = {0x6001, 0x6015};

// Installs that rule from the source tree (the installed package puts it in
// place itself), as the README gives it.
inline constexpr char UdevRuleInstallCommand[] =
    "sudo cp scripts/udev/60-qualven-box.rules /etc/udev/rules.d/ && "
    "sudo udevadm control --reload && sudo udevadm trigger";

// One attached chip as the kernel publishes it in sysfs, readable by every
// user without opening the device.
struct AttachedChip {
    // sysfs name of the USB device: "<bus>-<port>.<port>...".
    std::string busPath;
    std::uint16_t productId = 0;
    // USB product string; empty when the device has none.
    std::string product;
    // USB serial number string; empty when the device has none.
    std::string serial;
    // The tty that the kernel's serial driver made for the first interface
    // ("ttyUSB0"); empty when there is none.
    std::string portName;
    // usbfs node of the device ("/dev/bus/usb/001/002"), the one file that
    // switching the meter lines must open for writing.
    std::string deviceNode;
    std::uint8_t busNumber = 0;
    std::uint8_t deviceAddress = 0;
    // Port numbers from the root hub down, for a stable order.
    std::vector<std::uint8_t> ports;
};

// The attached box chips, ordered by bus and port path. Empty when sysfs
// cannot be read.
std::vector<AttachedChip> ListAttachedChips();

// Bus number and port path from a sysfs USB device name such as "1-1.2";
// false for a name of another form (a root hub "usb1", an interface
// "1-1:1.0").
bool ParseBusPath(const std::string& busPath, std::uint8_t& bus, std::vector<std::uint8_t>& ports);

} // namespace adapter
