#include "vendor_driver.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace adapter {

namespace {

std::string AttributeOf(const std::filesystem::path& device, const char* name) {
    std::ifstream file(device / name, std::ios::binary);
    std::string value;
    std::getline(file, value);
    return value;
}

// The kernel's serial driver puts the port below the device's first
// interface: <device>/<device>:1.0/ttyUSB<n>.
std::string TtyOf(const std::filesystem::path& device) {
    const std::filesystem::path interfaceFolder = device / (device.filename().string() + ":1.0");
    std::error_code error;
    for (std::filesystem::directory_iterator entry(interfaceFolder, error), end;
         !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0)
            return name;
    }
    return {};
}

} // namespace

// The library's number names no Linux port; the device is found by its
// serial number or description instead. A device without a product string
// shows no product file, and so matches the empty description.
std::string VendorPortName(std::int32_t /*comPortNumber*/, const VendorDeviceKey& key,
                           const std::filesystem::path& usbDevicesFolder) {
    const bool bySerialNumber = !key.serialNumber.empty();
    std::vector<std::filesystem::path> devices;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(usbDevicesFolder, error), end;
         !error && entry != end; entry.increment(error))
        devices.push_back(entry->path());
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        if (bySerialNumber ? AttributeOf(device, "serial") != key.serialNumber
                           : AttributeOf(device, "product") != key.description)
            continue;
        if (std::string tty = TtyOf(device); !tty.empty())
            return tty;
    }
    return {};
}

} // namespace adapter
