#include "driver_choice.h"

#include "adapter/sim_driver.h"

namespace app {

std::unique_ptr<adapter::FtDriver> MakeDriver(bool /*simulate*/) {
    // No backend reaches a box yet: both choices see no attached device.
    return std::make_unique<adapter::SimDriver>();
}

} // namespace app
