/*
 * Tests the adapter layer against simulated devices, from the error texts through the single
 * driver calls of D2XXUnit to the listing, opening and closing done by iotst. Most tests build an
 * AdapterBench, make one call and compare the returned status, the error boxes and the calls that
 * reached the driver. The data tables hold the expected behaviour, down to the spacing of messages
 * and the order of driver calls. Every bench is local to its test function, so no state passes
 * from one row to the next.
 */
#include "adapter_bench.h"

#include <QTest>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

// The index in each name lets a test tell which device ended up in which slot.
std::vector<SimDevice> Devices(int count) {
    std::vector<SimDevice> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        devices.push_back(Device("Device " + std::to_string(i)));
    return devices;
}

// Converts every slot, including those the listing did not write, so that a comparison also covers
// what must stay unchanged.
QStringList Slots(const AdapterDescriptionList& names) {
    QStringList slots;
    for (const std::string& name : names)
        slots << QString::fromStdString(name);
    return slots;
}

} // namespace

// Qt Test runs the private slots as tests; one with a partner ending in _data runs once for each
// row of that table.
class AdapterLayerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorText_data();
    void errorText();
    void failedCallShowsItsContext_data();
    void failedCallShowsItsContext();
    void hiddenErrorsStillReturnTheStatus();
    void failedDescriptionReadKeepsTheLastOne();
    void openNameBuffer_data();
    void openNameBuffer();
    void listing_data();
    void listing();
    void openByDescription_data();
    void openByDescription();
    void closeIfOpen();
};

void AdapterLayerTest::errorText_data() {
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("text");
    const QString context = u"FT_SetBitMode "_s;
    // The order is significant: the first suffix belongs to status 1 and the last to status 17. A
    // suffix put in the middle would shift the status of all that follow.
    const char* suffixes[] = {
        " - Invalid handle...",
        " - Device not found...",
        " - Device not opened...",
        " - General IO error...",
        " - Insufficient resources...",
        " - Invalid parameter...",
        " - Invalid baud rate...",
        " Device not opened for erase...",
        " Device not opened for write...",
        " - Failed to write...",
        " - EEPROM read failed...",
        " - EEPROM write failed...",
        " - EEPROM erase failed...",
        " - EEPROM not present...",
        " - EEPROM not programmed...",
        " - Invalid arguments...",
        " - Other error ...",
    };
    quint32 status = 1;
    for (const char* suffix : suffixes) {
        QTest::addRow("status %u", status) << status << context + QLatin1StringView(suffix);
        ++status;
    }
    // Outside 1 to 17 the whole text is empty; the context is dropped too.
    QTest::newRow("status 0") << 0u << QString();
    QTest::newRow("status 18") << 18u << QString();
    QTest::newRow("largest status") << 0xFFFFFFFFu << QString();
}

void AdapterLayerTest::errorText() {
    QFETCH(quint32, status);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(AdapterErrorText("FT_SetBitMode ", status)), text);
}

// The call travels as an int, which Qt Test can store without a metatype declaration. Two of the
// contexts end in a space of their own, so the latency and bit mode texts have two spaces before
// the dash.
void AdapterLayerTest::failedCallShowsItsContext_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("text");
    QTest::newRow("count") << int(FtCall::DeviceCount)
                           << u"GetFTDeviceCount - Device not found..."_s;
    QTest::newRow("description") << int(FtCall::DescriptionByIndex)
                                 << u"GetFTDeviceDescription - Device not found..."_s;
    QTest::newRow("open") << int(FtCall::OpenByDescription)
                          << u"Open_USB_Device_By_Device_Description - Device not found..."_s;
    QTest::newRow("queue") << int(FtCall::QueueStatus)
                           << u"FT_GetQueueStatus - Device not found..."_s;
    QTest::newRow("latency") << int(FtCall::SetLatencyTimer)
                             << u"FT_SetLatencyTimer  - Device not found..."_s;
    QTest::newRow("bit mode") << int(FtCall::SetBitMode)
                              << u"FT_SetBitMode  - Device not found..."_s;
    QTest::newRow("close") << int(FtCall::Close) << u"FT_Close - Device not found..."_s;
    QTest::newRow("open by serial number")
        << int(FtCall::OpenBySerialNumber)
        << u"Open_USB_Device_By_Serial_Number - Device not found..."_s;
}

