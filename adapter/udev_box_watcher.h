#pragma once

#include "adapter/box_watcher.h"

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace adapter {

// Watches the kernel's hotplug events (through libudev's monitor) on the
// USB devices, their serial ports and ttys, and lists the box chips again
// from sysfs after each burst of events. Linux only.
class UdevBoxWatcher final : public BoxWatcher {
    Q_OBJECT
public:
    explicit UdevBoxWatcher(QObject* parent = nullptr);
    ~UdevBoxWatcher() override;

    // Without a udev monitor (no netlink socket, as in some containers),
    // the boxes attached at start are still reported, and then no change.
    void Start() override;
    // Whether the hotplug events are received.
    bool Watching() const { return monitor_ != nullptr; }

private:
    void OnEvents();
    void ListAgain();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool started_ = false;
};

// The box chips attached, as sysfs lists them, with a recognised
// description.
std::vector<BoxIdentity> AttachedBoxes();

} // namespace adapter
