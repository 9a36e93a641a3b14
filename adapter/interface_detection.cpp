#include "interface_detection.h"

#include <algorithm>
#include <array>

namespace adapter {

namespace {

bool IsRecognised(const std::string& description) {
    return IsRecognisedInterface(description);
}

// The bound box's description, read silently; empty when it is not attached.
std::string BoundDescription(FtDriver& driver, const std::string& serialNumber) {
    std::int32_t count = 0;
    if (driver.DeviceCount(count) != ft::Ok)
        return {};
    for (std::int32_t index = 0; index < count; ++index) {
        std::string serial;
        if (driver.SerialNumberByIndex(index, serial) != ft::Ok || serial != serialNumber)
            continue;
        std::array<char, D2XXUnit::DescriptionBufferSize> text{};
        if (driver.DescriptionByIndex(index, text.data(), text.size()) != ft::Ok)
            return {};
        return std::string(text.data(), std::find(text.begin(), text.end(), '\0'));
    }
    return {};
}

// Opens the detected box with open, takes its port name and closes it again.
template <typename Open>
DetectionOutcome WithPortName(DetectionOutcome outcome, D2XXUnit& unit, const Open& open) {
    if (open() != ft::Ok) {
        outcome.failureText = NoInterfaceFoundText;
        return outcome;
    }
    FtDriver& driver = unit.Driver();
    std::string portName;
    // An empty name would leave the serial line without a port to open.
    if (driver.ComPortName(unit.AdapterHandle, portName) == ft::Ok && !portName.empty())
        outcome.portName = std::move(portName);
    else
        outcome.failureText = NoComPortText;
    driver.Close(unit.AdapterHandle);
    return outcome;
}

DetectionOutcome DetectBoundInterface(D2XXUnit& unit, const std::string& serialNumber,
                                      AdapterDescriptionList& names,
                                      std::string& interfaceDescription) {
    DetectionOutcome outcome;
    names.fill(std::string());
    FtDriver& driver = unit.Driver();
    names[0] = BoundDescription(driver, serialNumber);
    if (IsRecognised(names[0])) {
        interfaceDescription = names[0];
        outcome.interfaceDetected = true;
    }
    if (!outcome.interfaceDetected) {
        outcome.failureText = NoInterfaceFoundText;
        return outcome;
    }
    return WithPortName(std::move(outcome), unit, [&] {
        return driver.OpenBySerialNumber(serialNumber.c_str(), unit.AdapterHandle);
    });
}

} // namespace

bool IsRecognisedInterface(std::string_view description) {
    return std::find(RecognisedInterfaceDescriptions.begin(), RecognisedInterfaceDescriptions.end(),
                     description) != RecognisedInterfaceDescriptions.end();
}

DetectionOutcome DetectInterface(D2XXUnit& unit, iotst& box, AdapterDescriptionList& names,
                                 std::string& interfaceDescription) {
    if (!box.BoundSerialNumber().empty())
        return DetectBoundInterface(unit, box.BoundSerialNumber(), names, interfaceDescription);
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
    return WithPortName(std::move(outcome), unit, [&] {
        return unit.Driver().OpenByDescription(interfaceDescription.c_str(), unit.AdapterHandle);
    });
}

} // namespace adapter
