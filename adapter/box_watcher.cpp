/*
 * Compares each new list of boxes with the last one and signals the differences. For polling, a
 * timer runs Poll, which recognises boxes by description and serial number and gives Update either
 * the remembered entries or a full new listing. The remembered list ties the two together: Update
 * replaces it and the next Poll searches it.
 */
#include "box_watcher.h"

#include "adapter/interface_detection.h"

#include <QTimer>
#include <algorithm>

namespace adapter {

void BoxWatcher::Update(const std::vector<BoxIdentity>& attached) {
    std::vector<BoxIdentity> now;
    for (const BoxIdentity& box : attached) {
        // A box still without a port is not remembered, so the next poll finds it unknown and
        // lists again until the port appears.
        if (!box.portName.empty())
            now.push_back(box);
    }
    const auto contains = [](const std::vector<BoxIdentity>& boxes, const BoxIdentity& box) {
        return std::find(boxes.begin(), boxes.end(), box) != boxes.end();
    };
    std::vector<BoxIdentity> gone;
    std::vector<BoxIdentity> added;
    for (const BoxIdentity& box : present_) {
        if (!contains(now, box))
            gone.push_back(box);
    }
    for (const BoxIdentity& box : now) {
        if (!contains(present_, box))
            added.push_back(box);
    }
    // The new list is stored before the signals go out, so a directly connected slot that calls
    // Present() already sees it.
    present_ = std::move(now);
    for (const BoxIdentity& box : gone)
        Q_EMIT Unplugged(box);
    for (const BoxIdentity& box : added)
        Q_EMIT Plugged(box);
    Q_EMIT Listed();
}

PollingBoxWatcher::PollingBoxWatcher(FtDriver& driver, int intervalMilliseconds, QObject* parent)
    : BoxWatcher(parent)
    , driver_(driver)
    , interval_(std::max(intervalMilliseconds, 1)) {}

void PollingBoxWatcher::Start() {
    if (started_)
        return;
    started_ = true;
    auto* timer = new QTimer(this);
    timer->setInterval(interval_);
    connect(timer, &QTimer::timeout, this, &PollingBoxWatcher::Poll);
    timer->start();
    QTimer::singleShot(0, this, &PollingBoxWatcher::Poll);
}

void PollingBoxWatcher::Poll() {
    // Known boxes are not opened again: only the list is read.
    std::vector<BoxIdentity> attached;
    std::int32_t count = 0;
    // Leaving without Update keeps the last list: a failed count is not taken for every box being
    // unplugged.
    if (driver_.DeviceCount(count) != ft::Ok)
        return;
    bool unknown = false;
    for (std::int32_t index = 0; index < count && !unknown; ++index) {
        // The driver gets 64 of the 65 bytes, so the last one stays zero and ends the text.
        char text[65] = {};
        BoxIdentity box;
        if (driver_.DescriptionByIndex(index, text, sizeof text - 1) != ft::Ok)
            continue;
        box.description = text;
        if (!IsRecognisedInterface(box.description) ||
            driver_.SerialNumberByIndex(index, box.serialNumber) != ft::Ok)
            continue;
        const auto known =
            std::find_if(Present().begin(), Present().end(), [&](const BoxIdentity& seen) {
                return seen.description == box.description && seen.serialNumber == box.serialNumber;
            });
        // Without a serial number, two boxes of one description look alike, so such a box forces a
        // full listing at every poll.
        if (known == Present().end() || box.serialNumber.empty())
            unknown = true;
        else
            attached.push_back(*known);
    }
    Update(unknown ? ListBoxes(driver_) : attached);
}

} // namespace adapter
