#pragma once

#include <string>
#include <string_view>

namespace adapter {

// What a detection of the box found.
struct BoxDetection {
    // A recognised USB description was found among the attached devices.
    bool recognised = false;
    // The description by which the box was opened: the one recognised, else
    // that of an earlier detection, else empty.
    std::string description;
    // The box's serial port as the driver names it; set only when
    // failureText is empty.
    std::string portName;
    // Empty when the box was opened and its port found; otherwise
    // NoInterfaceFoundText or NoComPortText.
    std::string_view failureText;
};

// One interface box, as the box check sees it: found among the attached
// devices, switched from meter to meter, and named by its serial number. Each
// instance stands for one box, so that several can be checked side by side.
class MeterBox {
public:
    virtual ~MeterBox() = default;

    // Finds the box and its serial port; failures of the listing are
    // reported through the adapter's error boxes.
    virtual BoxDetection Detect() = 0;
    // Routes meter 1 or 2 to the serial line, or none for 0. False when the
    // switch failed; the failure has been reported through the adapter's
    // error boxes.
    virtual bool RouteMeter(int meter) = 0;
    // The USB serial number of the box found by the last detection; empty
    // when it is not known.
    virtual std::string SerialNumber() = 0;
};

} // namespace adapter
