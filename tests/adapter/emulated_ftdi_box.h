#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The library's own forward declarations, so that tests need not include it.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
// NOLINTEND(bugprone-reserved-identifier)

namespace adapter::testing {

// One vendor request sent to the chip (control OUT, request type 0x40).
struct VendorRequest {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    bool operator==(const VendorRequest&) const = default;
};

// An FT232R USB-serial chip on an emulated USB bus, for a program that runs
// under umockdev's preload library: its sysfs entries (bus 1, device 2,
// sysfs name "1-1", optionally a ttyUSB child of its first interface) and its
// usbfs device node, which answers control transfers: the string
// descriptors (language, manufacturer, product, serial), the vendor OUT
// requests, which it records, and the EEPROM read requests (vendor IN 0x90,
// the word address in wIndex), answered from its EEPROM image and recorded.
// Its 128-byte EEPROM wraps: word 64 is word 0 again. Claiming the interface and detaching or
// attaching the kernel driver succeed and are counted.
class EmulatedFtdiBox {
public:
    // Whether the process runs under umockdev; nothing can be emulated
    // otherwise.
    static bool Available();

    static constexpr char SerialNumber[] = "A5XK3RJT";

    // The chip is attached at once unless attached is false: then Plug()
    // attaches it, as a box plugged later.
    EmulatedFtdiBox(std::string product, const std::string& ttyName,
                    std::uint16_t productId = 0x6001, bool attached = true);
    EmulatedFtdiBox(const EmulatedFtdiBox&) = delete;
    EmulatedFtdiBox& operator=(const EmulatedFtdiBox&) = delete;
    ~EmulatedFtdiBox();

    // Takes write access to the USB device node away, as on a machine
    // without the program's udev rule (the node stays readable). Only a
    // process that is not root is then refused.
    void RefuseUsbWriteAccess();

    // Attaches the chip and sends the kernel's "add" events, for the USB
    // device, then its serial port; Unplug sends the "remove" events, the
    // other way round, and takes the chip away. Each does nothing when the
    // chip is already so.
    void Plug();
    void Unplug();

    std::vector<VendorRequest> VendorRequests() const;
    // The word addresses of the EEPROM read requests so far, in order.
    std::vector<std::uint16_t> EepromReads() const;
    // Replaces the EEPROM's image, that of a well-programmed box at first.
    void SetEeprom(std::vector<std::uint8_t> image);
    // Makes every EEPROM read request stall, as a chip that refuses it.
    void RefuseEepromReads();
    // Claims, releases, driver detaches and re-attaches asked for so far.
    int InterfaceTakeovers() const;

private:
    static int HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    bool Answer(UMockdevIoctlClient* client);
    std::vector<std::uint8_t> StringDescriptor(std::uint8_t index) const;

    void Attach();
    std::vector<std::string> SysPaths() const;

    std::string product_;
    std::string ttyName_;
    std::uint16_t productId_;
    bool attached_ = false;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;

    // The ioctls arrive on the testbed's worker thread.
    mutable std::mutex mutex_;
    std::vector<VendorRequest> vendorRequests_;
    std::vector<std::uint16_t> eepromReads_;
    std::vector<std::uint8_t> eeprom_;
    bool eepromRefused_ = false;
    int takeovers_ = 0;
    std::vector<void*> completedUrbs_;
};

} // namespace adapter::testing