void AdapterLayerTest::failedCallShowsItsContext() {
    QFETCH(int, call);
    QFETCH(QString, text);
    AdapterBench bench({Device("Box")});
    // Set on the driver rather than on a device, so the failure also reaches the queue, latency,
    // bit mode and close calls, which are made here without opening anything first.
    bench.driver.FailCall(FtCall(call), ft::DeviceNotFound);

    FtStatus status = ft::Ok;
    switch (FtCall(call)) {
    case FtCall::DeviceCount:
        status = bench.unit.GetFTDeviceCount();
        break;
    case FtCall::DescriptionByIndex:
        status = bench.unit.GetFTDeviceDescription(0);
        break;
    case FtCall::OpenByDescription:
        status = bench.unit.Open_USB_Device_By_Device_Description("Box");
        break;
    case FtCall::QueueStatus:
        status = bench.unit.ReadAdapterQueueStatus();
        break;
    case FtCall::SetLatencyTimer:
        status = bench.unit.SetAdapterLatency(16);
        break;
    case FtCall::SetBitMode:
        status = bench.unit.SetAdapterBitMode(0x11, 0x20);
        break;
    case FtCall::Close:
        status = bench.unit.CloseAdapter();
        break;
    case FtCall::OpenBySerialNumber:
        status = bench.unit.Open_USB_Device_By_Serial_Number("SIM00001");
        break;
    // No row uses these calls; if one is added, the test fails here instead of comparing a status
    // that was not set.
    case FtCall::ComPortName:
    case FtCall::SerialNumberByIndex:
    case FtCall::ReadEeprom:
        QFAIL("no wrapper for this call");
    }
    QCOMPARE(status, ft::DeviceNotFound);
    // Comparing the whole list also proves that one failure shows exactly one box.
    QCOMPARE(bench.errorBoxes, QStringList{text});
}

// The flag silences the box but must leave the returned status alone.
void AdapterLayerTest::hiddenErrorsStillReturnTheStatus() {
    AdapterBench bench;
    bench.unit.AdapterErrorsShown = false;
    bench.driver.FailCall(FtCall::DeviceCount, ft::IoError);
    QCOMPARE(bench.unit.GetFTDeviceCount(), ft::IoError);
    QVERIFY(bench.errorBoxes.isEmpty());

    bench.unit.AdapterErrorsShown = true;
    // Status 18 has no text, yet the failure still opens a box, with an empty message.
    bench.driver.FailCall(FtCall::DeviceCount, 18);
    QCOMPARE(bench.unit.GetFTDeviceCount(), FtStatus(18));
    QCOMPARE(bench.errorBoxes, QStringList{QString()});
}

// The first read succeeds to give AdapterDescription a known value, which the failed second read
// must neither clear nor overwrite.
void AdapterLayerTest::failedDescriptionReadKeepsTheLastOne() {
    AdapterBench bench(
        {Device("First"), FailingDevice("Second", FtCall::DescriptionByIndex, ft::IoError)});
    QCOMPARE(bench.unit.GetFTDeviceDescription(0), ft::Ok);
    QCOMPARE(bench.unit.AdapterDescription, "First");
    QCOMPARE(bench.unit.GetFTDeviceDescription(1), ft::IoError);
    QCOMPARE(bench.unit.AdapterDescription, "First");
}

// The name buffer has room for 49 characters and the terminating zero, so names of 50 and 60
// characters are both cut to 49.
void AdapterLayerTest::openNameBuffer_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("opened");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("49") << 49 << 49;
    QTest::newRow("50") << 50 << 49;
    QTest::newRow("60") << 60 << 49;
}

void AdapterLayerTest::openNameBuffer() {
    QFETCH(int, length);
    QFETCH(int, opened);
    std::string description;
    // The letters run from A to Z and start again, so a name cut in the wrong place or shifted
    // would differ from the expected one.
    for (int i = 0; i < length; ++i)
        description += char('A' + i % 26);
    // The device carries the cut name, so the open succeeds only if the unit passes on the cut
    // name as well.
    AdapterBench bench({Device(description.substr(0, std::size_t(opened)))});

    QCOMPARE(bench.unit.Open_USB_Device_By_Device_Description(description), ft::Ok);
    const auto& buffer = bench.unit.OpenNameBuffer();
    // Reading the buffer as a C string also checks that it is terminated.
    QCOMPARE(std::string(buffer.data()), description.substr(0, std::size_t(opened)));
    // The open is the first call: used directly, the unit neither counts the devices nor reads
    // their descriptions beforehand.
    QCOMPARE(bench.driver.Calls().at(0).text, description.substr(0, std::size_t(opened)));
    QVERIFY(bench.unit.AdapterHandle != 0);
}

