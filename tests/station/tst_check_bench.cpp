#include "adapter/box_listing.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_box_watcher.h"
#include "station/check_bench.h"
#include "station/record_context.h"
#include "station/station.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/station/station_rig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using boxcheck::Verdict;
using sim::SimulatedFault;

using checkrig::LastRouteMask;
using checkrig::LockFile;

namespace {

// The record's lines that name a box, the header left out.
QStringList RecordLines(const QTemporaryDir& folder) {
    QFile file(folder.path() + u"/enregistrements/bilan.csv"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u"\r\n"_s)) {
        if (line.contains(u"SIM0"_s))
            lines.append(line);
    }
    return lines;
}

} // namespace

class TestCheckBench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxesCheckedSideBySide();
    void unplugDuringCheckCancelsIt();
    void cancelLeavesNoMeterRouted();
    void cancelFromAStepEndsIt();
};

// Two boxes of one model, one with a dead meter: both checks run at once,
// each on its own box, each with its record line.
void TestCheckBench::boxesCheckedSideBySide() {
    sim::SimulatedBench boxes(checkrig::FastBox(SimulatedFault::None));
    boxes.Plug();
    boxes.Plug(SimulatedFault::Meter2Dead);
    QTemporaryDir folder;
    station::Station station(stationrig::FastStation(boxes.Driver(), folder));
    station::CheckBench bench(station, station::LaunchBench);
    QSignalSpy started(&bench, &station::CheckBench::CheckStarted);
    QSignalSpy finished(&bench, &station::CheckBench::CheckFinished);
    QSignalSpy adapterErrors(&bench, &station::CheckBench::AdapterError);

    for (const adapter::BoxIdentity& box : adapter::ListBoxes(boxes.Driver()))
        QVERIFY(bench.Check(box) != nullptr);
    // A box whose check runs is not checked twice.
    QCOMPARE(bench.Check(adapter::ListBoxes(boxes.Driver()).front()), nullptr);
    // Both run before either ends: side by side, not one after the other.
    QCOMPARE(started.count(), 2);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(bench.RunningCount(), std::size_t(2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60'000);

    QMap<QString, Verdict> verdicts;
    for (const QList<QVariant>& signal : finished) {
        const auto box = signal.at(0).value<adapter::BoxIdentity>();
        const auto report = signal.at(1).value<boxcheck::CheckReport>();
        QCOMPARE(report.serialNumber, QString::fromStdString(box.serialNumber));
        QCOMPARE(report.port, QString::fromStdString(box.portName));
        verdicts[report.serialNumber] = report.verdict;
    }
    QCOMPARE(verdicts.value(u"SIM00001"_s), Verdict::Pass);
    QCOMPARE(verdicts.value(u"SIM00002"_s), Verdict::Fail);
    const QStringList records = RecordLines(folder);
    QCOMPARE(records.size(), 2);
    QVERIFY(records.filter(u"SIM00001"_s).size() == 1 && records.filter(u"SIM00002"_s).size() == 1);
    QCOMPARE(adapterErrors.count(), 0);
    QCOMPARE(bench.RunningCount(), std::size_t(0));
}

// The box goes while its meter is read: the check ends at once, its line
// closed and its lock gone, the record saying "annulé", with no adapter error
// for the chip that is no longer there.
void TestCheckBench::unplugDuringCheckCancelsIt() {
    sim::SimulatedBench boxes(checkrig::FastBox(SimulatedFault::None));
    sim::SimulatedBoxWatcher watcher(boxes);
    QTemporaryDir folder;
    station::Station station(stationrig::FastStation(boxes.Driver(), folder));
    station::CheckBench bench(station, station::LaunchBench);
    bench.Follow(watcher);
    QSignalSpy finished(&bench, &station::CheckBench::CheckFinished);
    QSignalSpy adapterErrors(&bench, &station::CheckBench::AdapterError);
    QString port;
    bool lockWhileReading = false;
    connect(&bench, &station::CheckBench::CheckStarted, this,
            [&](const adapter::BoxIdentity& box, boxcheck::BoxCheck* check) {
                port = QString::fromStdString(box.portName);
                connect(check, &boxcheck::BoxCheck::StepDone, this, [&, box](const QString& step) {
                    // Meter 1 passed: meter 2 is read next. The box goes from
                    // the event loop, as a real one would.
                    if (step.startsWith(u"Compteur 1 : OK"_s)) {
                        QMetaObject::invokeMethod(
                            this,
                            [&, box] {
                                lockWhileReading = QFile::exists(LockFile(port));
                                boxes.Unplug(box.serialNumber);
                            },
                            Qt::QueuedConnection);
                    }
                });
            });
    watcher.Start();
    boxes.Plug();

    // A hang guard only: the check ends from inside the unplugging itself.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30'000);
    const auto report = finished.at(0).at(1).value<boxcheck::CheckReport>();
    QCOMPARE(report.verdict, Verdict::Cancelled);
    QCOMPARE(report.reason, QString::fromUtf8(station::BoxUnpluggedReason));
    QVERIFY(lockWhileReading);
    QVERIFY(!QFile::exists(LockFile(port)));
    const QStringList records = RecordLines(folder);
    QCOMPARE(records.size(), 1);
    QVERIFY2(records[0].contains(u"annulé"_s), qPrintable(records[0]));
    QCOMPARE(adapterErrors.count(), 0);
}

// Cancelled while its box stays plugged, a check leaves the box with no
// meter on its line.
void TestCheckBench::cancelLeavesNoMeterRouted() {
    sim::SimulatedBench boxes(checkrig::FastBox(SimulatedFault::None));
    boxes.Plug();
    const std::string serial = boxes.Plug();
    QTemporaryDir folder;
    station::Station station(stationrig::FastStation(boxes.Driver(), folder));
    station::CheckBench bench(station, station::LaunchBench);
    QSignalSpy finished(&bench, &station::CheckBench::CheckFinished);
    const adapter::BoxIdentity box = adapter::ListBoxes(boxes.Driver()).back();
    QCOMPARE(box.serialNumber, serial);
    boxcheck::BoxCheck* check = bench.Check(box);
    QVERIFY(check != nullptr);
    // Meter 1 is routed from the start of the check on.
    QCOMPARE(boxes.Box(serial)->RoutedMeter(), 1);

    QVERIFY(bench.Cancel(serial, u"essai"_s));
    QVERIFY(!bench.Cancel(serial, u"essai"_s));
    QCOMPARE(boxes.Box(serial)->RoutedMeter(), 0);
    QCOMPARE(LastRouteMask(boxes.Driver(), boxes.Box(serial)->BoxIndex()), 0x00);
    // The other box was never touched.
    QCOMPARE(LastRouteMask(boxes.Driver(), 0), -1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10'000);
    QCOMPARE(finished.at(0).at(1).value<boxcheck::CheckReport>().verdict, Verdict::Cancelled);
}

// Cancelled by a receiver of a step's line, the check goes no further: no
// next meter routed, no line opened again.
void TestCheckBench::cancelFromAStepEndsIt() {
    sim::SimulatedBench boxes(checkrig::FastBox(SimulatedFault::None));
    const std::string serial = boxes.Plug();
    QTemporaryDir folder;
    station::Station station(stationrig::FastStation(boxes.Driver(), folder));
    station::CheckBench bench(station, station::LaunchBench);
    QSignalSpy finished(&bench, &station::CheckBench::CheckFinished);
    const adapter::BoxIdentity box = adapter::ListBoxes(boxes.Driver()).front();
    boxcheck::BoxCheck* check = bench.Check(box);
    connect(check, &boxcheck::BoxCheck::StepDone, this, [&](const QString& step) {
        if (step.startsWith(u"Compteur 1 : OK"_s))
            bench.Cancel(serial, u"essai"_s);
    });
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30'000);
    QCOMPARE(boxes.Box(serial)->RoutedMeter(), 0);
    QCOMPARE(LastRouteMask(boxes.Driver(), 0), 0x00);
    QVERIFY(!QFile::exists(LockFile(QString::fromStdString(box.portName))));
    QCOMPARE(finished.at(0).at(1).value<boxcheck::CheckReport>().verdict, Verdict::Cancelled);
}

QTEST_GUILESS_MAIN(TestCheckBench)
#include "tst_check_bench.moc"
