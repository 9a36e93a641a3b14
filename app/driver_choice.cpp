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
    adapter::FtDriver& Driver() override { return box_.Driver(); }

private:
    sim::SimulatedBox box_;
};
#endif

} // namespace

std::unique_ptr<DriverChoice> MakeDriver(bool simulate) {
#if defined(__linux__)
    if (simulate) {
        return std::make_unique<SimulatedDriver>();
    }
    return std::make_unique<UsbDriver>();
#else
    (void)simulate;
    throw std::runtime_error("No USB backend for the interface box on this system yet");
#endif
}

} // namespace app