// Each row gives the devices, a status for the count call (0 for success), the slots expected
// afterwards, the number of description reads and the number of error boxes.
void AdapterLayerTest::listing_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<int>("countFailure");
    QTest::addColumn<QStringList>("expectedSlots");
    QTest::addColumn<int>("descriptionReads");
    QTest::addColumn<int>("errorBoxes");

    // Must match the "old" that listing() puts in every slot before the call.
    const QStringList untouched(int(AdapterListSlots), u"old"_s);
    // Replaces slots from the front and leaves the rest at "old"; two names change slots 0 and 1.
    // There must be no more names than slots.
    auto filled = [&](const QStringList& names) {
        QStringList result = untouched;
        for (int i = 0; i < names.size(); ++i)
            result[i] = names[i];
        return result;
    };
    QTest::newRow("no device") << std::vector<SimDevice>{} << 0 << untouched << 0 << 0;
    // Without a count no description is read, and the list keeps its old contents.
    QTest::newRow("count fails") << Devices(2) << int(ft::IoError) << untouched << 0 << 1;
    QTest::newRow("two devices") << Devices(2) << 0 << filled({u"Device 0"_s, u"Device 1"_s}) << 2
                                 << 0;
    // "C" moves up into slot 1 because the failed read of "B" uses up no slot, though it does show
    // a box.
    QTest::newRow("failed read left out without a gap")
        << std::vector<SimDevice>{Device("A"),
                                  FailingDevice("B", FtCall::DescriptionByIndex, ft::IoError),
                                  Device("C")}
        << 0 << filled({u"A"_s, u"C"_s}) << 3 << 1;

    QStringList first20;
    for (int i = 0; i < 20; ++i)
        first20 << u"Device %1"_s.arg(i);
    // Reading stops when the 20 slots are full: 20 reads, not 25.
    QTest::newRow("25 devices: the first 20") << Devices(25) << 0 << first20 << 20 << 0;

    // Device 3 fails, so Device 20 takes the last slot. Filling 20 slots then takes 21 reads.
    std::vector<SimDevice> withFailure = Devices(25);
    withFailure[3].failures[FtCall::DescriptionByIndex] = ft::IoError;
    QStringList skipping3 = first20;
    skipping3.removeAt(3);
    skipping3 << u"Device 20"_s;
    QTest::newRow("25 devices, one failing") << withFailure << 0 << skipping3 << 21 << 1;
}

void AdapterLayerTest::listing() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(int, countFailure);
    QFETCH(QStringList, expectedSlots);
    QFETCH(int, descriptionReads);
    QFETCH(int, errorBoxes);
    AdapterBench bench(devices);
    bench.driver.FailCall(FtCall::DeviceCount, FtStatus(countFailure));
    // Set beforehand so that the last check shows that listing clears it, whether or not the count
    // succeeded.
    bench.box.AdapterOpen = true;

    AdapterDescriptionList names;
    names.fill("old");
    bench.box.ListAdapterDescriptions(names);

    QCOMPARE(Slots(names), expectedSlots);
    // The 1 is the count call, which is made even when it fails or finds no device.
    QCOMPARE(bench.driver.Calls().size(), std::size_t(1 + descriptionReads));
    QCOMPARE(bench.errorBoxes.size(), errorBoxes);
    QVERIFY(!bench.box.AdapterOpen);
}

