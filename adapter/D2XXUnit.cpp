/*
 * Runs the driver calls that the adapter needs and turns a failing status into text for the
 * operator. Each wrapper makes one call, passes its status to ShowAdapterError and returns it,
 * while results land in the public members. Either open call fills AdapterHandle, which the close,
 * queue, latency and bit mode calls then hand to the driver, so an open must succeed before them.
 */
#include "D2XXUnit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace adapter {

namespace {

// Suffix of each status from 1 to 17, at index status - 1. Those of 8 and 9
// have no dash.
constexpr std::array<std::string_view, 17> StatusSuffixes = {
    " - Invalid handle...",
    " - Device not found...",
    " - Device not opened...",
    " - General IO error...",
    " - Insufficient resources...",
    " - Invalid parameter...",
    " - Invalid baud rate...",
    " Device not opened for erase...",
    " Device not opened for write...",
    " - Failed to write...",
    " - EEPROM read failed...",
    " - EEPROM write failed...",
    " - EEPROM erase failed...",
    " - EEPROM not present...",
    " - EEPROM not programmed...",
    " - Invalid arguments...",
    " - Other error ...",
};

} // namespace

std::string AdapterErrorText(std::string_view context, FtStatus status) {
    // The test also keeps status 0 from wrapping status - 1 to a huge index. Status 4 reads index
    // 3 and appends " - General IO error...".
    if (status < 1 || status > StatusSuffixes.size())
        return {};
    std::string text(context);
    text += StatusSuffixes[status - 1];
    return text;
}

D2XXUnit::D2XXUnit(FtDriver& driver, AdapterErrorPresenter presenter)
    : driver_(driver)
    , presenter_(std::move(presenter)) {}

void D2XXUnit::ShowAdapterError(std::string_view context, FtStatus status) const {
    // Success leaves here too, so the wrappers call this without testing the status. Calling an
    // empty std::function would throw, hence the presenter test.
    if (!AdapterErrorsShown || status == ft::Ok || !presenter_)
        return;
    std::string text = AdapterErrorText(context, status);
    // The advice concerns the last driver call, so it is fetched before any other call is made.
    // For a status such as 18 the text is empty and the advice stands without a leading line
    // break.
    if (const std::string advice = driver_.FailureAdvice(); !advice.empty())
        text += (text.empty() ? "" : "\n") + advice;
    presenter_(text);
}

FtStatus D2XXUnit::GetFTDeviceCount() {
    const FtStatus status = driver_.DeviceCount(AdapterCount);
    ShowAdapterError(driver_calls::DeviceCount, status);
    return status;
}

FtStatus D2XXUnit::GetFTDeviceDescription(std::int32_t index) {
    const FtStatus status =
        driver_.DescriptionByIndex(index, description_.data(), description_.size());
    // A failure leaves the description of an earlier call in place.
    if (status == ft::Ok) {
        // A description that fills the whole buffer has no NUL: it ends there.
        const auto end = std::find(description_.begin(), description_.end(), '\0');
        AdapterDescription.assign(description_.begin(), end);
    }
    ShowAdapterError(driver_calls::DeviceDescription, status);
    return status;
}

FtStatus D2XXUnit::Open_USB_Device_By_Device_Description(std::string_view description) {
    openName_[0] = '\0';
    // One of the 50 bytes is kept for the NUL, so a description of 60 characters is cut to 49. An
    // empty one skips the copy, as its data() may be null.
    const std::size_t length = std::min(description.size(), OpenNameBufferSize - 1);
    if (length > 0) {
        std::memcpy(openName_.data(), description.data(), length);
        openName_[length] = '\0';
    }
    const FtStatus status = driver_.OpenByDescription(openName_.data(), AdapterHandle);
    ShowAdapterError(driver_calls::OpenByDescription, status);
    return status;
}

FtStatus D2XXUnit::Open_USB_Device_By_Serial_Number(std::string_view serialNumber) {
    // A string_view need not end in NUL; the copy supplies the terminator.
    const std::string text(serialNumber);
    const FtStatus status = driver_.OpenBySerialNumber(text.c_str(), AdapterHandle);
    ShowAdapterError(driver_calls::OpenBySerialNumber, status);
    return status;
}

FtStatus D2XXUnit::CloseAdapter() {
    const FtStatus status = driver_.Close(AdapterHandle);
    ShowAdapterError(driver_calls::Close, status);
    return status;
}

FtStatus D2XXUnit::ReadAdapterQueueStatus() {
    const FtStatus status = driver_.QueueStatus(AdapterHandle, AdapterRxQueue);
    ShowAdapterError(driver_calls::QueueStatus, status);
    return status;
}

FtStatus D2XXUnit::SetAdapterLatency(std::uint8_t milliseconds) {
    const FtStatus status = driver_.SetLatencyTimer(AdapterHandle, milliseconds);
    ShowAdapterError(driver_calls::SetLatency, status);
    return status;
}

FtStatus D2XXUnit::SetAdapterBitMode(std::uint8_t mask, std::uint8_t mode) {
    const FtStatus status = driver_.SetBitMode(AdapterHandle, mask, mode);
    ShowAdapterError(driver_calls::SetBitMode, status);
    return status;
}

} // namespace adapter
