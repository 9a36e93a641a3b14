#pragma once

#include "adapter/D2XXUnit.h"
#include "adapter/iotst.h"
#include "adapter/meter_box.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace adapter {

// A box reached through the chip's driver, with the same driver wrappers and
// box operations that the main window's handlers call.
class UsbMeterBox final : public DriverMeterBox {
public:
    // With wrappers of its own on driver, which must outlive the box.
    UsbMeterBox(FtDriver& driver, AdapterErrorPresenter presenter, SerialNumberReader serialNumber);
    // On the given wrappers (the window's), which must outlive the box.
    UsbMeterBox(D2XXUnit& unit, iotst& box, SerialNumberReader serialNumber);

    BoxDetection Detect() override;
    bool RouteMeter(int meter) override;
    std::string SerialNumber() override;
    ChipReading ReadChipEeprom() override;

    // Binds the box to the one device of this USB serial number among twins
    // of one description: detection and switching reach only that device.
    void BindToSerialNumber(std::string serialNumber);
    void SetAdapterErrorsShown(bool shown) override;

private:
    std::unique_ptr<D2XXUnit> ownUnit_;
    std::unique_ptr<iotst> ownBox_;
    D2XXUnit& unit_;
    iotst& box_;
    SerialNumberReader serialNumber_;
    AdapterDescriptionList names_;
    std::string description_;
    std::string portName_;
};

} // namespace adapter
