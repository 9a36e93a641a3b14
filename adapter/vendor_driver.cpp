/*
 * Turns the driver interface's calls into calls through function pointers that the constructor
 * looks up in the loaded library; construction throws unless all of them are found, so the methods
 * call them without a null check. The two open methods note under the new handle what the device
 * was opened by, ComPortName reads that note to find the port, and Close drops it. Output
 * arguments are written only on success, except that QueueStatus hands the caller's variable
 * straight to the library.
 */
#include "vendor_driver.h"

#include "chip_configuration.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace adapter {

namespace {

constexpr char NotInstalledAdvice[] = "installer le pilote du fabricant de la puce";

// Function is deduced from the member passed in, so the cast yields exactly the pointer type
// declared for that entry. A missing symbol throws out of the constructor, and library_, already
// built, is released on the way.
template <typename Function>
void Resolve(const SharedLibrary& library, const std::string& libraryName, const char* name,
             Function& function) {
    void* const address = library.Symbol(name);
    if (address == nullptr)
        throw VendorLibraryError(libraryName + " incompl\u00e8te : la fonction " + name +
                                 " manque ; " + NotInstalledAdvice);
    function = reinterpret_cast<Function>(address);
}

vendor::Handle ToVendor(FtHandle handle) {
    // The seam keeps the library's handle as a number.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<vendor::Handle>(handle);
}

} // namespace

std::string VendorLibraryMissingText(const std::string& library) {
    return library + " introuvable : " + NotInstalledAdvice;
}

VendorDriver::VendorDriver(const std::string& library, std::filesystem::path usbDevicesFolder)
    : library_(std::make_unique<SharedLibrary>(library))
    , usbDevicesFolder_(std::move(usbDevicesFolder)) {
    if (!library_->Loaded()) {
        // Only a library that was not found gets the installation advice; one that was found but
        // did not load is reported with the loader's own failure text.
        if (library_->NotFound())
            throw VendorLibraryError(VendorLibraryMissingText(library));
        throw VendorLibraryError(library + " inutilisable : " + library_->Failure());
    }
    Resolve(*library_, library, "FT_ListDevices", functions_.listDevices);
    Resolve(*library_, library, "FT_OpenEx", functions_.openEx);
    Resolve(*library_, library, "FT_GetComPortNumber", functions_.getComPortNumber);
    Resolve(*library_, library, "FT_GetQueueStatus", functions_.getQueueStatus);
    Resolve(*library_, library, "FT_SetLatencyTimer", functions_.setLatencyTimer);
    Resolve(*library_, library, "FT_SetBitMode", functions_.setBitMode);
    Resolve(*library_, library, "FT_Close", functions_.close);
    Resolve(*library_, library, "FT_ReadEE", functions_.readEe);
}

FtStatus VendorDriver::DeviceCount(std::int32_t& count) {
    std::uint32_t number = 0;
    const FtStatus status = functions_.listDevices(&number, nullptr, vendor::ListNumberOnly);
    // On failure the caller's count keeps its former value.
    if (status == ft::Ok)
        count = static_cast<std::int32_t>(number);
    return status;
}

FtStatus VendorDriver::DescriptionByIndex(std::int32_t index, char* buffer,
                                          std::size_t bufferSize) {
    return TextByIndex(index, vendor::ByDescription, buffer, bufferSize);
}

FtStatus VendorDriver::SerialNumberByIndex(std::int32_t index, std::string& serialNumber) {
    // At 65 bytes this is one more than the longest text of 64, so TextByIndex finds room for the
    // NUL and text.data() can be read as a C string.
    std::array<char, vendor::DescriptionBufferSize + 1> text{};
    const FtStatus status = TextByIndex(index, vendor::BySerialNumber, text.data(), text.size());
    if (status == ft::Ok)
        serialNumber = text.data();
    return status;
}

