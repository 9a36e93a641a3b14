#pragma once

#include "serial/device_seam.h"

#include <memory>

namespace reading {

// The system's serial port, through QSerialPort.
std::unique_ptr<SerialDevice> MakeSystemSerialDevice();

} // namespace reading
