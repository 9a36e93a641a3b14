#pragma once

#include <QMenu>

class QMainWindow;

namespace sim {
class SimulatedBench;
}

namespace window {

// The "Simulation" menu: plugs a good box or one with a fault, two at once,
// and unplugs a box or all of them, on the simulated boxes, so that a person
// can try the plugging and unplugging of a bench without hardware. Added to
// the window's menu bar only when the program simulates.
class SimulationMenu : public QMenu {
    Q_OBJECT
public:
    // bench must outlive the menu.
    SimulationMenu(sim::SimulatedBench& bench, QWidget* parent = nullptr);

private:
    void FillPlugMenu(QMenu& menu, int boxes);
    void FillUnplugMenu();
    void FillPlugAgainMenu();

    sim::SimulatedBench& bench_;
    QMenu* unplug_ = nullptr;
    QMenu* plugAgain_ = nullptr;
};

// Adds the menu to the end of window's menu bar; the window owns it.
SimulationMenu* AddSimulationMenu(QMainWindow& window, sim::SimulatedBench& bench);

} // namespace window
