#pragma once

#include "ft_driver.h"

namespace adapter {

// A driver that sees no attached device. It takes the place of a driver that
// could not be loaded, so that the program behaves as with no box plugged in.
class NoDeviceDriver final : public FtDriver {
public:
    FtStatus DeviceCount(std::int32_t& count) override {
        count = 0;
        return ft::Ok;
    }
    FtStatus DescriptionByIndex(std::int32_t, char*, std::size_t) override {
        return ft::DeviceNotFound;
    }
    FtStatus OpenByDescription(const char*, FtHandle&) override { return ft::DeviceNotFound; }
    FtStatus SerialNumberByIndex(std::int32_t, std::string&) override { return ft::DeviceNotFound; }
    FtStatus OpenBySerialNumber(const char*, FtHandle&) override { return ft::DeviceNotFound; }
    FtStatus ComPortName(FtHandle, std::string&) override { return ft::InvalidHandle; }
    FtStatus QueueStatus(FtHandle, std::uint32_t&) override { return ft::InvalidHandle; }
    FtStatus SetLatencyTimer(FtHandle, std::uint8_t) override { return ft::InvalidHandle; }
    FtStatus SetBitMode(FtHandle, std::uint8_t, std::uint8_t) override { return ft::InvalidHandle; }
    FtStatus ReadEeprom(FtHandle, std::vector<std::uint8_t>&) override { return ft::InvalidHandle; }
    FtStatus Close(FtHandle) override { return ft::InvalidHandle; }
};

} // namespace adapter
