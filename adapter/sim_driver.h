#pragma once

#include "ft_driver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace adapter {

enum class FtCall {
    DeviceCount,
    DescriptionByIndex,
    OpenByDescription,
    ComPortName,
    QueueStatus,
    SetLatencyTimer,
    SetBitMode,
    Close
};

// One simulated attached device.
struct SimDevice {
    std::string description;
    // What ComPortName gives for this device.
    std::string portName;
    // Calls on this device that fail, with the status they fail with.
    std::map<FtCall, FtStatus> failures;
};

// One call as the driver received it.
struct SimCall {
    FtCall call = FtCall::DeviceCount;
    // Device the call concerned (by index into Devices()), -1 when none.
    int device = -1;
    // Text argument (description), if any.
    std::string text;
    // Numeric arguments in order (index, latency, mask, mode...); the handle
    // is not among them, device names what it stood for.
    std::vector<std::uint32_t> values;
    FtStatus status = ft::Ok;
};

// A driver whose attached devices, answers and failures are set by the
// caller, and which records every call in order. Tests use it directly; the
// simulated interface box routes its meters from the bit modes it observes.
//
// Each check is made in this order: a failure set with FailCall, then an
// unknown index (DeviceNotFound) or handle (InvalidHandle), then the
// device's own failure. Every open gives a new non-zero handle; a handle
// stays valid until a successful Close. OpenByDescription opens the first
// device whose description equals the text exactly; with none it fails with
// DeviceNotFound. QueueStatus always finds 0 bytes waiting.
class SimDriver : public FtDriver {
public:
    explicit SimDriver(std::vector<SimDevice> devices = {});

    std::vector<SimDevice>& Devices() { return devices_; }
    // Makes every call of this kind fail, whatever the device; ft::Ok lifts it.
    void FailCall(FtCall call, FtStatus status);

    // Number of handles opened and not yet closed with success.
    std::size_t OpenHandleCount() const { return openHandles_.size(); }

    const std::vector<SimCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    // The USB serial number of the device behind a port.
    void SetSerialNumber(const std::string& portName, std::string serialNumber);
    std::string SerialNumberOfPort(std::string_view portName) const override;

    using BitModeObserver = std::function<void(int device, std::uint8_t mask, std::uint8_t mode)>;
    // Called for every bit mode set with success.
    void SetBitModeObserver(BitModeObserver observer);

    FtStatus DeviceCount(std::int32_t& count) override;
    FtStatus DescriptionByIndex(std::int32_t index, char* buffer, std::size_t bufferSize) override;
    FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
    FtStatus ComPortName(FtHandle handle, std::string& portName) override;
    FtStatus QueueStatus(FtHandle handle, std::uint32_t& rxBytes) override;
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    FtStatus Close(FtHandle handle) override;

private:
    // Status that a call on the device (-1 for none) fails with, or ft::Ok.
    FtStatus FailureFor(FtCall call, int device) const;
    // Status of a call on an open handle's device (-1 for an unknown handle).
    FtStatus HandleCallStatus(FtCall call, int device) const;
    // Device opened under handle, -1 when the handle is unknown.
    int DeviceOf(FtHandle handle) const;
    FtStatus Record(SimCall call);

    std::vector<SimDevice> devices_;
    std::map<FtHandle, int> openHandles_;
    FtHandle nextHandle_ = 1;
    std::map<FtCall, FtStatus> callFailures_;
    std::vector<SimCall> calls_;
    BitModeObserver bitModeObserver_;
    std::map<std::string, std::string, std::less<>> serialNumbers_;
};

} // namespace adapter
