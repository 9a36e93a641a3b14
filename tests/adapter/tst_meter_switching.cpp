/*
 * Checks how a meter switch drives the adapter chip: which driver calls it makes, in what order,
 * and what it returns and shows when one of them fails. A test builds a bench around a simulated
 * driver, makes one switch attempt and compares the driver's recorded trace with the expected
 * text; a failed call ends in an arrow and its status there. The order is part of what is checked,
 * so adding, dropping or moving a driver call in the switch changes the expected lists.
 */
#include "adapter_bench.h"

#include <QTest>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

namespace {

// The open entries of the traces below repeat this text literally, so a change here has to be made
// there too.
const std::string BoxDescription = "Interface USB -> Compteur";

} // namespace

class MeterSwitchingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void successfulSwitchCallsInOrder();
    void lineValues_data();
    void lineValues();
    void routeMeter_data();
    void routeMeter();
    void failures_data();
    void failures();
};

void MeterSwitchingTest::successfulSwitchCallsInOrder() {
    // The box stands last, at index 2, so the trace has to show three descriptions read before the
    // open.
    AdapterBench bench({Device("Other"), Device("Another"), Device(BoxDescription)});
    std::vector<int> observed;
    // The bitmode entry of the trace does not say which device took it; the observer supplies the
    // index.
    bench.driver.SetBitModeObserver(
        [&](int device, std::uint8_t, std::uint8_t) { observed.push_back(device); });

    QVERIFY(bench.box.SwitchMeterLines(1, 1, BoxDescription));

    const QStringList expected = {
        u"count"_s,
        u"description 0"_s,
        u"description 1"_s,
        u"description 2"_s,
        u"open Interface USB -> Compteur"_s,
        u"queue"_s,
        u"latency 16"_s,
        u"bitmode 0x11 0x20"_s,
        u"close"_s,
    };
    QCOMPARE(Trace(bench.driver), expected);
    QCOMPARE(observed, std::vector<int>{2});
    QVERIFY(bench.errorBoxes.isEmpty());
    QVERIFY(!bench.box.AdapterOpen);
    // Asks the driver as well, since AdapterOpen is the box's own record and would not reveal a
    // handle left open.
    QCOMPARE(bench.driver.OpenHandleCount(), std::size_t(0));
}

void MeterSwitchingTest::lineValues_data() {
    QTest::addColumn<int>("directions");
    QTest::addColumn<int>("levels");
    QTest::addColumn<QString>("bitMode");
    QTest::newRow("meter 1") << 1 << 1 << u"bitmode 0x11 0x20"_s;
    QTest::newRow("meter 2") << 2 << 2 << u"bitmode 0x22 0x20"_s;
    QTest::newRow("no meter") << 0 << 0 << u"bitmode 0x00 0x20"_s;
    // The byte holds directions in its upper half and levels in its lower half: 0xF1 keeps 1 and
    // 0xE2 keeps 2, giving 0x12. As the two halves differ, this row also fixes which argument goes
    // where.
    QTest::newRow("only the low four bits count") << 0xF1 << 0xE2 << u"bitmode 0x12 0x20"_s;
}

void MeterSwitchingTest::lineValues() {
    QFETCH(int, directions);
    QFETCH(int, levels);
    QFETCH(QString, bitMode);
    AdapterBench bench({Device(BoxDescription)});

    QVERIFY(
        bench.box.SwitchMeterLines(std::uint8_t(directions), std::uint8_t(levels), BoxDescription));
    const QStringList trace = Trace(bench.driver);
    // The last three entries pin the order: latency first, then the lines, then the close. What
    // comes before them is covered by the full traces of the other tests.
    QCOMPARE(trace.mid(trace.size() - 3), (QStringList{u"latency 16"_s, bitMode, u"close"_s}));
}

// One meter number fills both halves of the byte: 2 gives 0x22, and 0 clears the lines with 0x00.
void MeterSwitchingTest::routeMeter_data() {
    QTest::addColumn<int>("meter");
    QTest::addColumn<QString>("bitMode");
    QTest::newRow("meter 1") << 1 << u"bitmode 0x11 0x20"_s;
    QTest::newRow("meter 2") << 2 << u"bitmode 0x22 0x20"_s;
    QTest::newRow("none") << 0 << u"bitmode 0x00 0x20"_s;
}

void MeterSwitchingTest::routeMeter() {
    QFETCH(int, meter);
    QFETCH(QString, bitMode);
    AdapterBench bench({Device(BoxDescription)});
    QVERIFY(bench.box.RouteMeter(meter, BoxDescription));
    QVERIFY(Trace(bench.driver).contains(bitMode));
}

