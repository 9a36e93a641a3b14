#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace adapter {

// Result of every call into the USB-serial chip's driver: 0 is success, any
// other value a failure. Values 1 to 17 have the meanings below; a backend may
// return others, which the layer above reports with an empty text.
using FtStatus = std::uint32_t;

namespace ft {
inline constexpr FtStatus Ok = 0;
inline constexpr FtStatus InvalidHandle = 1;
inline constexpr FtStatus DeviceNotFound = 2;
inline constexpr FtStatus DeviceNotOpened = 3;
inline constexpr FtStatus IoError = 4;
inline constexpr FtStatus InsufficientResources = 5;
inline constexpr FtStatus InvalidParameter = 6;
inline constexpr FtStatus InvalidBaudRate = 7;
inline constexpr FtStatus DeviceNotOpenedForErase = 8;
inline constexpr FtStatus DeviceNotOpenedForWrite = 9;
inline constexpr FtStatus FailedToWriteDevice = 10;
inline constexpr FtStatus EepromReadFailed = 11;
inline constexpr FtStatus EepromWriteFailed = 12;
inline constexpr FtStatus EepromEraseFailed = 13;
inline constexpr FtStatus EepromNotPresent = 14;
inline constexpr FtStatus EepromNotProgrammed = 15;
inline constexpr FtStatus InvalidArgs = 16;
inline constexpr FtStatus OtherError = 17;
} // namespace ft

// Opaque handle of an opened device; 0 means none.
using FtHandle = std::uintptr_t;

// The seam between the program and the chip's driver: exactly the calls the
// program makes, nothing more. One backend talks to real USB devices, another
// simulates them. Calls block until the driver answers; all run on one thread.
class FtDriver {
public:
    FtDriver() = default;
    FtDriver(const FtDriver&) = delete;
    FtDriver& operator=(const FtDriver&) = delete;
    virtual ~FtDriver() = default;

    // Number of attached devices.
    virtual FtStatus DeviceCount(std::int32_t& count) = 0;
    // USB description of the device at a 0-based index, in buffer: at most
    // bufferSize bytes, NUL-terminated when shorter.
    virtual FtStatus DescriptionByIndex(std::int32_t index, char* buffer,
                                        std::size_t bufferSize) = 0;
    // Opens an attached device whose description equals the NUL-terminated
    // text; handle is written only on success.
    virtual FtStatus OpenByDescription(const char* description, FtHandle& handle) = 0;
    // USB serial number of the device at a 0-based index; empty when the
    // device has none. Several boxes of one model share their description:
    // the serial number tells them apart.
    virtual FtStatus SerialNumberByIndex(std::int32_t index, std::string& serialNumber) = 0;
    // Opens the attached device whose USB serial number equals the
    // NUL-terminated text; handle is written only on success.
    virtual FtStatus OpenBySerialNumber(const char* serialNumber, FtHandle& handle) = 0;
    // Name of the serial port that the operating system made for the device,
    // as the platform names it ("COM7" on Windows, "ttyUSB0" or "pts/3" on
    // Linux): a name that the serial line opens as it stands.
    virtual FtStatus ComPortName(FtHandle handle, std::string& portName) = 0;
    // Bytes waiting in the device's receive queue.
    virtual FtStatus QueueStatus(FtHandle handle, std::uint32_t& rxBytes) = 0;
    virtual FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) = 0;
    virtual FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) = 0;
    // The whole image of the chip's configuration EEPROM, word by word, low
    // byte first; read only, so that the chip stays as it was programmed.
    // The serial port stays usable meanwhile.
    virtual FtStatus ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) = 0;
    virtual FtStatus Close(FtHandle handle) = 0;

    // What the operator can do about the last call's failure, one line
    // ("a permission is missing: install ..."); empty when there is nothing
    // to add to the status.
    virtual std::string FailureAdvice() const { return {}; }
};

} // namespace adapter
