#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adapter {

// The USB serial number of the device behind a serial port, as the port is
// named by the chip driver ("ttyUSB0"): the "serial" attribute of the USB
// device that the kernel lists under systemRoot (normally "/sys"). Empty when
// the port has no USB device or the device no serial number, and on systems
// without that tree.
std::string UsbSerialNumber(std::string_view portName,
                            const std::filesystem::path& systemRoot = "/sys");

} // namespace adapter