// The trace column pins the exact order of driver calls: count, descriptions up to the first
// match, open, queue status. Rows that fail end early, which shows where the walk gave up.
void AdapterLayerTest::openByDescription_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QStringList>("errorBoxes");

    QTest::newRow("no device, a description") << std::vector<SimDevice>{} << u"Box"_s << false
                                              << QStringList{u"count"_s} << QStringList{};
    // Unlike a name that is not found, the empty description goes on to the open call even with no
    // device attached, and the driver's refusal is shown.
    QTest::newRow("no device, the empty description")
        << std::vector<SimDevice>{} << QString() << false
        << QStringList{u"count"_s, u"open  -> 2"_s}
        << QStringList{u"Open_USB_Device_By_Device_Description - Device not found..."_s};
    QTest::newRow("not attached") << std::vector<SimDevice>{Device("A"), Device("B")} << u"Box"_s
                                  << false
                                  << QStringList{u"count"_s, u"description 0"_s, u"description 1"_s}
                                  << QStringList{};
    // Two devices share the name; the walk takes the first and does not read description 2.
    QTest::newRow("found second, walk stops there")
        << std::vector<SimDevice>{Device("A"), Device("Box"), Device("Box")} << u"Box"_s << true
        << QStringList{u"count"_s, u"description 0"_s, u"description 1"_s, u"open Box"_s,
                       u"queue"_s}
        << QStringList{};
    QTest::newRow("failed read passed over")
        << std::vector<SimDevice>{FailingDevice("A", FtCall::DescriptionByIndex, ft::IoError),
                                  Device("Box")}
        << u"Box"_s << true
        << QStringList{u"count"_s, u"description 0 -> 4"_s, u"description 1"_s, u"open Box"_s,
                       u"queue"_s}
        << QStringList{u"GetFTDeviceDescription - General IO error..."_s};
    // The failed read leaves "B" as the last description, which must not be taken for a match, so
    // no open follows.
    QTest::newRow("read of the last device fails")
        << std::vector<SimDevice>{Device("Box"), Device("B"),
                                  FailingDevice("C", FtCall::DescriptionByIndex, ft::IoError)}
        << u"C"_s << false
        << QStringList{u"count"_s, u"description 0"_s, u"description 1"_s, u"description 2 -> 4"_s}
        << QStringList{u"GetFTDeviceDescription - General IO error..."_s};
    QTest::newRow("open fails")
        << std::vector<SimDevice>{FailingDevice("Box", FtCall::OpenByDescription,
                                                ft::DeviceNotOpened)}
        << u"Box"_s << false << QStringList{u"count"_s, u"description 0"_s, u"open Box -> 3"_s}
        << QStringList{u"Open_USB_Device_By_Device_Description - Device not opened..."_s};
    // The queue status is read after the open, and its failure is reported without undoing the
    // open.
    QTest::newRow("queue read fails, still open")
        << std::vector<SimDevice>{FailingDevice("Box", FtCall::QueueStatus, ft::IoError)}
        << u"Box"_s << true
        << QStringList{u"count"_s, u"description 0"_s, u"open Box"_s, u"queue -> 4"_s}
        << QStringList{u"FT_GetQueueStatus - General IO error..."_s};
}

void AdapterLayerTest::openByDescription() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(QString, description);
    QFETCH(bool, opened);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, errorBoxes);
    AdapterBench bench(devices);
    // Starts as true so that the rows that end without an open device prove that the flag is
    // reset.
    bench.box.AdapterOpen = true;

    QCOMPARE(bench.box.OpenAdapterByDescription(description.toStdString()), opened);
    QCOMPARE(bench.box.AdapterOpen, opened);
    QCOMPARE(Trace(bench.driver), trace);
    QCOMPARE(bench.errorBoxes, errorBoxes);
    // Asks the driver itself, so that a handle left open after a failure would show up even though
    // the flag is false.
    QCOMPARE(bench.driver.OpenHandleCount(), std::size_t(opened ? 1 : 0));
}

// Covers both branches: with nothing open no driver call is made, and after an open a failing
// close still leaves the box marked as closed.
void AdapterLayerTest::closeIfOpen() {
    AdapterBench bench({FailingDevice("Box", FtCall::Close, ft::IoError)});
    bench.box.CloseAdapterIfOpen();
    QVERIFY(bench.driver.Calls().empty());

    QVERIFY(bench.box.OpenAdapterByDescription("Box"));
    // Drops the calls made by the open, so that the trace below holds the close alone.
    bench.driver.ClearCalls();
    bench.box.CloseAdapterIfOpen();
    QCOMPARE(Trace(bench.driver), QStringList{u"close -> 4"_s});
    QCOMPARE(bench.errorBoxes, QStringList{u"FT_Close - General IO error..."_s});
    QVERIFY(!bench.box.AdapterOpen);
}

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(AdapterLayerTest)
#include "tst_adapter_layer.moc"
