#pragma once

#include "adapter/adapter_error_text.h"
#include "adapter/meter_box.h"
#include "ft_driver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace adapter {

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