void MeterSwitchingTest::failures_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<int>("failingCall");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("switched");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QStringList>("errorBoxes");

    // Means that no call is made to fail; it is negative so that failures() can tell it from the
    // FtCall values, which are stored as int.
    const int none = -1;
    const std::vector<SimDevice> box = {Device(BoxDescription)};
    const QString open = u"open Interface USB -> Compteur"_s;

    QTest::newRow("description not attached (box unplugged)")
        << std::vector<SimDevice>{Device("Other")} << none << QString::fromStdString(BoxDescription)
        << false << QStringList{u"count"_s, u"description 0"_s} << QStringList{};
    // An empty description stands for no box detected. With some other device attached, the
    // attempt ends after the scan: no open, no error box, just false.
    QTest::newRow("no box detected, other devices attached")
        << std::vector<SimDevice>{Device("Other")} << none << QString() << false
        << QStringList{u"count"_s, u"description 0"_s} << QStringList{};
    // With nothing attached, an open with the empty description is attempted after all. The
    // missing name leaves two spaces in the trace entry, and status 2 brings up the error box.
    QTest::newRow("no box detected, no device at all")
        << std::vector<SimDevice>{} << none << QString() << false
        << QStringList{u"count"_s, u"open  -> 2"_s}
        << QStringList{u"Open_USB_Device_By_Device_Description - Device not found..."_s};
    QTest::newRow("device count") << box << int(FtCall::DeviceCount)
                                  << QString::fromStdString(BoxDescription) << false
                                  << QStringList{u"count -> 4"_s}
                                  << QStringList{u"GetFTDeviceCount - General IO error..."_s};
    QTest::newRow("description read")
        << box << int(FtCall::DescriptionByIndex) << QString::fromStdString(BoxDescription) << false
        << QStringList{u"count"_s, u"description 0 -> 4"_s}
        << QStringList{u"GetFTDeviceDescription - General IO error..."_s};
    QTest::newRow("open") << box << int(FtCall::OpenByDescription)
                          << QString::fromStdString(BoxDescription) << false
                          << QStringList{u"count"_s, u"description 0"_s, open + u" -> 4"_s}
                          << QStringList{
                                 u"Open_USB_Device_By_Device_Description - General IO error..."_s};
    // A failed queue status is reported but does not stop the switch: latency, bit mode and close
    // still follow and the result is true.
    QTest::newRow("queue status: the attempt goes on")
        << box << int(FtCall::QueueStatus) << QString::fromStdString(BoxDescription) << true
        << QStringList{u"count"_s,      u"description 0"_s,     open,      u"queue -> 4"_s,
                       u"latency 16"_s, u"bitmode 0x11 0x20"_s, u"close"_s}
        << QStringList{u"FT_GetQueueStatus - General IO error..."_s};
    // From here on the device is open, so a failure that stops the switch must still be followed
    // by a close. A failed latency also keeps the bit mode from being sent.
    QTest::newRow("latency: no bit mode, closed")
        << box << int(FtCall::SetLatencyTimer) << QString::fromStdString(BoxDescription) << false
        << QStringList{u"count"_s, u"description 0"_s,   open,
                       u"queue"_s, u"latency 16 -> 4"_s, u"close"_s}
        << QStringList{u"FT_SetLatencyTimer  - General IO error..."_s};
    QTest::newRow("bit mode: closed")
        << box << int(FtCall::SetBitMode) << QString::fromStdString(BoxDescription) << false
        << QStringList{u"count"_s,      u"description 0"_s,          open,      u"queue"_s,
                       u"latency 16"_s, u"bitmode 0x11 0x20 -> 4"_s, u"close"_s}
        << QStringList{u"FT_SetBitMode  - General IO error..."_s};
    // The lines were already set when the close failed, so the result stays true although an error
    // box appears.
    QTest::newRow("close: switched all the same")
        << box << int(FtCall::Close) << QString::fromStdString(BoxDescription) << true
        << QStringList{u"count"_s,      u"description 0"_s,     open,           u"queue"_s,
                       u"latency 16"_s, u"bitmode 0x11 0x20"_s, u"close -> 4"_s}
        << QStringList{u"FT_Close - General IO error..."_s};
}

void MeterSwitchingTest::failures() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(int, failingCall);
    QFETCH(QString, description);
    QFETCH(bool, switched);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, errorBoxes);
    AdapterBench bench(devices);
    // The failure has to be in place before the switch starts. It is set on the driver as a whole,
    // and IoError is the 4 seen in the traces.
    if (failingCall >= 0)
        bench.driver.FailCall(FtCall(failingCall), ft::IoError);

    QCOMPARE(bench.box.SwitchMeterLines(1, 1, description.toStdString()), switched);
    QCOMPARE(Trace(bench.driver), trace);
    QCOMPARE(bench.errorBoxes, errorBoxes);
    // Holds for every row, whether the open was never reached, failed, or was followed by a close
    // that failed.
    QVERIFY(!bench.box.AdapterOpen);
}

// The error boxes are compared as recorded text, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(MeterSwitchingTest)
#include "tst_meter_switching.moc"
