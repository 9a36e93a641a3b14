#pragma once

#include "adapter/sim_driver.h"
#include "sim/simulated_box.h"
#include "sim/simulated_fault.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Simulated interface boxes on one simulated chip driver, which lists them
// all: each with its own USB serial number ("SIM00001", "SIM00002", ... in
// the order they are plugged, never given twice) and its own
// pseudo-terminal port. Boxes can be plugged and unplugged at any time, as
// an operator does on a bench; the signals say so after the driver lists or
// no longer lists the box.
//
// Lives on the thread that created it, like its boxes.
class SimulatedBench : public QObject {
    Q_OBJECT
public:
    // Every box is made with these options, except its serial number and
    // its fault.
    explicit SimulatedBench(SimulatedBoxOptions common = {}, QObject* parent = nullptr);
    ~SimulatedBench() override;

    adapter::SimDriver& Driver() { return driver_; }

    // Plugs a new box with that fault (None for a good box); returns its
    // serial number. Throws std::system_error when no pseudo-terminal can be
    // made.
    std::string Plug(SimulatedFault fault = SimulatedFault::None);
    // Unplugs the box of that serial number: the driver no longer lists it,
    // Unplugged is emitted, then its port goes. False when no such box is
    // plugged.
    bool Unplug(const std::string& serialNumber);
    // Plugs again a box unplugged earlier, with its serial number and its
    // fault, as an operator plugs the same box back; false when no box of
    // that serial number was unplugged, or it is plugged already.
    bool PlugAgain(const std::string& serialNumber);
    // The boxes unplugged and not plugged again, oldest first.
    std::vector<std::string> UnpluggedBoxes() const;

    // The plugged boxes, in the order they were plugged.
    std::vector<const SimulatedBox*> Boxes() const;
    // The box of that serial number, null when none is plugged.
    SimulatedBox* Box(const std::string& serialNumber);

Q_SIGNALS:
    void Plugged(const QString& serialNumber);
    // The box is still there to be asked (its port name) during the signal.
    void Unplugged(const QString& serialNumber);

private:
    SimulatedBoxOptions common_;
    adapter::SimDriver driver_;
    std::vector<std::unique_ptr<SimulatedBox>> boxes_;
    // What each box was made with, to plug it again the same.
    std::map<std::string, SimulatedBoxOptions> made_;
    std::vector<std::string> unplugged_;
    int plugged_ = 0;
};

// "SIM" and the number on five digits: SimulatedSerialNumber(1) is "SIM00001".
std::string SimulatedSerialNumber(int number);

} // namespace sim
