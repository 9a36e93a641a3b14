#pragma once

#include "adapter/box_watcher.h"

namespace sim {

class SimulatedBench;

// Reports the simulated boxes as they are plugged and unplugged on the
// bench, at once: an unplugged box is reported before its port goes.
class SimulatedBoxWatcher final : public adapter::BoxWatcher {
    Q_OBJECT
public:
    // bench must outlive the watcher.
    explicit SimulatedBoxWatcher(SimulatedBench& bench, QObject* parent = nullptr);
    void Start() override;

private:
    void ListAgain();

    SimulatedBench& bench_;
    bool started_ = false;
};

} // namespace sim
