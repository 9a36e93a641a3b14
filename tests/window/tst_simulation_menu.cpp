/*
 * Drives the simulation menu as a user would and checks the simulated bench behind it. Each data
 * row is a list of menu paths; the test finds the action for a path, triggers it, then compares
 * the serial numbers and faults of the boxes left on the bench with the expected lists. Commands
 * run in order on one bench, so a later one depends on what the earlier ones plugged. A second
 * test checks where the menu is placed in a window's menu bar.
 */
#include "sim/simulated_bench.h"
#include "window/simulation_menu.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Walks a path such as "Débrancher>Tous": the first part is looked up in the given menu, the next
// in the submenu of the action found. Returns null when a part is missing or an inner part has no
// submenu, so the caller can name the path that failed.
QAction* Find(QMenu& menu, const QString& path) {
    QMenu* current = &menu;
    const QStringList parts = path.split(u'>');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The unplug menu is filled as it opens.
        if (i == parts.size() - 1)
            Q_EMIT current->aboutToShow();
        // Looked up after aboutToShow, since filling the menu may replace its actions. Should two
        // share a text, the last one is taken.
        QAction* found = nullptr;
        for (QAction* action : current->actions()) {
            if (action->text() == parts[i])
                found = action;
        }
        if (found == nullptr)
            return nullptr;
        if (i == parts.size() - 1)
            return found;
        current = found->menu();
        if (current == nullptr)
            return nullptr;
    }
    return nullptr;
}

sim::SimulatedBoxOptions Still() {
    sim::SimulatedBoxOptions options;
    options.pacingFactor = 0;
    return options;
}

} // namespace

class SimulationMenuTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plugsAndUnplugs_data();
    void plugsAndUnplugs();
    void lastInTheMenuBar();
};

// Boxes and faults are matched by position: the first fault belongs to the first serial number. A
// fault of 0 is a good box.
void SimulationMenuTest::plugsAndUnplugs_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<int>>("faults");
    using sim::SimulatedFault;
    // SIM00001 is plugged, good, before the commands.
    QTest::newRow("one good") << QStringList{u"Brancher un boîtier>bon"_s}
                              << QStringList{u"SIM00001"_s, u"SIM00002"_s} << QList<int>{0, 0};
    // A single command plugs both boxes, and both get the fault.
    QTest::newRow("two with a dead meter")
        << QStringList{u"Brancher deux boîtiers>meter2-dead"_s}
        << QStringList{u"SIM00001"_s, u"SIM00002"_s, u"SIM00003"_s}
        << QList<int>{0, int(SimulatedFault::Meter2Dead), int(SimulatedFault::Meter2Dead)};
    // The serial number of an unplugged box is not given to the next one: with SIM00001 gone, the
    // new box is SIM00002.
    QTest::newRow("unplug then plug another")
        << QStringList{u"Débrancher>SIM00001"_s, u"Brancher un boîtier>no-switch"_s}
        << QStringList{u"SIM00002"_s} << QList<int>{int(SimulatedFault::NoSwitch)};
    // The same box back, with its serial number and its fault.
    QTest::newRow("unplug then plug the same again")
        << QStringList{u"Brancher un boîtier>meter1-dead"_s, u"Débrancher>SIM00002"_s,
                       u"Rebrancher>SIM00002"_s}
        << QStringList{u"SIM00001"_s, u"SIM00002"_s}
        << QList<int>{0, int(SimulatedFault::Meter1Dead)};
    // Two boxes join the first, so "Tous" has three to remove and both lists end empty.
    QTest::newRow("unplug all") << QStringList{u"Brancher deux boîtiers>bons"_s,
                                               u"Débrancher>Tous"_s}
                                << QStringList{} << QList<int>{};
}

void SimulationMenuTest::plugsAndUnplugs() {
    QFETCH(QStringList, commands);
    QFETCH(QStringList, boxes);
    QFETCH(QList<int>, faults);
    sim::SimulatedBench bench(Still());
    // The first box is plugged before the menu is made, so the menu must also cope with boxes it
    // did not plug itself.
    bench.Plug();
    window::SimulationMenu menu(bench);
    for (const QString& command : commands) {
        QString path = command;
        // The action's text also carries the port name in brackets, which the data rows cannot
        // know. It is read from the bench here, while the box is still plugged. "Débrancher>Tous"
        // and "Rebrancher>…" do not match this prefix and are used as written.
        if (command.startsWith(u"Débrancher>SIM"_s)) {
            const QString serial = command.mid(command.indexOf(u'>') + 1);
            path = command + u" ("_s + bench.Box(serial.toStdString())->PortName() + u')';
        }
        QAction* action = Find(menu, path);
        QVERIFY2(action != nullptr, qPrintable(path));
        action->trigger();
    }
    QStringList plugged;
    QList<int> pluggedFaults;
    for (const sim::SimulatedBox* box : bench.Boxes()) {
        plugged.append(QString::fromStdString(box->SerialNumber()));
        pluggedFaults.append(int(box->Fault()));
    }
    QCOMPARE(plugged, boxes);
    QCOMPARE(pluggedFaults, faults);
    // The driver must agree with the bench: an unplugged box may not linger among its devices.
    QCOMPARE(bench.Driver().Devices().size(), std::size_t(boxes.size()));
}

void SimulationMenuTest::lastInTheMenuBar() {
    sim::SimulatedBench bench(Still());
    QMainWindow window;
    // An entry is there beforehand, so that being last means something: the bar then holds "Files"
    // and "Simulation", in that order.
    window.menuBar()->addAction(u"Files"_s);
    window::AddSimulationMenu(window, bench);
    QCOMPARE(window.menuBar()->actions().size(), 2);
    QCOMPARE(window.menuBar()->actions().constLast()->text(), u"Simulation"_s);
}

QTEST_MAIN(SimulationMenuTest)
#include "tst_simulation_menu.moc"
