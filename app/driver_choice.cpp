/*
 * Turns the start options into one object that owns the chip driver and whatever that driver
 * depends on, so callers deal only with the base class. MakeDriver tries simulation first, then
 * libftdi, and otherwise ends at the vendor library. The reference from Driver() points into the
 * returned object, which must therefore be kept for as long as the driver is used.
 */
#include "driver_choice.h"

#include "adapter/no_device_driver.h"

#include <optional>
#include <stdexcept>

#if defined(__linux__)
#include "adapter/libftdi_driver.h"
#include "adapter/udev_box_watcher.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#endif

namespace app {

namespace {

class VendorChoice final : public DriverChoice {
public:
    // A vendor library that fails to load leaves its reason in warning_ and an object that still
    // works; any other exception leaves the constructor.
    explicit VendorChoice(const std::string& library) {
        try {
            vendor_.emplace(library);
        } catch (const adapter::VendorLibraryError& error) {
            warning_ = error.what();
        }
    }
    adapter::FtDriver& Driver() override {
        // vendor_ is empty exactly when loading failed, and the no-device driver then answers
        // instead.
        if (vendor_)
            return *vendor_;
        return none_;
    }
    std::string StartWarning() const override { return warning_; }

private:
    std::optional<adapter::VendorDriver> vendor_;
    adapter::NoDeviceDriver none_;
    std::string warning_;
};

#if defined(__linux__)
class UsbDriver final : public DriverChoice {
public:
    adapter::FtDriver& Driver() override { return driver_; }
    std::unique_ptr<adapter::BoxWatcher> MakeBoxWatcher() override {
        return std::make_unique<adapter::UdevBoxWatcher>();
    }

private:
    adapter::LibftdiDriver driver_;
};

class SimulatedDriver final : public DriverChoice {
public:
    explicit SimulatedDriver(const std::vector<sim::SimulatedFault>& boxes) {
        // Plugged in list order, one box per entry, repeated faults included.
        for (const sim::SimulatedFault fault : boxes)
            bench_.Plug(fault);
    }
    adapter::FtDriver& Driver() override { return bench_.Driver(); }
    sim::SimulatedBench* SimulatedBoxes() override { return &bench_; }
    std::unique_ptr<adapter::BoxWatcher> MakeBoxWatcher() override {
        return std::make_unique<sim::SimulatedBoxWatcher>(bench_);
    }

private:
    sim::SimulatedBench bench_;
};
#endif

} // namespace

std::unique_ptr<DriverChoice> MakeDriver(bool simulate, ChipDriver chipDriver,
                                         const std::string& vendorLibrary,
                                         sim::SimulatedFault fault,
                                         const std::vector<sim::SimulatedFault>& simulatedBoxes) {
#if defined(__linux__)
    if (simulate) {
        // An empty list becomes a list of one: fault alone gives one box, while three entries give
        // three boxes and fault is ignored.
        return std::make_unique<SimulatedDriver>(
            simulatedBoxes.empty() ? std::vector<sim::SimulatedFault>{fault} : simulatedBoxes);
    }
    if (chipDriver == ChipDriver::Libftdi) {
        return std::make_unique<UsbDriver>();
    }
#else
    (void)fault;
    (void)simulatedBoxes;
    if (simulate || chipDriver != ChipDriver::Vendor) {
        throw std::runtime_error(
            "Only the chip maker's driver library is available on this system");
    }
#endif
    return std::make_unique<VendorChoice>(vendorLibrary);
}

} // namespace app
