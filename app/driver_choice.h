#pragma once

#include "adapter/ft_driver.h"

#include <memory>

namespace app {

// The one place where the program chooses the chip driver behind the
// interface box: the real USB devices, or the simulated box when simulate.
std::unique_ptr<adapter::FtDriver> MakeDriver(bool simulate);

} // namespace app
