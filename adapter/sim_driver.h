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
    Close,
    SerialNumberByIndex,
    OpenBySerialNumber,
    ReadEeprom
};

// One simulated attached device.
struct SimDevice {
    std::string description;
    // What ComPortName gives for this device.
    std::string portName;
    // Calls on this device that fail, with the status they fail with.
    std::map<FtCall, FtStatus> failures;
    // Its USB serial number; empty for a device without one.
    std::string serialNumber;
    // Its EEPROM's image; empty for that of a box well programmed with its
    // description and serial number (BoxEepromImage).
    std::vector<std::uint8_t> eeprom{};
};

// The image that ReadEeprom gives for the device.
std::vector<std::uint8_t> EepromOf(const SimDevice& device);

// One call as the driver received it.
struct SimCall {
    FtCall call = FtCall::DeviceCount;
    // Device the call concerned (by index into Devices()), -1 when none.
    int device = -1;
    // Text argument (description or serial number), if any.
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
// device whose description equals the text exactly, OpenBySerialNumber the
// first whose serial number does; with none they fail with DeviceNotFound.
// QueueStatus always finds 0 bytes waiting.
//
// Devices can be plugged and unplugged at any time. A handle of a device
// that was unplugged stays known: every call on it fails with IoError, as
// on a chip pulled out, except Close, which releases it.
class SimDriver : public FtDriver {
public:
    explicit SimDriver(std::vector<SimDevice> devices = {});

    std::vector<SimDevice>& Devices() { return devices_; }
    const std::vector<SimDevice>& Devices() const { return devices_; }
    // Attaches one more device, listed last.
    void Plug(SimDevice device);
    // Detaches the device of that serial number; false when none has it.
    bool Unplug(const std::string& serialNumber);
    // Makes every call of this kind fail, whatever the device; ft::Ok lifts it.
    void FailCall(FtCall call, FtStatus status);

    // Number of handles opened and not yet closed with success.
    std::size_t OpenHandleCount() const { return openHandles_.size(); }

    const std::vector<SimCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    // device is the index into Devices() at the time of the call.
    using BitModeObserver = std::function<void(int device, std::uint8_t mask, std::uint8_t mode)>;
    // Called for every bit mode set with success; replaces the observer set
    // before by this call, and keeps those added.
    void SetBitModeObserver(BitModeObserver observer);
    // One more observer, until removed by the number returned.
    int AddBitModeObserver(BitModeObserver observer);
    void RemoveBitModeObserver(int number);

    FtStatus DeviceCount(std::int32_t& count) override;
    FtStatus DescriptionByIndex(std::int32_t index, char* buffer, std::size_t bufferSize) override;
    FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
    FtStatus SerialNumberByIndex(std::int32_t index, std::string& serialNumber) override;
    FtStatus OpenBySerialNumber(const char* serialNumber, FtHandle& handle) override;
    FtStatus ComPortName(FtHandle handle, std::string& portName) override;
    FtStatus QueueStatus(FtHandle handle, std::uint32_t& rxBytes) override;
    FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    FtStatus SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) override;
    FtStatus ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) override;
    FtStatus Close(FtHandle handle) override;

private:
    // Status that a call on the device (-1 for none) fails with, or ft::Ok.
    FtStatus FailureFor(FtCall call, int device) const;
    // Status of a call on an open handle's device (-1 for an unknown handle).
    FtStatus HandleCallStatus(FtCall call, int device) const;
    // Device opened under handle, -1 when the handle is unknown, Unplugged
    // when its device was unplugged.
    int DeviceOf(FtHandle handle) const;
    FtStatus Record(SimCall call);
    // Notes the device that a call by index asks for and the status it fails
    // with, if any; true when the call may answer.
    bool AnswersByIndex(SimCall& call, std::int32_t index) const;
    FtStatus Open(SimCall call, const std::function<bool(const SimDevice&)>& matches,
                  FtHandle& handle);

    static constexpr int UnpluggedDevice = -2;

    std::vector<SimDevice> devices_;
    std::map<FtHandle, int> openHandles_;
    FtHandle nextHandle_ = 1;
    std::map<FtCall, FtStatus> callFailures_;
    std::vector<SimCall> calls_;
    // Number 0 is the one that SetBitModeObserver sets.
    std::map<int, BitModeObserver> bitModeObservers_;
    int nextObserver_ = 1;
};

} // namespace adapter
