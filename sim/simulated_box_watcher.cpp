/*
 * Lists the bench's recognised boxes anew at each plug or unplug signal and hands the full list to
 * Update.
 */
#include "simulated_box_watcher.h"

#include "adapter/box_listing.h"
#include "adapter/interface_detection.h"
#include "sim/simulated_bench.h"

#include <QTimer>

namespace sim {

SimulatedBoxWatcher::SimulatedBoxWatcher(SimulatedBench& bench, QObject* parent)
    : BoxWatcher(parent)
    , bench_(bench) {}

void SimulatedBoxWatcher::Start() {
    // A second call would connect the signals twice.
    if (started_)
        return;
    started_ = true;
    connect(&bench_, &SimulatedBench::Plugged, this, &SimulatedBoxWatcher::ListAgain);
    connect(&bench_, &SimulatedBench::Unplugged, this, &SimulatedBoxWatcher::ListAgain);
    // Boxes already plugged give no signal, so a first listing is queued; it runs from the event
    // loop, after Start has returned.
    QTimer::singleShot(0, this, &SimulatedBoxWatcher::ListAgain);
}

void SimulatedBoxWatcher::ListAgain() {
    // What the driver lists, as a real watcher would find it.
    std::vector<adapter::BoxIdentity> attached;
    for (const adapter::SimDevice& device : bench_.Driver().Devices()) {
        if (adapter::IsRecognisedInterface(device.description))
            attached.push_back({device.description, device.serialNumber, device.portName});
    }
    Update(attached);
}

} // namespace sim
