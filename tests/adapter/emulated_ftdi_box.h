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
// descriptors (language, manufacturer, product, serial), and the vendor OUT
// requests, which it records. Claiming the interface and detaching or
// attaching the kernel driver succeed and are counted.
class EmulatedFtdiBox {
public:
    // Whether the process runs under umockdev; nothing can be emulated
    // otherwise.
    static bool Available();

    static constexpr char SerialNumber[] = "A5XK3RJT";

    EmulatedFtdiBox(std::string product, const std::string& ttyName,
                    std::uint16_t productId = 0x6001);
    EmulatedFtdiBox(const EmulatedFtdiBox&) = delete;
    EmulatedFtdiBox& operator=(const EmulatedFtdiBox&) = delete;
    ~EmulatedFtdiBox();

    // Takes write access to the USB device node away, as on a machine
    // without the program's udev rule (the node stays readable). Only a
    // process that is not root is then refused.
    void RefuseUsbWriteAccess();

    std::vector<VendorRequest> VendorRequests() const;
    // Claims, releases, driver detaches and re-attaches asked for so far.
    int InterfaceTakeovers() const;

private:
    static int HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    bool Answer(UMockdevIoctlClient* client);
    std::vector<std::uint8_t> StringDescriptor(std::uint8_t index) const;

    std::string product_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;

    // The ioctls arrive on the testbed's worker thread.
    mutable std::mutex mutex_;
    std::vector<VendorRequest> vendorRequests_;
    int takeovers_ = 0;
    std::vector<void*> completedUrbs_;
};

} // namespace adapter::testing
