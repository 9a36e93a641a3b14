// A stand-in for the chip maker's driver library: the same eight functions
// over devices that a script file describes, recording every call.
//
// QUALVEN_STANDIN_SCRIPT names the script, read again at every call so that
// a test may change it between calls. One statement a line; blank lines and
// lines starting with '#' are ignored:
//
//   device <COM port number> <description, to the end of the line>
//   serial <USB serial number of the device above, to the end of the line>
//   eeprom <the EEPROM image of the device above, two hex digits a byte>
//   fail <function name> <status> [<device index>]
//
// Devices are listed in script order, from index 0. A failure without a
// device index hits every call of the function; with one, only the calls
// concerning that device. A device without an eeprom statement holds the
// image of a box well programmed with its description and serial number.
// QUALVEN_STANDIN_CALLS names a file to which each
// call is appended as one line, for example
//
//   FT_ListDevices &count null 0x80000000 -> 0
//   FT_ListDevices 2 &buffer 0x40000002 -> 0
//   FT_OpenEx "Interface USB -> Compteur" 0x2 -> 0
//   FT_OpenEx "A5XK3RJT" 0x1 -> 0
//   FT_SetBitMode #0 0x11 0x20 -> 0
//   FT_ReadEE #0 0x3f -> 0
//
// where #0 is the device whose handle was passed (#? for an unknown handle).

#include "adapter/chip_configuration.h"
#include "adapter/vendor_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#include <cstdlib>
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using adapter::vendor::Handle;
using adapter::vendor::Status;

namespace {

constexpr Status Ok = 0;
constexpr Status InvalidHandle = 1;
constexpr Status DeviceNotFound = 2;
constexpr Status InvalidParameter = 6;
constexpr Status InvalidArgs = 16;

struct Device {
    std::int32_t comPort = -1;
    std::string description;
    std::string serialNumber;
    std::vector<std::uint8_t> eeprom;
};

std::vector<std::uint8_t> HexBytes(std::istream& words) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    words >> digits;
    for (std::size_t at = 0; at + 1 < digits.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(at, 2), nullptr, 16)));
    return bytes;
}

struct Failure {
    std::string function;
    Status status = Ok;
    int device = -1;
};

struct Script {
    std::vector<Device> devices;
    std::vector<Failure> failures;

    Status FailureOf(const std::string& function, int device) const {
        for (const Failure& failure : failures)
            if (failure.function == function && (failure.device < 0 || failure.device == device))
                return failure.status;
        return Ok;
    }
};

// Read from the process environment, which the test changes at run time.
std::string Setting(const char* name) {
#if defined(_WIN32)
    char value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
#else
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
#endif
}

Script ReadScript() {
    Script script;
    std::ifstream file(Setting("QUALVEN_STANDIN_SCRIPT"), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "device") {
            Device device;
            words >> device.comPort;
            std::string rest;
            std::getline(words, rest);
            device.description = rest.empty() ? rest : rest.substr(1);
            script.devices.push_back(device);
        } else if (keyword == "serial" && !script.devices.empty()) {
            std::string rest;
            std::getline(words, rest);
            script.devices.back().serialNumber = rest.empty() ? rest : rest.substr(1);
        } else if (keyword == "eeprom" && !script.devices.empty()) {
            script.devices.back().eeprom = HexBytes(words);
        } else if (keyword == "fail") {
            Failure failure;
            words >> failure.function >> failure.status;
            if (!(words >> failure.device))
                failure.device = -1;
            script.failures.push_back(failure);
        }
    }
    return script;
}

// Open handles and the device index each stands for. Handles are small
// numbers, never null.
std::map<Handle, int>& OpenHandles() {
    static std::map<Handle, int> handles;
    return handles;
}

int DeviceOf(Handle handle) {
    const auto found = OpenHandles().find(handle);
    return found == OpenHandles().end() ? -1 : found->second;
}

std::string Hex(std::uint32_t value, int digits = 1) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
    return text;
}

std::string Address(const void* pointer) {
    return pointer != nullptr ? "&" : "null";
}

std::string DeviceName(int device) {
    // Appending, not "#" + std::to_string(...): GCC 12 warns wrongly on the
    // latter in release builds (-Wrestrict).
    std::string name = "#";
    name += device < 0 ? std::string("?") : std::to_string(device);
    return name;
}

Status Record(const std::string& call, Status status) {
    const std::string file = Setting("QUALVEN_STANDIN_CALLS");
    if (!file.empty()) {
        std::ofstream calls(file, std::ios::binary | std::ios::app);
        calls << call << " -> " << status << '\n';
    }
    return status;
}

