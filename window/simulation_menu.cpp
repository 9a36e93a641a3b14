/*
 * Drives the simulated bench from menu actions. The plug submenus are filled once, since the
 * faults are a fixed table; those that name boxes are rebuilt from the bench whenever they open.
 * An action keeps a box's serial number rather than the box, and the bench looks it up when the
 * action runs.
 */
#include "simulation_menu.h"

#include "sim/simulated_bench.h"
#include "window/error_box.h"

#include <QMainWindow>
#include <QMenuBar>
#include <system_error>

using namespace Qt::StringLiterals;

namespace window {

namespace {

QString Name(std::string_view text) {
    // The length is passed because a string_view need not end in a null.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SimulationMenu::SimulationMenu(sim::SimulatedBench& bench, QWidget* parent)
    : QMenu(u"Simulation"_s, parent)
    , bench_(bench) {
    setObjectName(u"SimulationMenu"_s);
    FillPlugMenu(*addMenu(u"Brancher un boîtier"_s), 1);
    FillPlugMenu(*addMenu(u"Brancher deux boîtiers"_s), 2);
    unplug_ = addMenu(u"Débrancher"_s);
    unplug_->setObjectName(u"UnplugMenu"_s);
    // The boxes change between two openings of the menu.
    connect(unplug_, &QMenu::aboutToShow, this, &SimulationMenu::FillUnplugMenu);
    // Filled now as well, so that the submenu has its entries before it is first opened.
    FillUnplugMenu();
    // The same box plugged back, as an operator retests a box.
    plugAgain_ = addMenu(u"Rebrancher"_s);
    plugAgain_->setObjectName(u"PlugAgainMenu"_s);
    // Filled as it opens, and as its menu opens, where it is greyed when no
    // box is there to plug back.
    connect(plugAgain_, &QMenu::aboutToShow, this, &SimulationMenu::FillPlugAgainMenu);
    connect(this, &QMenu::aboutToShow, this, &SimulationMenu::FillPlugAgainMenu);
    FillPlugAgainMenu();
}

void SimulationMenu::FillPlugAgainMenu() {
    plugAgain_->clear();
    for (const std::string& serial : bench_.UnpluggedBoxes())
        plugAgain_->addAction(QString::fromStdString(serial), this,
                              [this, serial] { bench_.PlugAgain(serial); });
    plugAgain_->setEnabled(!bench_.UnpluggedBoxes().empty());
}

void SimulationMenu::FillPlugMenu(QMenu& menu, int boxes) {
    // Copied into each action with its own box count. With two boxes, a failure on the second
    // shows the error box and leaves the first one plugged.
    const auto plug = [this, boxes](sim::SimulatedFault fault) {
        try {
            for (int i = 0; i < boxes; ++i)
                bench_.Plug(fault);
        } catch (const std::system_error& error) {
            ShowApplicationErrorBox(this, QString::fromLocal8Bit(error.what()));
        }
    };
    menu.addAction(boxes == 1 ? u"bon"_s : u"bons"_s, this,
                   [plug] { plug(sim::SimulatedFault::None); });
    for (const sim::SimulatedFaultName& entry : sim::SimulatedFaultNames)
        menu.addAction(Name(entry.name), this, [plug, fault = entry.fault] { plug(fault); });
}

void SimulationMenu::FillUnplugMenu() {
    unplug_->clear();
    for (const sim::SimulatedBox* box : bench_.Boxes()) {
        // Copied, because the box may be gone by the time the action runs.
        const std::string serial = box->SerialNumber();
        unplug_->addAction(QString::fromStdString(serial) + u" ("_s + box->PortName() + u')', this,
                           [this, serial] { bench_.Unplug(serial); });
    }
    unplug_->addSeparator();
    QAction* all = unplug_->addAction(u"Tous"_s, this, [this] {
        // Boxes() is asked again on each turn, as unplugging changes it; the loop ends only
        // because each Unplug takes the front box out.
        while (!bench_.Boxes().empty())
            bench_.Unplug(bench_.Boxes().front()->SerialNumber());
    });
    all->setEnabled(!bench_.Boxes().empty());
}

SimulationMenu* AddSimulationMenu(QMainWindow& window, sim::SimulatedBench& bench) {
    auto* menu = new SimulationMenu(bench, &window);
    window.menuBar()->addMenu(menu);
    return menu;
}

} // namespace window
