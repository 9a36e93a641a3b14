/*
 * Simulates the driver in memory: a call comes in with a handle, an index or a text, is checked
 * against the failures that were set, answers from the device list and is logged. Open handles map
 * to positions in devices_, not to the devices themselves, so whatever shifts that list must
 * correct openHandles_ as Unplug does. Each driver call builds a SimCall, settles its status and
 * hands it to Record, which returns that status. Results are written only when the status is
 * ft::Ok, so a failed call leaves the caller's variables as they were.
 */
#include "sim_driver.h"

#include "chip_configuration.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace adapter {

namespace {

SimCall NewCall(FtCall kind, int device = -1) {
    SimCall call;
    call.call = kind;
    call.device = device;
    return call;
}

} // namespace

std::vector<std::uint8_t> EepromOf(const SimDevice& device) {
    return device.eeprom.empty() ? BoxEepromImage(device.description, device.serialNumber)
                                 : device.eeprom;
}

SimDriver::SimDriver(std::vector<SimDevice> devices)
    : devices_(std::move(devices)) {}

void SimDriver::FailCall(FtCall call, FtStatus status) {
    // ft::Ok removes the entry instead of being stored, because the checks take any entry they
    // find as the final status: a stored ft::Ok would let a call on an unknown handle succeed.
    if (status == ft::Ok)
        callFailures_.erase(call);
    else
        callFailures_[call] = status;
}

// An empty function removes observer 0 instead of being stored, since SetBitMode calls every
// stored observer and calling an empty std::function throws.
void SimDriver::SetBitModeObserver(BitModeObserver observer) {
    if (observer)
        bitModeObservers_[0] = std::move(observer);
    else
        bitModeObservers_.erase(0);
}

int SimDriver::AddBitModeObserver(BitModeObserver observer) {
    // Numbers are not used again after a removal, so an old number cannot remove a later observer.
    const int number = nextObserver_++;
    bitModeObservers_[number] = std::move(observer);
    return number;
}

void SimDriver::RemoveBitModeObserver(int number) {
    // Added observers are numbered from 1; number 0 belongs to SetBitModeObserver and cannot be
    // removed here.
    if (number > 0)
        bitModeObservers_.erase(number);
}

void SimDriver::Plug(SimDevice device) {
    devices_.push_back(std::move(device));
}

bool SimDriver::Unplug(const std::string& serialNumber) {
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const SimDevice& d) {
        return d.serialNumber == serialNumber;
    });
    // A device without a serial number holds an empty one, so an empty argument would match the
    // first such device; it is refused instead.
    if (serialNumber.empty() || found == devices_.end())
        return false;
    const int removed = static_cast<int>(found - devices_.begin());
    devices_.erase(found);
    // Later devices move down one place. With handles on devices 0, 1 and 2, unplugging device 1
    // leaves them at 0, UnpluggedDevice and 1. Handles marked by an earlier unplug are negative
    // and match neither branch.
    for (auto& [handle, device] : openHandles_) {
        if (device == removed)
            device = UnpluggedDevice;
        else if (device > removed)
            --device;
    }
    return true;
}

// ft::Ok means only that the device adds no failure of its own. A position outside the list gives
// it too, so callers must settle unknown devices before asking.
FtStatus SimDriver::FailureFor(FtCall call, int device) const {
    if (device < 0 || static_cast<std::size_t>(device) >= devices_.size())
        return ft::Ok;
    const auto& failures = devices_[static_cast<std::size_t>(device)].failures;
    const auto found = failures.find(call);
    return found == failures.end() ? ft::Ok : found->second;
}

FtStatus SimDriver::HandleCallStatus(FtCall call, int device) const {
    if (const auto failed = callFailures_.find(call); failed != callFailures_.end())
        return failed->second;
    // UnpluggedDevice is negative as well, so it must be tested before the check below, which
    // would answer InvalidHandle and keep Close from releasing the handle.
    if (device == UnpluggedDevice)
        return call == FtCall::Close ? ft::Ok : ft::IoError;
    if (device < 0)
        return ft::InvalidHandle;
    return FailureFor(call, device);
}

int SimDriver::DeviceOf(FtHandle handle) const {
    const auto found = openHandles_.find(handle);
    return found == openHandles_.end() ? -1 : found->second;
}

FtStatus SimDriver::Record(SimCall call) {
    const FtStatus status = call.status;
    calls_.push_back(std::move(call));
    return status;
}

FtStatus SimDriver::DeviceCount(std::int32_t& count) {
    SimCall call = NewCall(FtCall::DeviceCount);
    if (const auto failed = callFailures_.find(FtCall::DeviceCount); failed != callFailures_.end())
        call.status = failed->second;
    else
        count = static_cast<std::int32_t>(devices_.size());
    return Record(std::move(call));
}

bool SimDriver::AnswersByIndex(SimCall& call, std::int32_t index) const {
    // The index is logged even when no device has it, and call.device then stays -1. A negative
    // index wraps: -1 is logged as 4294967295.
    call.values = {static_cast<std::uint32_t>(index)};
    const bool known = index >= 0 && static_cast<std::size_t>(index) < devices_.size();
    if (known)
        call.device = index;
    if (const auto failed = callFailures_.find(call.call); failed != callFailures_.end())
        call.status = failed->second;
    else if (!known)
        call.status = ft::DeviceNotFound;
    else
        call.status = FailureFor(call.call, index);
    return call.status == ft::Ok;
}

