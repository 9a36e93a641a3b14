#include "usb_serial_number.h"

#include <fstream>

namespace adapter {

std::string UsbSerialNumber(std::string_view portName, const std::filesystem::path& systemRoot) {
    // A pseudo-terminal ("pts/3") and other names with a folder in them have
    // no entry of their own under class/tty.
    if (portName.empty() || portName.find('/') != std::string_view::npos || portName == "." ||
        portName == "..")
        return {};
    // "device" links to the USB interface; its parent is the USB device. The
    // kernel resolves the link before "..", so the path must not be
    // normalised here.
    const std::filesystem::path attribute =
        systemRoot / "class" / "tty" / std::string(portName) / "device" / ".." / ".." / "serial";
    std::ifstream file(attribute);
    std::string serial;
    if (!file || !std::getline(file, serial))
        return {};
    while (!serial.empty() && (serial.back() == '\r' || serial.back() == ' '))
        serial.pop_back();
    return serial;
}

} // namespace adapter
