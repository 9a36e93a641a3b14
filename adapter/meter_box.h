#pragma once

#include "adapter/ft_driver.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// Shows one adapter error to the operator: a modal box captioned "Error" with
// the error icon and a single "OK". Returns when the operator has closed it.
using AdapterErrorPresenter = std::function<void(const std::string& text)>;

// The USB serial number of the device behind a port name; empty when unknown.
using SerialNumberReader = std::function<std::string(std::string_view portName)>;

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

// What reading the EEPROM of a box's chip gave.
struct ChipReading {
    // ft::Ok when image holds the EEPROM.
    FtStatus status = ft::OtherError;
    // Why it could not be read, for the operator: the driver call's error
    // text, then the driver's advice when it has one; empty after a read.
    std::string failureText;
    std::vector<std::uint8_t> image;
};

// One interface box, as the box check sees it: found among the attached
// devices, switched from meter to meter, named by its serial number, and its
// chip's configuration read. Each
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
    // Reads the EEPROM of the chip of the box found by the last detection,
    // without writing it. A refused read is no fault of the box: it shows
    // no error box and says why in the reading.
    virtual ChipReading ReadChipEeprom() = 0;
};

// A box with driver wrappers of its own, as a check that is not the
// window's reaches it.
class DriverMeterBox : public MeterBox {
public:
    // Whether the driver's failures reach the presenter; on at first. A box
    // that was unplugged fails as it must, and nobody needs telling.
    virtual void SetAdapterErrorsShown(bool shown) = 0;
};

// The box at driver, which must outlive it: the first one of a recognised
// description, or, when boundSerialNumber is not empty, the one device of
// that USB serial number among twins of one description.
std::unique_ptr<DriverMeterBox> OpenMeterBox(FtDriver& driver, AdapterErrorPresenter presenter,
                                             SerialNumberReader serialNumber,
                                             std::string boundSerialNumber = {});

} // namespace adapter
