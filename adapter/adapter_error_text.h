#pragma once

#include "adapter/ft_driver.h"

#include <string>
#include <string_view>

namespace adapter {

// The driver calls as the adapter error texts name them, at the start of
// the text.
namespace driver_calls {
inline constexpr std::string_view DeviceCount = "GetFTDeviceCount";
inline constexpr std::string_view DeviceDescription = "GetFTDeviceDescription";
inline constexpr std::string_view OpenByDescription = "Open_USB_Device_By_Device_Description";
inline constexpr std::string_view OpenBySerialNumber = "Open_USB_Device_By_Serial_Number";
inline constexpr std::string_view Close = "FT_Close";
inline constexpr std::string_view QueueStatus = "FT_GetQueueStatus";
inline constexpr std::string_view ReadEeprom = "FT_ReadEE";
// The two names below end with a blank, so that their texts hold two blanks
// before the suffix's dash.
inline constexpr std::string_view SetLatency = "FT_SetLatencyTimer ";
inline constexpr std::string_view SetBitMode = "FT_SetBitMode ";
} // namespace driver_calls

// Text of the adapter error box for a failed call: the context directly
// followed by the status's suffix; empty for a status outside 1 to 17.
std::string AdapterErrorText(std::string_view context, FtStatus status);

} // namespace adapter
