#pragma once

#include "D2XXUnit.h"
#include "detection_texts.h"
#include "iotst.h"

#include <array>
#include <string>
#include <string_view>

namespace adapter {

// USB descriptions by which the maker's interface boxes are recognised,
// compared exactly.
inline constexpr std::array<std::string_view, 3> RecognisedInterfaceDescriptions = {
    "Interface USB -> Compteur",
    "Interface XBEE -> Compteur",
    "Interface USB 1 TIC",
};

struct DetectionOutcome {
    // The scan ended on a recognised description.
    bool interfaceDetected = false;
    // Name of the box's serial port as the driver gives it; set only when
    // failureText is empty.
    std::string portName;
    // Empty when the box was opened and its port found; otherwise
    // NoInterfaceFoundText or NoComPortText.
    std::string_view failureText;
};

// Whether the program takes a device of that USB description for a box.
bool IsRecognisedInterface(std::string_view description);

// Finds the interface box among the attached devices: lists them into names
// through box (failures of the listing show their error boxes), scans the
// list up to its first empty slot for a recognised description, then opens
// the device of interfaceDescription directly through the unit's driver and
// handle, without error boxes, to ask for its serial port, and closes it.
//
// interfaceDescription is set when a recognised description is met and kept
// otherwise; the open is attempted with it even when it is empty.
//
// A box bound to a serial number (iotst::BindToSerialNumber) is detected
// alone: names holds its description only, and it is opened by its serial
// number; the other devices are not listed.
DetectionOutcome DetectInterface(D2XXUnit& unit, iotst& box, AdapterDescriptionList& names,
                                 std::string& interfaceDescription);

} // namespace adapter
