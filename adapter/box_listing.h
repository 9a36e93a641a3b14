#pragma once

#include "ft_driver.h"

#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// One attached interface box as the bench tells it from the others.
struct BoxIdentity {
    // Its USB description, one that the program recognises.
    std::string description;
    // Its USB serial number; empty when the chip has none.
    std::string serialNumber;
    // Its serial port as the driver names it; empty when it has none (yet).
    std::string portName;

    bool operator==(const BoxIdentity&) const = default;
};

// The attached boxes (devices of a recognised description), in the driver's
// order, each with its serial number and port. Each box is opened by its
// serial number (by its description when it has none) only to ask for its
// port, and closed again; failures leave a box out or its port empty, and
// are shown nowhere.
std::vector<BoxIdentity> ListBoxes(FtDriver& driver);

// The serial number of the attached box whose port is portName; empty when
// no box has that port.
std::string SerialNumberOfPort(FtDriver& driver, std::string_view portName);

} // namespace adapter
