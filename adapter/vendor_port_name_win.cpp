#include "vendor_driver.h"

namespace adapter {

std::string VendorPortName(std::int32_t comPortNumber, const VendorDeviceKey& /*key*/,
                           const std::filesystem::path& /*usbDevicesFolder*/) {
    // A device whose virtual COM port is disabled answers a negative number:
    // "COM-1" would name no port.
    if (comPortNumber < 0)
        return {};
    return "COM" + std::to_string(comPortNumber);
}

} // namespace adapter
