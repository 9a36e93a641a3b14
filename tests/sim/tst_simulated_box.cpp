/*
 * Drives a simulated meter box from both its sides: the adapter driver, which sets the route to
 * meter 1, meter 2 or none, and the pseudo-terminal, which delivers the chosen meter's bytes. A
 * typical test opens the port with PortReader, sets the route with SwitchMeter, and lets Run
 * alternate steps of simulated time with reads. What comes back is judged by counting the frames
 * that check in each mode. The last two tests put several boxes on one driver and watch them come
 * and go.
 */
#include "sim/simulated_bench.h"
#include "sim/simulated_box.h"
#include "tic_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(tic::Mode)
Q_DECLARE_METATYPE(sim::SimulatedFault)

namespace {

// The box's port opened as the program's serial line opens it: raw, 7 data
// bits, odd parity not checked, at the given speed.
class PortReader {
public:
    PortReader(const QString& portName, speed_t speed) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        // O_NONBLOCK lets ReadAll stop when the queue is empty, and makes a write to a full queue
        // fail with EAGAIN instead of hanging the test.
        fd_ = ::open(QFile::encodeName(u"/dev/"_s + portName).constData(),
                     O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios settings{};
        if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0)
            return;
        ::cfmakeraw(&settings);
        // Must follow cfmakeraw, which itself selects 8 bits and clears PARENB.
        settings.c_cflag = (settings.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CLOCAL | CREAD;
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    ~PortReader() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns the descriptor; a copy would close it a second time.
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Rereads the settings so that only the speeds change. TCSANOW discards nothing, so bytes
    // already queued still come out of the next ReadAll.
    void SetSpeed(speed_t speed) {
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }

    // Everything waiting on the port.
    std::string ReadAll() {
        std::string bytes;
        char buffer[4096];
        ssize_t count = 0;
        // On the non-blocking port an empty queue makes read return -1, which ends the loop just
        // as 0 does.
        while ((count = ::read(fd_, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        return bytes;
    }

private:
    int fd_ = -1;
};

// What the program does to choose a meter.
void SwitchMeter(sim::SimulatedBox& box, std::uint8_t value) {
    // The route outlasts the handle: tests read RoutedMeter after Close. A failed comparison marks
    // the test as failed but returns only from this helper, so the caller goes on.
    adapter::FtHandle handle = 0;
    adapter::SimDriver& driver = box.Driver();
    const std::string description =
        driver.Devices()[static_cast<std::size_t>(box.BoxIndex())].description;
    QCOMPARE(driver.OpenByDescription(description.c_str(), handle), adapter::ft::Ok);
    QCOMPARE(driver.SetLatencyTimer(handle, 16), adapter::ft::Ok);
    // Value 0x11 routes meter 1, 0x22 meter 2 and 0x00 neither, provided the chip's settings let
    // its pins follow.
    QCOMPARE(driver.SetBitMode(handle, value, 0x20), adapter::ft::Ok);
    QCOMPARE(driver.Close(handle), adapter::ft::Ok);
}

// Runs the box for simulated time in steps like its timer's, reading the
// port as it goes.
std::string Run(sim::SimulatedBox& box, PortReader& port, milliseconds simulated) {
    std::string received;
    // Whole steps only: 5 s makes 50 steps, and 250 ms would make 3, running 300 ms. Reading after
    // each step keeps a long run from filling the port's queue.
    for (milliseconds done{0}; done < simulated; done += milliseconds{100}) {
        box.Advance(milliseconds{100});
        received += port.ReadAll();
    }
    return received;
}

// Pacing 0 leaves time to the test's own Advance calls. With no frame cut by EOT, whole frames can
// be expected to check, and the fixed seed keeps runs repeatable.
sim::SimulatedBoxOptions Manual() {
    sim::SimulatedBoxOptions options;
    options.pacingFactor = 0;
    options.eotProbability = 0;
    options.seed = 5;
    return options;
}

} // namespace

// Qt Test calls a slot that has a _data partner once per row. Each test builds its own box or
// bench, so no route or simulated time carries over.
class SimulatedBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsTheBoxWithItsPort_data();
    void listsTheBoxWithItsPort();
    void routesTheChosenMeter_data();
    void routesTheChosenMeter();
    void followsTheLastRouteAndSpeed();
    void onlyPinsInIoModeRoute_data();
    void onlyPinsInIoModeRoute();
    void losesWhatIsSentWhileThePortIsClosed();
    void takesWhatTheProgramSends();
    void runsOnItsOwnTimer();
    void benchBoxesEachRouteTheirOwnLine();
    void benchPlugsAndUnplugs();
};

void SimulatedBoxTest::listsTheBoxWithItsPort_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("the box alone")
        << u"Interface USB -> Compteur"_s << QStringList() << QStringList();
    QTest::newRow("XBee box third")
        << u"Interface XBEE -> Compteur"_s << QStringList{u"FT232R USB UART"_s, u"TTL232R"_s}
        << QStringList();
    QTest::newRow("one-meter box among others")
        << u"Interface USB 1 TIC"_s << QStringList{u"FT232R USB UART"_s}
        << QStringList{u"Dongle"_s};
}

void SimulatedBoxTest::listsTheBoxWithItsPort() {
    QFETCH(QString, description);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    sim::SimulatedBoxOptions options = Manual();
    options.boxDescription = description.toStdString();
    for (const QString& other : before)
        options.devicesBefore.push_back(other.toStdString());
    for (const QString& other : after)
        options.devicesAfter.push_back(other.toStdString());
    sim::SimulatedBox box(options);

    QVERIFY(box.PortName().startsWith(u"pts/"));
    QVERIFY(QFile::exists(u"/dev/"_s + box.PortName()));
    adapter::SimDriver& driver = box.Driver();
    std::int32_t count = 0;
    QCOMPARE(driver.DeviceCount(count), adapter::ft::Ok);
    // In the third row one device before, the box and one after give a count of 3 and a box index
    // of 1.
    QCOMPARE(count, before.size() + 1 + after.size());
    QCOMPARE(box.BoxIndex(), before.size());
    char text[64] = {};
    QCOMPARE(driver.DescriptionByIndex(box.BoxIndex(), text, sizeof text), adapter::ft::Ok);
    QCOMPARE(QString::fromLatin1(text), description);

    adapter::FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(description.toStdString().c_str(), handle), adapter::ft::Ok);
    std::string portName;
    QCOMPARE(driver.ComPortName(handle, portName), adapter::ft::Ok);
    QCOMPARE(QString::fromStdString(portName), box.PortName());
    QCOMPARE(driver.Close(handle), adapter::ft::Ok);
}

// Meter 1 sends Historique at 1200 and meter 2 Standard at 9600, and frames check only when the
// reader's speed is the meter's. At the other speed bytes still arrive, so those rows have both
// framesCheck and silent false.
void SimulatedBoxTest::routesTheChosenMeter_data() {
    QTest::addColumn<int>("value");
    // B1200 and B9600 are termios codes, not necessarily the rates as numbers; the test casts them
    // back to speed_t.
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("routed");
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<bool>("framesCheck");
    QTest::addColumn<bool>("silent");
    QTest::newRow("meter 1 at 1200")
        << 0x11 << int(B1200) << 1 << tic::Mode::Historique << true << false;
    QTest::newRow("meter 2 at 9600")
        << 0x22 << int(B9600) << 2 << tic::Mode::Standard << true << false;
    QTest::newRow("none at 1200") << 0x00 << int(B1200) << 0 << tic::Mode::Historique << false
                                  << true;
    QTest::newRow("none at 9600") << 0x00 << int(B9600) << 0 << tic::Mode::Standard << false
                                  << true;
    QTest::newRow("meter 1 at 9600")
        << 0x11 << int(B9600) << 1 << tic::Mode::Historique << false << false;
    QTest::newRow("meter 2 at 1200")
        << 0x22 << int(B1200) << 2 << tic::Mode::Standard << false << false;
}

void SimulatedBoxTest::routesTheChosenMeter() {
    QFETCH(int, value);
    QFETCH(int, speed);
    QFETCH(int, routed);
    QFETCH(tic::Mode, mode);
    QFETCH(bool, framesCheck);
    QFETCH(bool, silent);
    sim::SimulatedBox box(Manual());
    // Opened before simulated time moves, so nothing is sent to a closed port and BytesLost can be
    // required to be zero.
    PortReader port(box.PortName(), static_cast<speed_t>(speed));
    QVERIFY(port.IsOpen());
    SwitchMeter(box, static_cast<std::uint8_t>(value));
    QCOMPARE(box.RoutedMeter(), routed);

    const std::string received = Run(box, port, seconds{8});
    QCOMPARE(received.empty(), silent);
    const int checking = simtest::CheckingFrames(tic::Mode::Historique, received) +
                         simtest::CheckingFrames(tic::Mode::Standard, received);
    if (framesCheck) {
        QVERIFY2(simtest::CheckingFrames(mode, received) >= 4, received.c_str());
        // Only the frame cut by the port's opening may be partial.
        QVERIFY(static_cast<int>(sim::FramesIn(received).size()) == checking);
    } else {
        QCOMPARE(checking, 0);
    }
    QCOMPARE(box.BytesLost(), std::uint64_t{0});
}

void SimulatedBoxTest::onlyPinsInIoModeRoute_data() {
    QTest::addColumn<sim::SimulatedFault>("fault");
    QTest::addColumn<int>("meter1Routed");
    QTest::addColumn<int>("meter2Routed");
    QTest::newRow("clean chip") << sim::SimulatedFault::None << 1 << 2;
    QTest::newRow("CBUS1 not in I/O mode") << sim::SimulatedFault::CbusNotIo << 1 << 0;
    // A chip on its factory settings drives no CBUS pin.
    QTest::newRow("blank EEPROM") << sim::SimulatedFault::EepromBlank << 0 << 0;
    QTest::newRow("bad checksum") << sim::SimulatedFault::EepromChecksum << 0 << 0;
    QTest::newRow("wrong description") << sim::SimulatedFault::WrongDescription << 1 << 2;
}

// The chip's EEPROM decides which CBUS pins bit-bang drives; the box stays
// listed under its model's description, whatever its chip holds.
void SimulatedBoxTest::onlyPinsInIoModeRoute() {
    QFETCH(sim::SimulatedFault, fault);
    QFETCH(int, meter1Routed);
    QFETCH(int, meter2Routed);
    sim::SimulatedBoxOptions options = Manual();
    options.fault = fault;
    sim::SimulatedBox box(options);
    QCOMPARE(box.Driver().Devices().at(0).description, std::string("Interface USB -> Compteur"));

    // One box takes the three switches in turn, so each must also undo the one before. With CBUS1
    // not in I/O mode, 0x11 gives meter 1, then 0x22 must give 0 and not leave meter 1 connected.
    SwitchMeter(box, 0x11);
    QCOMPARE(box.RoutedMeter(), meter1Routed);
    SwitchMeter(box, 0x22);
    QCOMPARE(box.RoutedMeter(), meter2Routed);
    SwitchMeter(box, 0x00);
    QCOMPARE(box.RoutedMeter(), 0);
}

void SimulatedBoxTest::followsTheLastRouteAndSpeed() {
    sim::SimulatedBox box(Manual());
    PortReader port(box.PortName(), B1200);
    SwitchMeter(box, 0x11);
    QVERIFY(simtest::CheckingFrames(tic::Mode::Historique, Run(box, port, seconds{5})) >= 2);

    SwitchMeter(box, 0x22);
    // No simulated time passes between the new route and the new speed, and Run has emptied the
    // port, so meter2 starts with bytes sent after both changes.
    port.SetSpeed(B9600);
    const std::string meter2 = Run(box, port, seconds{5});
    QVERIFY(simtest::CheckingFrames(tic::Mode::Standard, meter2) >= 2);
    QCOMPARE(simtest::CheckingFrames(tic::Mode::Historique, meter2), 0);

    SwitchMeter(box, 0x00);
    port.ReadAll();
    QVERIFY(Run(box, port, seconds{5}).empty());
}

// A real line is not buffered while no one listens: opening the port later
// starts with what the meter sends from then on.
void SimulatedBoxTest::losesWhatIsSentWhileThePortIsClosed() {
    sim::SimulatedBox box(Manual());
    SwitchMeter(box, 0x22);
    // Long enough for whole frames to pile up if the box kept them for a later reader.
    box.Advance(seconds{5});
    PortReader port(box.PortName(), B9600);
    QVERIFY(port.ReadAll().empty());
    box.Advance(milliseconds{500});
    QVERIFY(!port.ReadAll().empty());
}

// Characters typed in the terminal view are sent to the box; it must take
// them all so the program's writes never block.
void SimulatedBoxTest::takesWhatTheProgramSends() {
    sim::SimulatedBox box(Manual());
    PortReader port(box.PortName(), B9600);
    const std::string typed(4096, 'x');
    std::size_t sent = 0;
    // The goal is 64 x 4096 = 262144 bytes. The 200 rounds leave 136 to spare for writes refused
    // while the queue is full, and end the loop if the box stops reading.
    for (int round = 0; round < 200 && sent < 64 * typed.size(); ++round) {
        const ssize_t count = ::write(port.Fd(), typed.data(), typed.size());
        if (count > 0)
            sent += static_cast<std::size_t>(count);
        else
            QCOMPARE(errno, EAGAIN);
        box.Advance(milliseconds{16});
    }
    QCOMPARE(sent, 64 * typed.size());
}

void SimulatedBoxTest::runsOnItsOwnTimer() {
    sim::SimulatedBoxOptions options = Manual();
    options.pacingFactor = 25;
    sim::SimulatedBox box(options);
    PortReader port(box.PortName(), B1200);
    SwitchMeter(box, 0x11);
    std::string received;
    // QTRY runs the event loop between tries, which the box's timer needs. The comma expression
    // appends new bytes before each count, so a frame split between two tries is still whole in
    // received. The limit is 20 s of real time.
    QTRY_VERIFY_WITH_TIMEOUT(
        (received += port.ReadAll(), simtest::CheckingFrames(tic::Mode::Historique, received) >= 3),
        20000);
}

// Boxes of one model on one driver: each has its serial number and its own
// port, and a route set on one box's chip changes that box only.
void SimulatedBoxTest::benchBoxesEachRouteTheirOwnLine() {
    sim::SimulatedBench bench(Manual());
    QCOMPARE(bench.Plug(), "SIM00001");
    QCOMPARE(bench.Plug(sim::SimulatedFault::Meter2Dead), "SIM00002");
    adapter::SimDriver& driver = bench.Driver();
    QCOMPARE(driver.Devices().size(), std::size_t(2));
    QCOMPARE(driver.Devices()[0].description, driver.Devices()[1].description);
    sim::SimulatedBox& first = *bench.Box("SIM00001");
    sim::SimulatedBox& second = *bench.Box("SIM00002");
    QVERIFY(first.PortName() != second.PortName());
    QCOMPARE(driver.Devices()[1].portName, second.PortName().toStdString());
    QCOMPARE(second.Fault(), sim::SimulatedFault::Meter2Dead);

    adapter::FtHandle handle = 0;
    // Both boxes share a description, so the serial number has to tell them apart; SwitchMeter,
    // which opens by description, would not do here.
    QCOMPARE(driver.OpenBySerialNumber("SIM00002", handle), adapter::ft::Ok);
    QCOMPARE(driver.SetBitMode(handle, 0x11, 0x20), adapter::ft::Ok);
    QCOMPARE(driver.Close(handle), adapter::ft::Ok);
    QCOMPARE(second.RoutedMeter(), 1);
    QCOMPARE(first.RoutedMeter(), 0);

    PortReader secondPort(second.PortName(), B1200);
    PortReader firstPort(first.PortName(), B1200);
    QVERIFY(simtest::CheckingFrames(tic::Mode::Historique, Run(second, secondPort, seconds{5})) >=
            2);
    // The first box gets the same 5 s, so its silence comes from having no route and not from time
    // standing still.
    first.Advance(seconds{5});
    QVERIFY(firstPort.ReadAll().empty());
}

// Unplugging takes the box off the driver's list before the signal, its
// port after it; a box plugged later gets a serial number never given.
void SimulatedBoxTest::benchPlugsAndUnplugs() {
    sim::SimulatedBench bench(Manual());
    QSignalSpy plugged(&bench, &sim::SimulatedBench::Plugged);
    const std::string first = bench.Plug();
    const std::string second = bench.Plug();
    QCOMPARE(plugged.count(), 2);
    QCOMPARE(plugged.at(1).at(0).toString(), u"SIM00002"_s);

    // Copied now, because Box(first) is null once the box is unplugged.
    const QString port = bench.Box(first)->PortName();
    // Both flags start at the failing value, so the test also fails if the signal never comes.
    bool listedDuringSignal = true;
    bool portThereDuringSignal = false;
    // Runs inside Unplug, as sender and receiver share a thread. Two boxes were plugged, so a list
    // of 1 means the first is already off it, while its /dev entry must still exist.
    connect(&bench, &sim::SimulatedBench::Unplugged, this, [&](const QString& serial) {
        QCOMPARE(serial, QString::fromStdString(first));
        listedDuringSignal = bench.Driver().Devices().size() != 1;
        portThereDuringSignal = QFile::exists(u"/dev/"_s + port);
    });
    QVERIFY(bench.Unplug(first));
    QVERIFY(!listedDuringSignal);
    QVERIFY(portThereDuringSignal);
    QVERIFY(!QFile::exists(u"/dev/"_s + port));
    QVERIFY(!bench.Unplug(first));
    QCOMPARE(bench.Box(first), nullptr);
    QCOMPARE(bench.Driver().Devices().size(), std::size_t(1));
    QCOMPARE(bench.Driver().Devices()[0].serialNumber, second);

    // SIM00001 is no longer in use, yet numbering goes on to 3. Boxes then holds SIM00002 and
    // SIM00003, the newest last.
    QCOMPARE(bench.Plug(sim::SimulatedFault::NoSwitch), "SIM00003");
    QCOMPARE(bench.Boxes().size(), std::size_t(2));
    QCOMPARE(bench.Boxes().back()->Fault(), sim::SimulatedFault::NoSwitch);
}

QTEST_GUILESS_MAIN(SimulatedBoxTest)
#include "tst_simulated_box.moc"
