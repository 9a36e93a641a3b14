#include "adapter_bench.h"

#include <QTest>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

class SimDriverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openByDescription_data();
    void openByDescription();
    void handles();
    void failuresAndObserver();
};

void SimDriverTest::openByDescription_data() {
    QTest::addColumn<std::vector<SimDevice>>("devices");
    QTest::addColumn<QString>("description");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("device");

    const std::vector<SimDevice> twins = {Device("A", "ttyUSB0"), Device("Box", "ttyUSB1"),
                                          Device("Box", "ttyUSB2")};
    QTest::newRow("first of two equal") << twins << u"Box"_s << ft::Ok << 1;
    QTest::newRow("prefix does not match") << twins << u"Bo"_s << ft::DeviceNotFound << -1;
    QTest::newRow("case matters") << twins << u"box"_s << ft::DeviceNotFound << -1;
    QTest::newRow("empty text, no empty description")
        << twins << QString() << ft::DeviceNotFound << -1;
    QTest::newRow("empty text, empty description")
        << std::vector<SimDevice>{Device("A"), Device("")} << QString() << ft::Ok << 1;
    QTest::newRow("no device") << std::vector<SimDevice>{} << QString() << ft::DeviceNotFound << -1;
}

void SimDriverTest::openByDescription() {
    QFETCH(std::vector<SimDevice>, devices);
    QFETCH(QString, description);
    QFETCH(quint32, status);
    QFETCH(int, device);
    SimDriver driver(devices);
    FtHandle handle = 0;

    QCOMPARE(driver.OpenByDescription(description.toStdString().c_str(), handle), status);
    QCOMPARE(driver.Calls().back().device, device);
    QCOMPARE(handle != 0, status == ft::Ok);
    if (status == ft::Ok) {
        std::string port;
        QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
        QCOMPARE(port, devices[std::size_t(device)].portName);
    }
}

void SimDriverTest::handles() {
    SimDriver driver({Device("Box")});
    FtHandle first = 0;
    FtHandle second = 0;
    QCOMPARE(driver.OpenByDescription("Box", first), ft::Ok);
    QCOMPARE(driver.OpenByDescription("Box", second), ft::Ok);
    QVERIFY(first != 0 && second != 0 && first != second);
    QCOMPARE(driver.OpenHandleCount(), std::size_t(2));

    QCOMPARE(driver.Close(first), ft::Ok);
    QCOMPARE(driver.Close(first), ft::InvalidHandle);
    QCOMPARE(driver.SetLatencyTimer(first, 16), ft::InvalidHandle);
    QCOMPARE(driver.Close(0), ft::InvalidHandle);
    QCOMPARE(driver.Close(second), ft::Ok);
    QCOMPARE(driver.OpenHandleCount(), std::size_t(0));
}

void SimDriverTest::failuresAndObserver() {
    SimDriver driver({Device("A"), FailingDevice("B", FtCall::SetBitMode, ft::IoError)});
    std::vector<int> observed;
    driver.SetBitModeObserver([&](int device, std::uint8_t mask, std::uint8_t mode) {
        observed.push_back(device << 16 | mask << 8 | mode);
    });
    FtHandle a = 0;
    FtHandle b = 0;
    QCOMPARE(driver.OpenByDescription("A", a), ft::Ok);
    QCOMPARE(driver.OpenByDescription("B", b), ft::Ok);

    QCOMPARE(driver.SetBitMode(a, 0x11, 0x20), ft::Ok);
    QCOMPARE(driver.SetBitMode(b, 0x22, 0x20), ft::IoError);
    driver.FailCall(FtCall::SetBitMode, ft::OtherError);
    QCOMPARE(driver.SetBitMode(a, 0x00, 0x20), ft::OtherError);
    driver.FailCall(FtCall::SetBitMode, ft::Ok);
    QCOMPARE(driver.SetBitMode(a, 0x00, 0x20), ft::Ok);

    QCOMPARE(observed, (std::vector<int>{0x1120, 0x0020}));
    QCOMPARE(Trace(driver).mid(2),
             (QStringList{u"bitmode 0x11 0x20"_s, u"bitmode 0x22 0x20 -> 4"_s,
                          u"bitmode 0x00 0x20 -> 17"_s, u"bitmode 0x00 0x20"_s}));
}

QTEST_GUILESS_MAIN(SimDriverTest)
#include "tst_sim_driver.moc"
