/*
 * Keeps simulated boxes plugged into one simulated driver and plugs, unplugs and replugs them by
 * serial number. Plug derives a box's options from the common ones and stores them in made_, from
 * which PlugAgain rebuilds the box; in between, its number waits in unplugged_. Receivers of the
 * signals may call back into the bench, so code that runs after a signal must not rely on
 * iterators or references taken before it.
 */
#include "simulated_bench.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sim {

// Pads to at least five digits: 1 gives SIM00001.
std::string SimulatedSerialNumber(int number) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "SIM%05d", number);
    return text;
}

SimulatedBench::SimulatedBench(SimulatedBoxOptions common, QObject* parent)
    : QObject(parent)
    , common_(std::move(common)) {
    // Each box starts from a copy of common_, so device lists left here would come along with
    // every box.
    common_.devicesBefore.clear();
    common_.devicesAfter.clear();
}

SimulatedBench::~SimulatedBench() {
    // The boxes unplug themselves from the driver, which must still be there.
    boxes_.clear();
}

std::string SimulatedBench::Plug(SimulatedFault fault) {
    SimulatedBoxOptions options = common_;
    options.fault = fault;
    // plugged_ counts all boxes ever made and does not go down on unplugging, so a number is not
    // given to a second box.
    options.serialNumber = SimulatedSerialNumber(plugged_ + 1);
    // A seed given for all boxes still gives each box meters of its own.
    if (options.seed)
        *options.seed += static_cast<std::uint32_t>(plugged_) * 101;
    // Stored before options is moved from, and with the shifted seed: given a common seed, the
    // third box gets it plus 202.
    made_[options.serialNumber] = options;
    boxes_.push_back(std::make_unique<SimulatedBox>(driver_, std::move(options)));
    ++plugged_;
    // Copied, because a receiver of the signal may unplug the box and destroy it.
    std::string serialNumber = boxes_.back()->SerialNumber();
    Q_EMIT Plugged(QString::fromStdString(serialNumber));
    return serialNumber;
}

bool SimulatedBench::Unplug(const std::string& serialNumber) {
    const auto found = std::find_if(boxes_.begin(), boxes_.end(), [&](const auto& box) {
        return box->SerialNumber() == serialNumber;
    });
    if (found == boxes_.end())
        return false;
    unplugged_.push_back(serialNumber);
    driver_.Unplug(serialNumber);
    // The box is still in boxes_ during this signal, so PlugAgain() called for it from a receiver
    // returns false.
    Q_EMIT Unplugged(QString::fromStdString(serialNumber));
    // Found again: a receiver of the signal may have plugged or unplugged.
    const auto box = std::find_if(boxes_.begin(), boxes_.end(), [&](const auto& candidate) {
        return candidate->SerialNumber() == serialNumber;
    });
    if (box != boxes_.end())
        boxes_.erase(box);
    return true;
}

bool SimulatedBench::PlugAgain(const std::string& serialNumber) {
    const auto found = std::find(unplugged_.begin(), unplugged_.end(), serialNumber);
    // Only a number that was unplugged and has no box now can come back.
    if (found == unplugged_.end() || Box(serialNumber) != nullptr)
        return false;
    unplugged_.erase(found);
    // A new box with the stored options, so it has the same fault and serial number as before.
    boxes_.push_back(std::make_unique<SimulatedBox>(driver_, made_.at(serialNumber)));
    Q_EMIT Plugged(QString::fromStdString(serialNumber));
    return true;
}

std::vector<std::string> SimulatedBench::UnpluggedBoxes() const {
    return unplugged_;
}

// The bench keeps ownership; a pointer is valid only until its box is unplugged or the bench ends.
std::vector<const SimulatedBox*> SimulatedBench::Boxes() const {
    std::vector<const SimulatedBox*> boxes;
    for (const auto& box : boxes_)
        boxes.push_back(box.get());
    return boxes;
}

SimulatedBox* SimulatedBench::Box(const std::string& serialNumber) {
    for (const auto& box : boxes_) {
        if (box->SerialNumber() == serialNumber)
            return box.get();
    }
    return nullptr;
}

} // namespace sim
