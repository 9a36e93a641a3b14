#pragma once

#include "adapter/meter_box.h"
#include "ft_driver.h"

#include <array>
#include <cstdint>
#include <functional>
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
// The two names below end with a blank, so that their texts hold two blanks
// before the suffix's dash.
inline constexpr std::string_view SetLatency = "FT_SetLatencyTimer ";
inline constexpr std::string_view SetBitMode = "FT_SetBitMode ";
} // namespace driver_calls

// Text of the adapter error box for a failed call: the context directly
// followed by the status's suffix; empty for a status outside 1 to 17.
std::string AdapterErrorText(std::string_view context, FtStatus status);

// The layer over the chip's driver: one wrapper per driver call, each
// reporting a failure in the adapter error box and returning the status
// unchanged. The wrappers that work on an open device share AdapterHandle.
class D2XXUnit {
public:
    // driver must outlive this object.
    D2XXUnit(FtDriver& driver, AdapterErrorPresenter presenter);

    FtStatus GetFTDeviceCount();
    FtStatus GetFTDeviceDescription(std::int32_t index);
    FtStatus Open_USB_Device_By_Device_Description(std::string_view description);
    FtStatus Open_USB_Device_By_Serial_Number(std::string_view serialNumber);
    FtStatus CloseAdapter();
    FtStatus ReadAdapterQueueStatus();
    FtStatus SetAdapterLatency(std::uint8_t milliseconds);
    FtStatus SetAdapterBitMode(std::uint8_t mask, std::uint8_t mode);

    // The box's text is AdapterErrorText, followed on a line of its own by
    // the driver's advice on the failure when it has one.
    void ShowAdapterError(std::string_view context, FtStatus status) const;

    FtDriver& Driver() { return driver_; }

    FtHandle AdapterHandle = 0;
    bool AdapterErrorsShown = true;
    std::int32_t AdapterCount = 0;
    std::string AdapterDescription;
    std::uint32_t AdapterRxQueue = 0;

    static constexpr std::size_t DescriptionBufferSize = 64;
    static constexpr std::size_t OpenNameBufferSize = 50;
    const std::array<char, OpenNameBufferSize>& OpenNameBuffer() const { return openName_; }

private:
    FtDriver& driver_;
    AdapterErrorPresenter presenter_;
    std::array<char, DescriptionBufferSize> description_{};
    std::array<char, OpenNameBufferSize> openName_{};
};

} // namespace adapter