FtStatus SimDriver::DescriptionByIndex(std::int32_t index, char* buffer, std::size_t bufferSize) {
    SimCall call = NewCall(FtCall::DescriptionByIndex);
    if (AnswersByIndex(call, index) && bufferSize > 0) {
        const std::string& description = devices_[static_cast<std::size_t>(index)].description;
        // One byte is kept for the terminating null: "ABCDE" into a buffer of 4 gives "ABC". The
        // test for a size above 0 keeps bufferSize - 1 from wrapping round.
        const std::size_t length = std::min(description.size(), bufferSize - 1);
        std::memcpy(buffer, description.data(), length);
        buffer[length] = '\0';
    }
    return Record(std::move(call));
}

FtStatus SimDriver::OpenByDescription(const char* description, FtHandle& handle) {
    SimCall call = NewCall(FtCall::OpenByDescription);
    call.text = description;
    // A copy, because call is moved into Open before the lambda runs; a reference to call.text
    // would then compare with a moved-from string.
    const std::string text = call.text;
    return Open(
        std::move(call), [&](const SimDevice& d) { return d.description == text; }, handle);
}

FtStatus SimDriver::OpenBySerialNumber(const char* serialNumber, FtHandle& handle) {
    SimCall call = NewCall(FtCall::OpenBySerialNumber);
    call.text = serialNumber;
    const std::string text = call.text;
    return Open(
        std::move(call), [&](const SimDevice& d) { return d.serialNumber == text; }, handle);
}

FtStatus SimDriver::SerialNumberByIndex(std::int32_t index, std::string& serialNumber) {
    SimCall call = NewCall(FtCall::SerialNumberByIndex);
    if (AnswersByIndex(call, index))
        serialNumber = devices_[static_cast<std::size_t>(index)].serialNumber;
    return Record(std::move(call));
}

FtStatus SimDriver::Open(SimCall call, const std::function<bool(const SimDevice&)>& matches,
                         FtHandle& handle) {
    const auto device = std::find_if(devices_.begin(), devices_.end(), matches);
    // Noted before the status is settled, so that an open made to fail still logs the device it
    // would have reached.
    if (device != devices_.end())
        call.device = static_cast<int>(device - devices_.begin());
    if (const auto failed = callFailures_.find(call.call); failed != callFailures_.end())
        call.status = failed->second;
    else if (device == devices_.end())
        call.status = ft::DeviceNotFound;
    else if (const FtStatus status = FailureFor(call.call, call.device); status != ft::Ok)
        call.status = status;
    else {
        // The counter only goes up, so a closed handle stays unknown even after further opens.
        // Opening one device twice gives two handles, each closed on its own.
        handle = nextHandle_++;
        openHandles_[handle] = call.device;
    }
    return Record(std::move(call));
}

FtStatus SimDriver::ComPortName(FtHandle handle, std::string& portName) {
    SimCall call = NewCall(FtCall::ComPortName, DeviceOf(handle));
    call.status = HandleCallStatus(call.call, call.device);
    if (call.status == ft::Ok)
        portName = devices_[static_cast<std::size_t>(call.device)].portName;
    return Record(std::move(call));
}

FtStatus SimDriver::QueueStatus(FtHandle handle, std::uint32_t& rxBytes) {
    SimCall call = NewCall(FtCall::QueueStatus, DeviceOf(handle));
    call.status = HandleCallStatus(call.call, call.device);
    if (call.status == ft::Ok)
        rxBytes = 0;
    return Record(std::move(call));
}

FtStatus SimDriver::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    SimCall call = NewCall(FtCall::SetLatencyTimer, DeviceOf(handle));
    call.values = {milliseconds};
    call.status = HandleCallStatus(call.call, call.device);
    return Record(std::move(call));
}

FtStatus SimDriver::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    SimCall call = NewCall(FtCall::SetBitMode, DeviceOf(handle));
    call.values = {mask, mode};
    call.status = HandleCallStatus(call.call, call.device);
    // Kept for the observers, since call is moved away on the next line.
    const int device = call.device;
    const FtStatus status = Record(std::move(call));
    if (status == ft::Ok) {
        // An observer may add or remove observers.
        const std::map<int, BitModeObserver> observers = bitModeObservers_;
        // The copy fixes who is told this time: an observer removed by an earlier one in the loop
        // is still called, and one added is first called for the next bit mode.
        for (const auto& [number, observer] : observers)
            observer(device, mask, mode);
    }
    return status;
}

FtStatus SimDriver::ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) {
    SimCall call = NewCall(FtCall::ReadEeprom, DeviceOf(handle));
    call.status = HandleCallStatus(call.call, call.device);
    if (call.status == ft::Ok)
        image = EepromOf(devices_[static_cast<std::size_t>(call.device)]);
    return Record(std::move(call));
}

FtStatus SimDriver::Close(FtHandle handle) {
    SimCall call = NewCall(FtCall::Close, DeviceOf(handle));
    call.status = HandleCallStatus(call.call, call.device);
    // A Close made to fail leaves the handle open and counted by OpenHandleCount, so it can be
    // closed again once the failure is lifted.
    if (call.status == ft::Ok)
        openHandles_.erase(handle);
    return Record(std::move(call));
}

} // namespace adapter
