#include "interface_detection.h"

#include <algorithm>

namespace adapter {

namespace {

bool IsRecognised(const std::string& description) {
    return std::find(RecognisedInterfaceDescriptions.begin(), RecognisedInterfaceDescriptions.end(),
                     description) != RecognisedInterfaceDescriptions.end();
}

} // namespace

DetectionOutcome DetectInterface(D2XXUnit& unit, iotst& box, AdapterDescriptionList& names,
                                 std::string& interfaceDescription) {
    DetectionOutcome outcome;

    names.fill(std::string());
    box.ListAdapterDescriptions(names);

    // The listed descriptions stand without gaps, so the first empty slot
    // ends the list; a device whose description is empty ends it too.
    for (const std::string& name : names) {
        if (IsRecognised(name)) {
            interfaceDescription = name;
            outcome.interfaceDetected = true;
            break;
        }
        outcome.interfaceDetected = false;
        if (name.empty())
            break;
    }

    // Detection's own calls report through the window's labels, never
    // through the adapter error box.
    FtDriver& driver = unit.Driver();
    if (driver.OpenByDescription(interfaceDescription.c_str(), unit.AdapterHandle) != ft::Ok) {
        outcome.failureText = NoInterfaceFoundText;
        return outcome;
    }
    std::string portName;
    // An empty name would leave the serial line without a port to open.
    if (driver.ComPortName(unit.AdapterHandle, portName) == ft::Ok && !portName.empty())
        outcome.portName = std::move(portName);
    else
        outcome.failureText = NoComPortText;
    driver.Close(unit.AdapterHandle);
    return outcome;
}

} // namespace adapter
