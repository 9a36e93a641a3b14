#pragma once

#include "adapter/box_listing.h"

#include <QObject>
#include <vector>

namespace adapter {

// Tells when interface boxes are plugged and unplugged. A box is reported
// once its serial port is there (the tty comes a moment after the USB
// device), and reported again, as unplugged then plugged, if its port
// changes. One backend per way of learning of it: the system's hotplug
// events, polling the chip maker's library, the simulated boxes.
//
// Lives in the event loop of the thread that made it; the signals come from
// that loop, never from inside Start().
class BoxWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts watching. The boxes already attached are reported as plugged
    // from the event loop, as if plugged at start.
    virtual void Start() = 0;
    // The boxes attached, as last reported.
    const std::vector<BoxIdentity>& Present() const { return present_; }

Q_SIGNALS:
    void Plugged(const adapter::BoxIdentity& box);
    void Unplugged(const adapter::BoxIdentity& box);
    // Ends each listing of the boxes, whether or not anything changed, after
    // its Plugged and Unplugged: every change seen so far has been reported.
    void Listed();

protected:
    // Takes the boxes now attached (those with no port left out) and
    // reports the differences from the last list: unplugged first.
    void Update(const std::vector<BoxIdentity>& attached);

private:
    std::vector<BoxIdentity> present_;
};

// Polls a driver's device list (ListBoxes) every interval: for the chip
// maker's library, which tells of no hotplug; the boxes are opened only
// when first seen, to learn their port.
class PollingBoxWatcher final : public BoxWatcher {
    Q_OBJECT
public:
    // At most one poll a second by default; driver must outlive the watcher.
    explicit PollingBoxWatcher(FtDriver& driver, int intervalMilliseconds = 1000,
                               QObject* parent = nullptr);
    void Start() override;

private:
    void Poll();

    FtDriver& driver_;
    int interval_;
    bool started_ = false;
};

} // namespace adapter

Q_DECLARE_METATYPE(adapter::BoxIdentity)