// The calls on an open device share their checks: an unknown handle, then a
// scripted failure.
Status OnDevice(const char* function, Handle handle, const std::string& arguments, int& device) {
    device = DeviceOf(handle);
    std::string call = std::string(function) + ' ' + DeviceName(device) + arguments;
    if (device < 0)
        return Record(call, InvalidHandle);
    return Record(call, ReadScript().FailureOf(function, device));
}

} // namespace

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_ListDevices(void* first, void* second,
                                                         std::uint32_t flags) {
    const Script script = ReadScript();
    if (flags == adapter::vendor::ListNumberOnly) {
        const std::string call =
            "FT_ListDevices " + Address(first) + ' ' + Address(second) + ' ' + Hex(flags, 8);
        if (first == nullptr)
            return Record(call, InvalidParameter);
        if (const Status failure = script.FailureOf("FT_ListDevices", -1); failure != Ok)
            return Record(call, failure);
        const auto count = static_cast<std::uint32_t>(script.devices.size());
        std::memcpy(first, &count, sizeof count);
        return Record(call, Ok);
    }

    const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(first));
    const std::string call =
        "FT_ListDevices " + std::to_string(index) + ' ' + Address(second) + ' ' + Hex(flags, 8);
    const bool bySerialNumber =
        flags == (adapter::vendor::ListByIndex | adapter::vendor::BySerialNumber);
    if (flags != (adapter::vendor::ListByIndex | adapter::vendor::ByDescription) && !bySerialNumber)
        return Record(call, InvalidArgs);
    if (second == nullptr)
        return Record(call, InvalidParameter);
    if (index >= script.devices.size())
        return Record(call, DeviceNotFound);
    if (const Status failure = script.FailureOf("FT_ListDevices", static_cast<int>(index));
        failure != Ok)
        return Record(call, failure);
    // A text of the buffer's full size fills it without a NUL.
    const std::string& description =
        bySerialNumber ? script.devices[index].serialNumber : script.devices[index].description;
    const std::size_t length = std::min(description.size(), adapter::vendor::DescriptionBufferSize);
    std::memcpy(second, description.data(), length);
    if (length < adapter::vendor::DescriptionBufferSize)
        static_cast<char*>(second)[length] = '\0';
    return Record(call, Ok);
}

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_OpenEx(const void* description, std::uint32_t flags,
                                                    Handle* handle) {
    const std::string text = description != nullptr ? static_cast<const char*>(description) : "";
    const std::string call = "FT_OpenEx \"" + text + "\" " + Hex(flags);
    if (description == nullptr || handle == nullptr)
        return Record(call, InvalidParameter);
    if (flags != adapter::vendor::ByDescription && flags != adapter::vendor::BySerialNumber)
        return Record(call, InvalidArgs);
    const Script script = ReadScript();
    const auto device =
        std::find_if(script.devices.begin(), script.devices.end(), [&](const Device& candidate) {
            return (flags == adapter::vendor::ByDescription ? candidate.description
                                                            : candidate.serialNumber) == text;
        });
    if (device == script.devices.end())
        return Record(call, DeviceNotFound);
    const int index = static_cast<int>(device - script.devices.begin());
    if (const Status failure = script.FailureOf("FT_OpenEx", index); failure != Ok)
        return Record(call, failure);
    static std::uintptr_t lastHandle = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    *handle = reinterpret_cast<Handle>(++lastHandle);
    OpenHandles()[*handle] = index;
    return Record(call, Ok);
}

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_GetComPortNumber(Handle handle,
                                                              std::int32_t* comPortNumber) {
    int device = -1;
    const Status status = OnDevice("FT_GetComPortNumber", handle, "", device);
    if (status == Ok) {
        const Script script = ReadScript();
        const auto index = static_cast<std::size_t>(device);
        *comPortNumber = index < script.devices.size() ? script.devices[index].comPort : -1;
    }
    return status;
}

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_GetQueueStatus(Handle handle, std::uint32_t* rxBytes) {
    int device = -1;
    const Status status = OnDevice("FT_GetQueueStatus", handle, "", device);
    if (status == Ok)
        *rxBytes = 0;
    return status;
}

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_SetLatencyTimer(Handle handle,
                                                             std::uint8_t milliseconds) {
    int device = -1;
    return OnDevice("FT_SetLatencyTimer", handle, ' ' + std::to_string(milliseconds), device);
}

#if !defined(STANDIN_WITHOUT_SET_BIT_MODE)
STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_SetBitMode(Handle handle, std::uint8_t mask,
                                                        std::uint8_t mode) {
    int device = -1;
    return OnDevice("FT_SetBitMode", handle, ' ' + Hex(mask, 2) + ' ' + Hex(mode, 2), device);
}
#endif

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_Close(Handle handle) {
    int device = -1;
    const Status status = OnDevice("FT_Close", handle, "", device);
    if (status == Ok)
        OpenHandles().erase(handle);
    return status;
}

STANDIN_EXPORT Status QUALVEN_VENDOR_CALL FT_ReadEE(Handle handle, std::uint32_t wordOffset,
                                                    std::uint16_t* value) {
    const int device = DeviceOf(handle);
    const std::string call = "FT_ReadEE " + DeviceName(device) + ' ' + Hex(wordOffset, 2);
    if (device < 0)
        return Record(call, InvalidHandle);
    const Script script = ReadScript();
    if (const Status failure = script.FailureOf("FT_ReadEE", device); failure != Ok)
        return Record(call, failure);
    const auto index = static_cast<std::size_t>(device);
    if (value == nullptr || index >= script.devices.size())
        return Record(call, InvalidParameter);
    const Device& scripted = script.devices[index];
    const std::vector<std::uint8_t> image =
        scripted.eeprom.empty()
            ? adapter::BoxEepromImage(scripted.description, scripted.serialNumber)
            : scripted.eeprom;
    if (2 * std::size_t{wordOffset} + 1 >= image.size())
        return Record(call, InvalidParameter);
    const std::size_t low = 2 * std::size_t{wordOffset};
    *value = static_cast<std::uint16_t>(image[low] | image[low + 1] << 8);
    return Record(call, Ok);
}
