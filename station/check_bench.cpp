/*
 * Runs one check per plugged box, each in a slot that owns both the box's adapter layer and the
 * check using it. A slot enters the list before its check starts and leaves it when the queued
 * Finished signal arrives, which is also when the report goes out. Cancelling does not remove a
 * slot itself: it asks the check to stop and leaves the rest to that same path. Only the
 * destructor cuts it short.
 */
#include "check_bench.h"

#include "adapter/box_watcher.h"
#include "station/station.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace station {

// Held through a pointer so that its address stays put while the vector grows or shrinks: the
// signal handlers identify a slot by that address.
struct CheckBench::Slot {
    adapter::BoxIdentity identity;
    std::unique_ptr<adapter::DriverMeterBox> box;
    // Destroyed first: it uses the box above.
    std::unique_ptr<boxcheck::BoxCheck> check;
};

CheckBench::CheckBench(Station& station, const char* launch, QObject* parent)
    : QObject(parent)
    , station_(station)
    , launch_(launch) {}

CheckBench::~CheckBench() {
    // The checks end here: no signal of theirs may reach the bench half gone.
    for (const auto& slot : slots_) {
        if (slot->check) {
            slot->check->disconnect(this);
            // Adapter errors come through a callback given to OpenBox, not a signal of the check,
            // so the disconnect above does not silence them.
            slot->box->SetAdapterErrorsShown(false);
            slot->check->Cancel(u"arrêt du banc"_s);
        }
    }
}

boxcheck::BoxCheck* CheckBench::Check(const adapter::BoxIdentity& box) {
    // A slot whose check has ended but is not yet reported does not block a new check.
    if (Slot* running = Find(box.serialNumber);
        running != nullptr && running->check && running->check->Running())
        return nullptr;
    auto slot = std::make_unique<Slot>();
    Slot* const raw = slot.get();
    slot->identity = box;
    // Several boxes of one model share their description.
    slot->box = station_.OpenBox(
        [this, raw](const std::string& text) {
            Q_EMIT AdapterError(raw->identity, QString::fromUtf8(text));
        },
        box.serialNumber);
    slot->check = station_.MakeCheck(*slot->box, launch_);
    boxcheck::BoxCheck* const check = slot->check.get();
    connect(check, &boxcheck::BoxCheck::WriteFailed, this,
            [this, raw](const QString& text) { Q_EMIT WriteFailed(raw->identity, text); });
    // Queued: the check is not deleted from inside its own signal.
    connect(
        check, &boxcheck::BoxCheck::Finished, this, [this, raw] { OnFinished(raw); },
        Qt::QueuedConnection);
    // Stored and announced before Start, so listeners can connect in time for the first step and
    // RunningCount already includes the check.
    slots_.push_back(std::move(slot));
    Q_EMIT CheckStarted(box, check);
    check->Start();
    return check;
}

bool CheckBench::Cancel(const std::string& serialNumber, const QString& reason) {
    for (const auto& slot : slots_) {
        // Goes on past a slot that has ended but still waits for its report, as a newer one may
        // hold the same serial number.
        if (slot->identity.serialNumber == serialNumber && slot->check && slot->check->Running()) {
            slot->check->Cancel(reason);
            return true;
        }
    }
    return false;
}

void CheckBench::CancelAll(const QString& reason) {
    for (const auto& slot : slots_) {
        if (slot->check && slot->check->Running())
            slot->check->Cancel(reason);
    }
}

void CheckBench::Follow(adapter::BoxWatcher& watcher) {
    connect(&watcher, &adapter::BoxWatcher::Plugged, this,
            [this](const adapter::BoxIdentity& box) { Check(box); });
    connect(&watcher, &adapter::BoxWatcher::Unplugged, this, &CheckBench::OnUnplugged);
}

std::size_t CheckBench::RunningCount() const {
    return slots_.size();
}

void CheckBench::OnUnplugged(const adapter::BoxIdentity& box) {
    for (const auto& slot : slots_) {
        if (slot->identity == box && slot->check && slot->check->Running()) {
            // The chip is gone: releasing its lines fails, as it must, and
            // says nothing.
            slot->box->SetAdapterErrorsShown(false);
            slot->check->Cancel(QString::fromUtf8(BoxUnpluggedReason));
        }
    }
}

void CheckBench::OnFinished(Slot* slot) {
    // The pointer is only compared, not followed, until it is found in the list.
    const auto found = std::find_if(slots_.begin(), slots_.end(), [slot](const auto& candidate) {
        return candidate.get() == slot;
    });
    if (found == slots_.end())
        return;
    // Shared, so that the queued lambda below can hold a reference of its own.
    std::shared_ptr<Slot> done = std::move(*found);
    // Removed before CheckFinished is emitted: a listener may start a new check at once, and
    // RunningCount no longer includes this one.
    slots_.erase(found);
    // The report and identity are copied out because the slot is given up before the signal that
    // carries them.
    const boxcheck::CheckReport report = done->check->Report();
    const adapter::BoxIdentity identity = done->identity;
    // The check, with the adapter layer it uses, goes once its own signals
    // are delivered.
    QMetaObject::invokeMethod(
        this, [done] {}, Qt::QueuedConnection);
    // From here the queued lambda holds the last reference, so the slot dies when the event loop
    // disposes of that call.
    done.reset();
    Q_EMIT CheckFinished(identity, report);
}

CheckBench::Slot* CheckBench::Find(const std::string& serialNumber) {
    for (const auto& slot : slots_) {
        if (slot->identity.serialNumber == serialNumber)
            return slot.get();
    }
    return nullptr;
}

} // namespace station