FtStatus VendorDriver::TextByIndex(std::int32_t index, std::uint32_t which, char* buffer,
                                   std::size_t bufferSize) {
    // The library may fill the whole buffer without a NUL; one byte more
    // ends even such a text.
    std::array<char, vendor::DescriptionBufferSize + 1> text{};
    // The library takes the index in place of its first pointer.
    // NOLINTBEGIN(performance-no-int-to-ptr)
    const auto indexAsPointer =
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(index)));
    // NOLINTEND(performance-no-int-to-ptr)
    const FtStatus status =
        functions_.listDevices(indexAsPointer, text.data(), vendor::ListByIndex | which);
    if (status != ft::Ok)
        return status;
    // A text that fills the caller's buffer gets no NUL: 64 characters into 64 bytes copy 64 and
    // end there, while 10 characters put the NUL at buffer[10] and leave the rest untouched.
    // Callers must bound their reading by bufferSize.
    const std::size_t length = std::min(std::strlen(text.data()), bufferSize);
    std::memcpy(buffer, text.data(), length);
    if (length < bufferSize)
        buffer[length] = '\0';
    return status;
}

FtStatus VendorDriver::OpenByDescription(const char* description, FtHandle& handle) {
    vendor::Handle opened = nullptr;
    const FtStatus status = functions_.openEx(description, vendor::ByDescription, &opened);
    if (status == ft::Ok) {
        handle = reinterpret_cast<FtHandle>(opened);
        // Assignment replaces an entry left under the same handle value. The key's string is built
        // from description, which therefore must not be null.
        openKeys_[handle] = VendorDeviceKey{description, {}};
    }
    return status;
}

FtStatus VendorDriver::OpenBySerialNumber(const char* serialNumber, FtHandle& handle) {
    vendor::Handle opened = nullptr;
    const FtStatus status = functions_.openEx(serialNumber, vendor::BySerialNumber, &opened);
    if (status == ft::Ok) {
        handle = reinterpret_cast<FtHandle>(opened);
        // The non-empty serial number makes the Linux port search compare serial numbers instead
        // of product strings.
        openKeys_[handle] = VendorDeviceKey{{}, serialNumber};
    }
    return status;
}

FtStatus VendorDriver::ComPortName(FtHandle handle, std::string& portName) {
    // Starting at -1 means "no port" if the library succeeds without writing a number.
    std::int32_t number = -1;
    const FtStatus status = functions_.getComPortNumber(ToVendor(handle), &number);
    if (status != ft::Ok)
        return status;
    const auto opened = openKeys_.find(handle);
    std::string name = VendorPortName(
        number, opened == openKeys_.end() ? VendorDeviceKey{} : opened->second, usbDevicesFolder_);
    // The library succeeded here, yet without a port name the call has to fail; portName stays as
    // it was.
    if (name.empty())
        return ft::OtherError;
    portName = std::move(name);
    return ft::Ok;
}

FtStatus VendorDriver::QueueStatus(FtHandle handle, std::uint32_t& rxBytes) {
    return functions_.getQueueStatus(ToVendor(handle), &rxBytes);
}

FtStatus VendorDriver::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
    return functions_.setLatencyTimer(ToVendor(handle), milliseconds);
}

FtStatus VendorDriver::SetBitMode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
    return functions_.setBitMode(ToVendor(handle), mask, mode);
}

FtStatus VendorDriver::ReadEeprom(FtHandle handle, std::vector<std::uint8_t>& image) {
    // Words are gathered in a local image, so a read that fails halfway leaves the caller's image
    // whole.
    std::vector<std::uint8_t> read(Ft232rEepromBytes);
    for (std::uint32_t word = 0; word < Ft232rEepromWords; ++word) {
        std::uint16_t value = 0;
        if (const FtStatus status = functions_.readEe(ToVendor(handle), word, &value);
            status != ft::Ok)
            return status;
        // Low byte first: word 5 holding 0x1234 puts 0x34 at byte 10 and 0x12 at byte 11.
        const std::size_t low = 2 * std::size_t{word};
        read[low] = static_cast<std::uint8_t>(value & 0xFF);
        read[low + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    image = std::move(read);
    return ft::Ok;
}

FtStatus VendorDriver::Close(FtHandle handle) {
    const FtStatus status = functions_.close(ToVendor(handle));
    // A handle that failed to close keeps its key, so its port can still be looked up.
    if (status == ft::Ok)
        openKeys_.erase(handle);
    return status;
}

} // namespace adapter
