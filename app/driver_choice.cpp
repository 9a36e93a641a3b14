#include "driver_choice.h"

#include <stdexcept>

#if defined(__linux__)
#include "adapter/libftdi_driver.h"
#include "sim/simulated_box.h"
#endif

namespace app {

namespace {

#if defined(__linux__)
class UsbDriver final : public DriverChoice {
public:
    adapter::FtDriver& Driver() override { return driver_; }

private:
    adapter::LibftdiDriver driver_;
};

class SimulatedDriver final : public DriverChoice {
public:
    explicit SimulatedDriver(sim::SimulatedFault fault)
        : box_(OptionsWith(fault)) {}
    adapter::FtDriver& Driver() override { return box_.Driver(); }

private:
    static sim::SimulatedBoxOptions OptionsWith(sim::SimulatedFault fault) {
        sim::SimulatedBoxOptions options;
        options.fault = fault;
        return options;
    }

    sim::SimulatedBox box_;
};
#endif

} // namespace

std::unique_ptr<DriverChoice> MakeDriver(bool simulate, sim::SimulatedFault fault) {
#if defined(__linux__)
    if (simulate) {
        return std::make_unique<SimulatedDriver>(fault);
    }
    return std::make_unique<UsbDriver>();
#else
    (void)simulate;
    (void)fault;
    throw std::runtime_error("No USB backend for the interface box on this system yet");
#endif
}

} // namespace app
