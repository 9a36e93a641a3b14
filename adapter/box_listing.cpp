/*
 * Walks the driver's device indexes afresh on each call and briefly opens every recognised device
 * to learn its port; the search by port runs the same walk, so it opens the boxes too.
 */
#include "box_listing.h"

#include "D2XXUnit.h"
#include "interface_detection.h"

#include <algorithm>
#include <array>

namespace adapter {

std::vector<BoxIdentity> ListBoxes(FtDriver& driver) {
    std::vector<BoxIdentity> boxes;
    std::int32_t count = 0;
    if (driver.DeviceCount(count) != ft::Ok)
        return boxes;
    for (std::int32_t index = 0; index < count; ++index) {
        std::array<char, D2XXUnit::DescriptionBufferSize> text{};
        if (driver.DescriptionByIndex(index, text.data(), text.size()) != ft::Ok)
            continue;
        BoxIdentity box;
        // The search stops at the end of the array when a description fills all 64 bytes and has
        // no NUL.
        box.description.assign(text.data(), std::find(text.begin(), text.end(), '\0'));
        if (!IsRecognisedInterface(box.description) ||
            driver.SerialNumberByIndex(index, box.serialNumber) != ft::Ok)
            continue;
        FtHandle handle = 0;
        const FtStatus opened = box.serialNumber.empty()
                                    ? driver.OpenByDescription(box.description.c_str(), handle)
                                    : driver.OpenBySerialNumber(box.serialNumber.c_str(), handle);
        if (opened == ft::Ok) {
            if (driver.ComPortName(handle, box.portName) != ft::Ok)
                box.portName.clear();
            driver.Close(handle);
        }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

std::string SerialNumberOfPort(FtDriver& driver, std::string_view portName) {
    // Without this test an empty name would match the first box whose port is unknown and return
    // its serial number.
    if (portName.empty())
        return {};
    for (const BoxIdentity& box : ListBoxes(driver)) {
        if (box.portName == portName)
            return box.serialNumber;
    }
    return {};
}

} // namespace adapter
