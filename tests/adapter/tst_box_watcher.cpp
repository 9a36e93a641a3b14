#include "adapter/box_watcher.h"
#include "adapter/udev_box_watcher.h"
#include "adapter_bench.h"
#include "emulated_ftdi_box.h"

#include <QSignalSpy>
#include <QTest>
#include <set>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

const std::string BoxDescription = "Interface USB -> Compteur";

QString Text(const BoxIdentity& box) {
    return QString::fromStdString(box.description + " | " + box.serialNumber + " | " +
                                  box.portName);
}

QStringList Reported(const QSignalSpy& spy) {
    QStringList boxes;
    for (const QList<QVariant>& signal : spy)
        boxes.append(Text(signal.at(0).value<BoxIdentity>()));
    return boxes;
}

} // namespace

class BoxWatcherTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hotplugEvents_data();
    void hotplugEvents();
    void polling();
};

void BoxWatcherTest::hotplugEvents_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("tty");
    QTest::addColumn<QStringList>("plugged");
    const QString box = QString::fromStdString(BoxDescription);
    QTest::newRow("box") << box << u"ttyUSB4"_s << QStringList{box + u" | A5XK3RJT | ttyUSB4"_s};
    QTest::newRow("one-TIC box") << u"Interface USB 1 TIC"_s << u"ttyUSB0"_s
                                 << QStringList{u"Interface USB 1 TIC | A5XK3RJT | ttyUSB0"_s};
    // Another device of the same chip, or a box whose serial driver is not
    // bound: nothing to check.
    QTest::newRow("other device") << u"FT232R USB UART"_s << u"ttyUSB0"_s << QStringList{};
    QTest::newRow("box without port") << box << QString() << QStringList{};
}

// The kernel's add and remove events for the box's USB device and its
// serial port, as umockdev sends them to the program's udev monitor.
void BoxWatcherTest::hotplugEvents() {
    QFETCH(QString, product);
    QFETCH(QString, tty);
    QFETCH(QStringList, plugged);
    if (!EmulatedFtdiBox::Available())
        QSKIP("needs the USB emulation: run under umockdev-wrapper");
    // The emulated bus exists before the monitor, which then listens to it.
    EmulatedFtdiBox box(product.toStdString(), tty.toStdString(), 0x6001, false);
    UdevBoxWatcher watcher;
    QSignalSpy pluggedSpy(&watcher, &BoxWatcher::Plugged);
    QSignalSpy unpluggedSpy(&watcher, &BoxWatcher::Unplugged);
    QSignalSpy listedSpy(&watcher, &BoxWatcher::Listed);
    watcher.Start();
    QVERIFY(watcher.Watching());
    QCOMPARE(listedSpy.count(), 0);
    // The list at start, empty, is taken from the event loop, before the box
    // is plugged.
    QVERIFY(listedSpy.wait(10'000));
    QCOMPARE(pluggedSpy.count(), 0);

    // The chip is whole in sysfs before its first event is sent: the listing
    // that the events cause reports it, or it is never reported.
    box.Plug();
    QTRY_VERIFY_WITH_TIMEOUT(listedSpy.count() > 1, 10'000);
    QCOMPARE(Reported(pluggedSpy), plugged);
    QCOMPARE(Reported(unpluggedSpy), QStringList{});
    QCOMPARE(watcher.Present().size(), std::size_t(plugged.size()));

    // The chip leaves sysfs before the event loop takes its remove events.
    const qsizetype listingsBeforeUnplug = listedSpy.count();
    box.Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(listedSpy.count() > listingsBeforeUnplug, 10'000);
    QCOMPARE(Reported(unpluggedSpy), plugged);
    QVERIFY(watcher.Present().empty());
    QCOMPARE(pluggedSpy.count(), plugged.size());
}

// The vendor library's list, read at most once a poll: a box is opened only
// when first seen, and reported gone when the list no longer holds it.
void BoxWatcherTest::polling() {
    SimDriver driver(
        {Device("FT232R USB UART", "ttyUSB0"), SerialDevice(BoxDescription, "SIM00001", "pts/1")});
    PollingBoxWatcher watcher(driver, 10);
    QSignalSpy pluggedSpy(&watcher, &BoxWatcher::Plugged);
    QSignalSpy unpluggedSpy(&watcher, &BoxWatcher::Unplugged);
    watcher.Start();
    QCOMPARE(pluggedSpy.count(), 0);
    QTRY_COMPARE(pluggedSpy.count(), 1);
    QCOMPARE(Reported(pluggedSpy), QStringList{u"Interface USB -> Compteur | SIM00001 | pts/1"_s});

    driver.Plug(SerialDevice(BoxDescription, "SIM00002", "pts/2"));
    QTRY_COMPARE(pluggedSpy.count(), 2);
    QCOMPARE(Text(pluggedSpy.at(1).at(0).value<BoxIdentity>()),
             u"Interface USB -> Compteur | SIM00002 | pts/2"_s);

    // A whole poll after both boxes are known: they are listed, never opened
    // again.
    QSignalSpy listedSpy(&watcher, &BoxWatcher::Listed);
    driver.ClearCalls();
    QVERIFY(listedSpy.wait());
    std::set<int> listed;
    for (const SimCall& call : driver.Calls()) {
        QVERIFY(call.call != FtCall::OpenBySerialNumber && call.call != FtCall::OpenByDescription);
        if (call.call == FtCall::SerialNumberByIndex)
            listed.insert(call.device);
    }
    QCOMPARE(listed, (std::set<int>{1, 2}));
    QCOMPARE(pluggedSpy.count(), 2);

    QVERIFY(driver.Unplug("SIM00001"));
    QTRY_COMPARE(unpluggedSpy.count(), 1);
    QCOMPARE(Text(unpluggedSpy.at(0).at(0).value<BoxIdentity>()),
             u"Interface USB -> Compteur | SIM00001 | pts/1"_s);
    QCOMPARE(pluggedSpy.count(), 2);
}

QTEST_GUILESS_MAIN(BoxWatcherTest)
#include "tst_box_watcher.moc"
