#pragma once

#include "serial/device_seam.h"

#include <memory>

namespace serial {

// Whether the port rests after each read (see receive_rest.h), or is read at
// each arrival: for a reading driven by a simulated clock, where no real time
// passes between two steps.
enum class ReceivePacing { RestAfterRead, EachArrival };

// The system's serial port, through QSerialPort.
std::unique_ptr<SerialDevice>
MakeSystemSerialDevice(ReceivePacing pacing = ReceivePacing::RestAfterRead);

} // namespace serial
