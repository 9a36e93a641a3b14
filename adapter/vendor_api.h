#pragma once

#include <cstddef>
#include <cstdint>

// The chip maker's driver library as this program calls it: the eight C
// functions it uses, with their argument layouts. Every function returns a
// 32-bit unsigned status, 0 for success. The library is loaded at run time,
// so only the function pointer types are declared here; the test stand-in
// defines the functions with these same types.

// The library's calling convention: the platform's own API convention on
// Windows (stdcall on 32-bit x86, the single x64 convention on 64-bit), the C
// convention elsewhere.
#if defined(_WIN32)
#define QUALVEN_VENDOR_CALL __stdcall
#else
#define QUALVEN_VENDOR_CALL
#endif

namespace adapter::vendor {

using Status = std::uint32_t;
// An opened device, as the library hands it out.
using Handle = void*;

// Flags of the listing call: the number of devices only, or one device's text
// by its index (passed in place of the first pointer), combined with which
// text (the USB description).
inline constexpr std::uint32_t ListNumberOnly = 0x80000000u;
inline constexpr std::uint32_t ListByIndex = 0x40000000u;
// Selects the USB description, both when listing and when opening.
inline constexpr std::uint32_t ByDescription = 2u;
// Selects the USB serial number, both when listing and when opening.
inline constexpr std::uint32_t BySerialNumber = 1u;
// Size of the buffer that receives a description when listing by index.
inline constexpr std::size_t DescriptionBufferSize = 64;

extern "C" {
// FT_ListDevices(first, second, flags): with ListNumberOnly, first is the
// address of a 32-bit count and second is null; with ListByIndex |
// ByDescription (or BySerialNumber), first is the device index itself and
// second the address of a DescriptionBufferSize-byte buffer for the
// NUL-terminated text.
using ListDevicesFunction = Status(QUALVEN_VENDOR_CALL*)(void* first, void* second,
                                                         std::uint32_t flags);
// FT_OpenEx(NUL-terminated description or serial number, ByDescription or
// BySerialNumber, address of the handle).
using OpenExFunction = Status(QUALVEN_VENDOR_CALL*)(const void* description, std::uint32_t flags,
                                                    Handle* handle);
// FT_GetComPortNumber(handle, address of a 32-bit signed number).
using GetComPortNumberFunction = Status(QUALVEN_VENDOR_CALL*)(Handle handle,
                                                              std::int32_t* comPortNumber);
// FT_GetQueueStatus(handle, address of a 32-bit count of received bytes).
using GetQueueStatusFunction = Status(QUALVEN_VENDOR_CALL*)(Handle handle, std::uint32_t* rxBytes);
// FT_SetLatencyTimer(handle, milliseconds).
using SetLatencyTimerFunction = Status(QUALVEN_VENDOR_CALL*)(Handle handle,
                                                             std::uint8_t milliseconds);
// FT_SetBitMode(handle, mask, mode).
using SetBitModeFunction = Status(QUALVEN_VENDOR_CALL*)(Handle handle, std::uint8_t mask,
                                                        std::uint8_t mode);
// FT_Close(handle).
using CloseFunction = Status(QUALVEN_VENDOR_CALL*)(Handle handle);
// FT_ReadEE(handle, word address in the EEPROM, address of the 16-bit word).
using ReadEeFunction = Status(QUALVEN_VENDOR_CALL*)(Handle handle, std::uint32_t wordOffset,
                                                    std::uint16_t* value);
}

} // namespace adapter::vendor
