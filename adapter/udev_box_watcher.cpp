/*
 * Reports the attached boxes by listing them afresh after each change, without using what an event
 * says. Start opens the monitor and queues a first listing; after that the notifier calls
 * OnEvents, which empties the monitor and lists again. Both ways end in ListAgain, which hands the
 * whole list to Update.
 */
#include "udev_box_watcher.h"

#include "adapter/interface_detection.h"
#include "adapter/usb_chips.h"

#include <QSocketNotifier>
#include <QTimer>
#include <libudev.h>

namespace adapter {

std::vector<BoxIdentity> AttachedBoxes() {
    std::vector<BoxIdentity> boxes;
    for (AttachedChip& chip : ListAttachedChips()) {
        if (IsRecognisedInterface(chip.product))
            boxes.push_back(
                {std::move(chip.product), std::move(chip.serial), std::move(chip.portName)});
    }
    return boxes;
}

UdevBoxWatcher::UdevBoxWatcher(QObject* parent)
    : BoxWatcher(parent)
    , udev_(udev_new()) {}

UdevBoxWatcher::~UdevBoxWatcher() {
    // The notifier goes first, because it watches a descriptor that the monitor owns.
    notifier_.reset();
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
}

void UdevBoxWatcher::Start() {
    if (started_)
        return;
    // Set even if no monitor can be made, so a second Start neither tries again nor queues another
    // listing.
    started_ = true;
    if (udev_ != nullptr)
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ != nullptr) {
        for (const char* subsystem : {"usb", "usb-serial", "tty"})
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem, nullptr);
        // A monitor that cannot receive is dropped at once: a null monitor_ is what skips the
        // notifier below and makes Watching() false.
        if (udev_monitor_enable_receiving(monitor_) < 0) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    if (monitor_ != nullptr) {
        notifier_ =
            std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &UdevBoxWatcher::OnEvents);
    }
    // Listed after the monitor is on, so that no box plugged meanwhile is missed.
    QTimer::singleShot(0, this, &UdevBoxWatcher::ListAgain);
}

// Events left unread would make the notifier fire again; reading all that wait turns a burst into
// one listing.
void UdevBoxWatcher::OnEvents() {
    // The events only say that something changed; sysfs says what is there.
    while (udev_device* device = udev_monitor_receive_device(monitor_))
        udev_device_unref(device);
    ListAgain();
}

void UdevBoxWatcher::ListAgain() {
    Update(AttachedBoxes());
}

} // namespace adapter
