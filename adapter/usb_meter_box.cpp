#include "usb_meter_box.h"

#include "interface_detection.h"

#include <utility>

namespace adapter {

UsbMeterBox::UsbMeterBox(FtDriver& driver, AdapterErrorPresenter presenter,
                         SerialNumberReader serialNumber)
    : ownUnit_(std::make_unique<D2XXUnit>(driver, std::move(presenter)))
    , ownBox_(std::make_unique<iotst>(*ownUnit_))
    , unit_(*ownUnit_)
    , box_(*ownBox_)
    , serialNumber_(std::move(serialNumber)) {}

UsbMeterBox::UsbMeterBox(D2XXUnit& unit, iotst& box, SerialNumberReader serialNumber)
    : unit_(unit)
    , box_(box)
    , serialNumber_(std::move(serialNumber)) {}

BoxDetection UsbMeterBox::Detect() {
    const DetectionOutcome outcome = DetectInterface(unit_, box_, names_, description_);
    portName_ = outcome.portName;
    return {outcome.interfaceDetected, description_, outcome.portName, outcome.failureText};
}

bool UsbMeterBox::RouteMeter(int meter) {
    return box_.RouteMeter(meter, description_);
}

void UsbMeterBox::BindToSerialNumber(std::string serialNumber) {
    box_.BindToSerialNumber(std::move(serialNumber));
}

void UsbMeterBox::SetAdapterErrorsShown(bool shown) {
    unit_.AdapterErrorsShown = shown;
}

std::string UsbMeterBox::SerialNumber() {
    return serialNumber_ && !portName_.empty() ? serialNumber_(portName_) : std::string();
}

std::unique_ptr<DriverMeterBox> OpenMeterBox(FtDriver& driver, AdapterErrorPresenter presenter,
                                             SerialNumberReader serialNumber,
                                             std::string boundSerialNumber) {
    auto box = std::make_unique<UsbMeterBox>(driver, std::move(presenter), std::move(serialNumber));
    if (!boundSerialNumber.empty())
        box->BindToSerialNumber(std::move(boundSerialNumber));
    return box;
}

} // namespace adapter
