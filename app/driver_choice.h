#pragma once

#include "adapter/ft_driver.h"
#include "sim/simulated_fault.h"

#include <memory>

namespace app {

// The chip driver behind the interface box, with whatever must live as long
// as it (the simulated box and its meters when simulating).
class DriverChoice {
public:
    virtual ~DriverChoice() = default;
    virtual adapter::FtDriver& Driver() = 0;
};

// The one place where the program chooses the driver: the real USB devices,
// or the simulated box, with the fault given, when simulate. Throws
// std::runtime_error with a text for the operator when the choice cannot be
// made on this machine.
std::unique_ptr<DriverChoice> MakeDriver(bool simulate,
                                         sim::SimulatedFault fault = sim::SimulatedFault::None);

} // namespace app
