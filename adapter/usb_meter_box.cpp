/*
 * Puts a driver unit and the box logic working on it behind one meter box. Detect comes first: it
 * leaves the description that RouteMeter passes on and that ReadChipEeprom opens by when no serial
 * number is bound, and the port name that SerialNumber needs. The reading of the EEPROM goes
 * straight to the driver, past the box logic.
 */
#include "usb_meter_box.h"

#include "interface_detection.h"

#include <utility>

namespace adapter {

// The box is built on the unit, and the two references are bound to the owned objects, so the
// class must declare ownUnit_ before ownBox_ and both before unit_ and box_.
UsbMeterBox::UsbMeterBox(FtDriver& driver, AdapterErrorPresenter presenter,
                         SerialNumberReader serialNumber)
    : ownUnit_(std::make_unique<D2XXUnit>(driver, std::move(presenter)))
    , ownBox_(std::make_unique<iotst>(*ownUnit_))
    , unit_(*ownUnit_)
    , box_(*ownBox_)
    , serialNumber_(std::move(serialNumber)) {}

// Only references are kept, so the caller's unit and box must outlive this object.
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
    // Gives an empty text without a reader, or while no detection has left a port name.
    return serialNumber_ && !portName_.empty() ? serialNumber_(portName_) : std::string();
}

ChipReading UsbMeterBox::ReadChipEeprom() {
    FtDriver& driver = unit_.Driver();
    const std::string& serialNumber = box_.BoundSerialNumber();
    // A handle of its own: the window's stays as its handlers left it.
    FtHandle handle = 0;
    ChipReading reading;
    // A bound serial number takes precedence over the detected description.
    reading.status = serialNumber.empty() ? driver.OpenByDescription(description_.c_str(), handle)
                                          : driver.OpenBySerialNumber(serialNumber.c_str(), handle);
    if (reading.status != ft::Ok) {
        reading.failureText =
            AdapterErrorText(serialNumber.empty() ? driver_calls::OpenByDescription
                                                  : driver_calls::OpenBySerialNumber,
                             reading.status);
    } else {
        reading.status = driver.ReadEeprom(handle, reading.image);
        if (reading.status != ft::Ok)
            reading.failureText = AdapterErrorText(driver_calls::ReadEeprom, reading.status);
    }
    // Failures of the open and of the read meet here. The image is emptied so that no partial one
    // is returned, and the driver's advice follows on a line of its own, or stands alone when
    // there is no failure text.
    if (reading.status != ft::Ok) {
        reading.image.clear();
        if (const std::string advice = driver.FailureAdvice(); !advice.empty())
            reading.failureText += (reading.failureText.empty() ? "" : "\n") + advice;
    }
    // 0 is the starting value and means that no handle was given. The status of Close is dropped,
    // so the reading keeps that of the open or the read.
    if (handle != 0)
        driver.Close(handle);
    return reading;
}

std::unique_ptr<DriverMeterBox> OpenMeterBox(FtDriver& driver, AdapterErrorPresenter presenter,
                                             SerialNumberReader serialNumber,
                                             std::string boundSerialNumber) {
    auto box = std::make_unique<UsbMeterBox>(driver, std::move(presenter), std::move(serialNumber));
    // An empty serial number leaves the box unbound, and its chip is then opened by description.
    if (!boundSerialNumber.empty())
        box->BindToSerialNumber(std::move(boundSerialNumber));
    return box;
}

} // namespace adapter
