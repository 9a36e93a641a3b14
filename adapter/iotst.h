#pragma once

#include "D2XXUnit.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace adapter {

inline constexpr std::size_t AdapterListSlots = 20;
using AdapterDescriptionList = std::array<std::string, AdapterListSlots>;

// Box-level operations built on the driver wrappers: find a device by its
// description and open it, list the attached devices, close again, and drive
// the box's CBUS lines to route a meter to the serial line.
class iotst {
public:
    explicit iotst(D2XXUnit& unit);

    // Binds every later open to the device of that USB serial number: one
    // box among several of one model, which share their description. Empty
    // (the default) opens the first device of the description.
    void BindToSerialNumber(std::string serialNumber) { serialNumber_ = std::move(serialNumber); }
    const std::string& BoundSerialNumber() const { return serialNumber_; }

    bool OpenAdapterByDescription(std::string_view description);
    // Fills the first slots with the descriptions read with success; leaves
    // the other slots as they were.
    void ListAdapterDescriptions(AdapterDescriptionList& names);
    void CloseAdapterIfOpen();

    bool OpenAdapterForSwitching(std::string_view description);
    // directions and levels: low four bits used, bit 0 for CBUS0.
    bool SwitchMeterLines(std::uint8_t directions, std::uint8_t levels,
                          std::string_view description);
    // Routes meter 1 or 2 to the serial line, or none for 0: the lines of
    // the meter's number as output and high, the others as inputs.
    bool RouteMeter(int meter, std::string_view description);

    bool AdapterOpen = false;

private:
    D2XXUnit& unit_;
    std::string serialNumber_;
};

inline constexpr std::uint8_t MeterLatencyMilliseconds = 16;
inline constexpr std::uint8_t CbusBitBangMode = 0x20;

} // namespace adapter
