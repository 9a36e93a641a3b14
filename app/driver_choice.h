#pragma once

#include "adapter/box_watcher.h"
#include "adapter/ft_driver.h"
#include "adapter/vendor_driver.h"
#include "sim/simulated_fault.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {
class SimulatedBench;
}

namespace app {

// The real chip drivers the program can reach the box through: libftdi over
// libusb (Linux only), or the chip maker's own library loaded at start
// (FTD2XX.DLL on Windows, where it is the only one; libftd2xx.so on Linux).
enum class ChipDriver { Libftdi, Vendor };

#if defined(_WIN32)
inline constexpr ChipDriver DefaultChipDriver = ChipDriver::Vendor;
#else
inline constexpr ChipDriver DefaultChipDriver = ChipDriver::Libftdi;
#endif

// The chip driver behind the interface box, with whatever must live as long
// as it (the simulated box and its meters when simulating).
class DriverChoice {
public:
    virtual ~DriverChoice() = default;
    virtual adapter::FtDriver& Driver() = 0;
    // Operator's text (UTF-8) to show once at start, empty when all is well:
    // why the chosen driver could not be loaded, the program then seeing no
    // box.
    virtual std::string StartWarning() const { return {}; }
    // The simulated boxes, which can be plugged and unplugged; null unless
    // simulating.
    virtual sim::SimulatedBench* SimulatedBoxes() { return nullptr; }
    // A watcher of the boxes plugged and unplugged on this driver, not yet
    // started; it must not outlive this object.
    virtual std::unique_ptr<adapter::BoxWatcher> MakeBoxWatcher() {
        return std::make_unique<adapter::PollingBoxWatcher>(Driver());
    }
};

// The one place where the program chooses the driver: the real USB devices
// through the chosen chip driver, or the simulated boxes when simulate: one
// box with the fault given, or one box per entry of simulatedBoxes when it is
// not empty (None for a good box), in that order. The vendor library is loaded from vendorLibrary;
// when it cannot be, the program goes on as with no box attached and StartWarning() says why.
// Throws std::runtime_error with a text for the operator when the choice cannot be made on this
// machine.
std::unique_ptr<DriverChoice>
MakeDriver(bool simulate, ChipDriver chipDriver = DefaultChipDriver,
           const std::string& vendorLibrary = adapter::DefaultVendorLibrary,
           sim::SimulatedFault fault = sim::SimulatedFault::None,
           const std::vector<sim::SimulatedFault>& simulatedBoxes = {});

} // namespace app
