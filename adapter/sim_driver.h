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
    FtCall call;
    // Device the call concerned (by index into Devices()), -1 when none.
    int device = -1;
    // Text argument (description), if any.
    std::string text;
    // Numeric arguments in order (index, latency, mask, mode...).
    std::vector<std::uint32_t> values;
    FtStatus status = ft::Ok;
};

// A driver whose attached devices, answers and failures are set by the
// caller, and which records every call in order. Tests use it directly; the
// simulated interface box routes its meters from the bit modes it observes.
class SimDriver : public FtDriver {
public:
    explicit SimDriver(std::vector<SimDevice> devices = {});

    std::vector<SimDevice>& Devices() { return devices_; }
    // Makes every call of this kind fail, whatever the device.
    void FailCall(FtCall call, FtStatus status);

    const std::vector<SimCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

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
    std::vector<SimDevice> devices_;
    std::map<FtCall, FtStatus> callFailures_;
    std::vector<SimCall> calls_;
    BitModeObserver bitModeObserver_;
};

} // namespace adapter
