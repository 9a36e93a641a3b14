/*
 * Box operations here run on the shared D2XXUnit: a call such as the device count or a description
 * read leaves its result in the unit's fields, which are then read from there. A meter switch goes
 * from RouteMeter through SwitchMeterLines, which opens the box, sets its latency, writes the bit
 * mode and closes it again. AdapterOpen tells the closing step whether there is a device to close.
 */
#include "iotst.h"

namespace adapter {

iotst::iotst(D2XXUnit& unit)
    : unit_(unit) {}

bool iotst::OpenAdapterByDescription(std::string_view description) {
    // Cleared first, so that each early return below leaves the flag false.
    AdapterOpen = false;
    if (!serialNumber_.empty()) {
        // The serial number names one chip: no walk through the list.
        if (unit_.Open_USB_Device_By_Serial_Number(serialNumber_) != ft::Ok)
            return false;
        AdapterOpen = true;
        unit_.ReadAdapterQueueStatus();
        return true;
    }
    if (unit_.GetFTDeviceCount() != ft::Ok)
        return false;

    // The walk keeps the last description read with success and ends on a
    // match or at the last index; a failed read at the last index ends it
    // without a result.
    std::string found;
    const std::int32_t count = unit_.AdapterCount;
    for (std::int32_t index = 0; index < count; ++index) {
        const bool last = index == count - 1;
        if (unit_.GetFTDeviceDescription(index) != ft::Ok) {
            if (last)
                return false;
            continue;
        }
        found = unit_.AdapterDescription;
        if (found == description)
            break;
    }
    if (found != description)
        return false;

    if (unit_.Open_USB_Device_By_Device_Description(found) != ft::Ok)
        return false;
    AdapterOpen = true;
    unit_.ReadAdapterQueueStatus();
    return true;
}

void iotst::ListAdapterDescriptions(AdapterDescriptionList& names) {
    AdapterOpen = false;
    if (unit_.GetFTDeviceCount() != ft::Ok)
        return;
    // A failed read does not advance the slot: if index 1 of three devices fails, devices 0 and 2
    // land in slots 0 and 1.
    std::size_t slot = 0;
    for (std::int32_t index = 0; index < unit_.AdapterCount && slot < names.size(); ++index) {
        if (unit_.GetFTDeviceDescription(index) == ft::Ok)
            names[slot++] = unit_.AdapterDescription;
    }
}

void iotst::CloseAdapterIfOpen() {
    if (AdapterOpen)
        unit_.CloseAdapter();
    AdapterOpen = false;
}

bool iotst::OpenAdapterForSwitching(std::string_view description) {
    if (!OpenAdapterByDescription(description))
        return false;
    return unit_.SetAdapterLatency(MeterLatencyMilliseconds) == ft::Ok;
}

bool iotst::SwitchMeterLines(std::uint8_t directions, std::uint8_t levels,
                             std::string_view description) {
    bool switched = false;
    if (OpenAdapterForSwitching(description)) {
        // Directions go in the high four bits and levels in the low four: 0x2 for both gives 0x22.
        const auto value = static_cast<std::uint8_t>((directions & 0x0F) << 4 | (levels & 0x0F));
        switched = unit_.SetAdapterBitMode(value, CbusBitBangMode) == ft::Ok;
    }
    // Also reached when the open worked but the latency setting failed, which would otherwise
    // leave the device open.
    CloseAdapterIfOpen();
    return switched;
}

bool iotst::RouteMeter(int meter, std::string_view description) {
    const std::uint8_t lines = meter == 1 ? 0x1 : meter == 2 ? 0x2 : 0x0;
    return SwitchMeterLines(lines, lines, description);
}

} // namespace adapter
