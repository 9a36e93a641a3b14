/*
 * Runs two simulated meters behind a pseudo-terminal and a simulated FTDI chip. A timer turns real
 * time into simulated time and calls Advance, which moves both meters on, applies the fault and
 * passes the routed meter's output through a receiver to the terminal's master side. The route
 * changes separately, when the driver reports a new bit mode. Both paths share routedMeter_ and
 * receiver_, so a new route reaches the port from the next Advance. The terminal is opened before
 * the box is listed, because its name is part of the listing.
 */
#include "simulated_box.h"

#include "adapter/chip_configuration.h"
#include "sim/standard_meter.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::uint8_t CbusBitBang = 0x20;
// 0x11 makes CBUS0 an output (bit 4) and sets it high (bit 0); 0x22 does the same for CBUS1 with
// bits 5 and 1.
constexpr std::uint8_t Meter1Lines = 0x11;
constexpr std::uint8_t Meter2Lines = 0x22;
// The chip gathers received bytes for its latency timer before it hands them on.
constexpr int TickMilliseconds = 16;
// Offset from STX of the byte that the noise flips: inside the first group's
// data, past the LF and the label.
constexpr long NoisyByteOffset = 10;

// Reads errno, so it must come straight after the failed call, before anything else can change it.
[[noreturn]] void ThrowSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The termios speeds are codes that need not equal the rate, hence the table. A speed outside it
// gives nullopt, and Advance then writes nothing to the port.
std::optional<int> BitsPerSecond(speed_t speed) {
    switch (speed) {
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return std::nullopt;
    }
}

// The factory description of the chip the boxes are built on.
constexpr char ChipFactoryDescription[] = "FT232R USB UART";

// Faults in the content are set before encoding, so the image stays consistent; the blank and
// checksum faults replace or damage the finished image instead.
std::vector<std::uint8_t> EepromImage(const SimulatedBoxOptions& options) {
    adapter::Ft232rEepromContent content;
    content.description = options.boxDescription;
    content.serialNumber = options.serialNumber;
    switch (options.fault) {
    case SimulatedFault::CbusNotIo:
        // Without CBUS1 among the bit-bang pins, Route masks 0x22 down to 0 and meter 2 is never
        // selected.
        content.cbus[1] = adapter::cbus::RxLed;
        break;
    case SimulatedFault::WrongDescription:
        content.description = ChipFactoryDescription;
        break;
    case SimulatedFault::EepromBlank:
        return std::vector<std::uint8_t>(adapter::Ft232rEepromBytes, 0xFF);
    case SimulatedFault::EepromChecksum: {
        std::vector<std::uint8_t> image = adapter::Ft232rEepromImage(content);
        // Flipped after encoding, so that the checksum no longer agrees with the image.
        image.back() ^= 0x01;
        return image;
    }
    default:
        break;
    }
    return adapter::Ft232rEepromImage(content);
}

adapter::SimDevice BoxDevice(const SimulatedBoxOptions& options, const QString& portName) {
    // The listing keeps the model's description even for WrongDescription; only the EEPROM image
    // carries the factory one.
    adapter::SimDevice device{
        options.boxDescription, portName.toStdString(), {}, options.serialNumber};
    device.eeprom = EepromImage(options);
    return device;
}

std::vector<adapter::SimDevice> Devices(const SimulatedBoxOptions& options,
                                        const QString& portName) {
    std::vector<adapter::SimDevice> devices;
    // One counter serves both lists, so port names stay distinct: two devices before and one after
    // the box become ttyUSB0, ttyUSB1 and ttyUSB2.
    int other = 0;
    const auto addOther = [&](const std::string& description) {
        devices.push_back({description, "ttyUSB" + std::to_string(other++), {}, {}});
    };
    for (const std::string& description : options.devicesBefore)
        addOther(description);
    devices.push_back(BoxDevice(options, portName));
    for (const std::string& description : options.devicesAfter)
        addOther(description);
    return devices;
}

// A plain descriptor with no destructor: whoever receives it must close master.
struct Pty {
    int master = -1;
    QString portName;
};

// Opens the pair, prepares the slave and closes it again; only the master is kept. Having been
// opened and closed once, the slave leaves the master in hang-up until the program opens it, which
// PortHeldOpen relies on.
Pty OpenPty() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        ThrowSystemError("openpty");
    Pty pty;
    pty.master = master;
    char path[128] = {};
    // ttyname_r returns its error number instead of setting errno, so the status is kept for the
    // error report below.
    const int nameStatus = ::ttyname_r(slave, path, sizeof path);
    // Raw from the start, so that nothing is echoed or translated before the
    // program sets the port up.
    termios settings{};
    if (nameStatus == 0 && ::tcgetattr(slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(slave, TCSANOW, &settings);
    }
    ::close(slave);
    // Non-blocking, so that neither the draining read nor a write to a full port can stall the
    // thread. Close-on-exec keeps a child process from inheriting the master and holding the port
    // alive.
    if (nameStatus != 0 || ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
        ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0) {
        // Taken before close, which may overwrite errno.
        const int error = nameStatus != 0 ? nameStatus : errno;
        ::close(master);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal set-up");
    }
    // The serial line takes names relative to /dev, as it shows them.
    pty.portName = QString::fromLocal8Bit(path);
    // "/dev/pts/3" becomes "pts/3".
    if (pty.portName.startsWith(u"/dev/"))
        pty.portName.remove(0, 5);
    return pty;
}

// Fills in the seed and the start left to the box, once for both meters.
SimulatedBoxOptions Resolved(SimulatedBoxOptions options) {
    if (!options.seed)
        options.seed = std::random_device{}();
    if (!options.start)
        options.start =
            std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return options;
}

} // namespace

SimulatedBox::SimulatedBox(SimulatedBoxOptions options, QObject* parent)
    : SimulatedBox(Resolved(std::move(options)), nullptr, parent) {}

SimulatedBox::SimulatedBox(adapter::SimDriver& driver, SimulatedBoxOptions options, QObject* parent)
    : SimulatedBox(Resolved(std::move(options)), &driver, parent) {}

// Both public constructors end here. ownDriver_ is declared before driver_, so it exists when the
// reference binds to it. The two meters and their two lines get different offsets of one seed (100
// gives 100, 111, 123 and 137), so their random choices differ yet repeat from run to run. With
// NoSwitch the route starts at meter 1 and stays there, since Route then returns at once.
SimulatedBox::SimulatedBox(const SimulatedBoxOptions& options, adapter::SimDriver* sharedDriver,
                           QObject* parent)
    : QObject(parent)
    , ownDriver_(sharedDriver == nullptr ? std::make_unique<adapter::SimDriver>() : nullptr)
    , driver_(sharedDriver == nullptr ? *ownDriver_ : *sharedDriver)
    , serialNumber_(options.serialNumber)
    , description_(options.boxDescription)
    , pacingFactor_(options.pacingFactor)
    , meter1_(std::make_unique<HistoriqueMeter>(
                  HistoriqueMeterSettings{.option = options.meter1Option, .seed = *options.seed}),
              MeterLineSettings{.start = *options.start,
                                .eotProbability = options.eotProbability,
                                .bitErrorRate = options.meter1BitErrorRate,
                                .seed = *options.seed + 11})
    , meter2_(std::make_unique<StandardMeter>(
                  StandardMeterSettings{.adsc = options.fault == SimulatedFault::SameAddress
                                                    ? HistoriqueMeterSettings{}.adco
                                                    : StandardMeterSettings{}.adsc,
                                        .seed = *options.seed + 23}),
              MeterLineSettings{.start = *options.start,
                                .bitErrorRate = options.meter2BitErrorRate,
                                .seed = *options.seed + 37})
    , fault_(options.fault)
    , hasMeter2_(options.boxDescription != OneMeterBoxDescription)
    , routedMeter_(options.fault == SimulatedFault::NoSwitch ? 1 : 0) {
    // Done before the driver is touched: if it throws, no device has been listed and no observer
    // registered.
    const Pty pty = OpenPty();
    master_ = pty.master;
    portName_ = pty.portName;
    // An own driver gets the whole device list; on a shared one only this box is added, leaving
    // the other boxes in place.
    if (ownDriver_)
        driver_.Devices() = Devices(options, portName_);
    else
        driver_.Plug(BoxDevice(options, portName_));
    // A shared driver reports the bit modes of every device. The index is looked up at each report
    // because it shifts when a box listed earlier is unplugged.
    observer_ =
        driver_.AddBitModeObserver([this](int device, std::uint8_t mask, std::uint8_t mode) {
            if (device == BoxIndex())
                Route(mask, mode);
        });

    timer_.setInterval(TickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &SimulatedBox::OnTick);
    // With a factor of 0 neither clock nor timer starts, and time moves only when Advance is
    // called from outside.
    if (pacingFactor_ > 0) {
        sinceStart_.start();
        timer_.start();
    }
}

SimulatedBox::~SimulatedBox() {
    // Removed first, so that no bit mode report reaches a box being destroyed; the port is closed
    // last, once the box is no longer listed.
    driver_.RemoveBitModeObserver(observer_);
    if (!ownDriver_)
        driver_.Unplug(serialNumber_);
    ::close(master_);
}

int SimulatedBox::BoxIndex() const {
    const std::vector<adapter::SimDevice>& devices = driver_.Devices();
    for (std::size_t index = 0; index < devices.size(); ++index) {
        // Both must match, so another device with the same serial number is not taken for this
        // box.
        if (devices[index].serialNumber == serialNumber_ &&
            devices[index].portName == portName_.toStdString())
            return static_cast<int>(index);
    }
    return -1;
}

void SimulatedBox::OnTick() {
    // Simulated time follows the real clock scaled, without drift.
    const auto due = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(sinceStart_.nsecsElapsed()) * pacingFactor_));
    // Works from the total elapsed time, so a late tick is made up by the next step. At a factor
    // of 10, 1.6 s of real time makes 16 s due; with 15.84 s already simulated, the step is 0.16
    // s. Direct calls to Advance count too: if they have run ahead, ticks do nothing until the
    // clock catches up.
    const std::chrono::nanoseconds step = due - simulated_;
    if (step.count() > 0)
        Advance(step);
}

void SimulatedBox::Route(std::uint8_t mask, std::uint8_t mode) {
    if (fault_ == SimulatedFault::NoSwitch)
        return;
    // A pin that the EEPROM does not put in I/O mode keeps its own function:
    // bit-bang neither drives it nor raises it.
    const int index = BoxIndex();
    // Decoded afresh at each call from the listed device, so a changed EEPROM image counts from
    // the next bit mode report. A box that is not listed has no pins and routes nothing.
    const std::uint8_t pins =
        index < 0 ? 0
                  : adapter::BitBangPins(adapter::DecodeFt232rEeprom(
                        adapter::EepromOf(driver_.Devices()[static_cast<std::size_t>(index)])));
    // The pin set is applied to directions and levels alike. With CBUS1 missing, pins 0x0D gives
    // 0xDD, and 0x22 becomes 0x00.
    mask = static_cast<std::uint8_t>(mask & (pins << 4 | pins));
    // High four bits: CBUS directions (1 output); low four bits: levels.
    int meter = 0;
    // The whole value must match: 0x33, or the right lines in another mode, routes no meter.
    if (mode == CbusBitBang && mask == Meter1Lines)
        meter = 1;
    else if (mode == CbusBitBang && mask == Meter2Lines)
        meter = 2;
    // Exchanges 1 and 2; 0 is left out, or it would become 3.
    if (fault_ == SimulatedFault::Swapped && meter != 0)
        meter = 3 - meter;
    if (meter != routedMeter_) {
        routedMeter_ = meter;
        // Dropped so that nothing the receiver holds from one meter's line runs into the other's.
        // Setting the same route again leaves it alone.
        receiver_.reset();
    }
}

void SimulatedBox::Advance(std::chrono::nanoseconds elapsed) {
    simulated_ += elapsed;
    // Done before the early returns below, so the port is emptied even while no meter is routed.
    DrainWhatTheProgramSent();
    // Both meters run whatever the route, so the one not routed keeps its time and is met in
    // mid-transmission when it is selected.
    std::vector<LineSegment> sent1 = meter1_.Advance(elapsed);
    std::vector<LineSegment> sent2 = meter2_.Advance(elapsed);
    if (!hasMeter2_)
        sent2.clear();
    // Applied before the route is checked, so the noise goes on counting frames while its meter is
    // not heard.
    switch (fault_) {
    case SimulatedFault::Meter1Dead:
        sent1.clear();
        break;
    case SimulatedFault::Meter2Dead:
        sent2.clear();
        break;
    case SimulatedFault::Meter1Noisy:
        noise_.Apply(sent1);
        break;
    case SimulatedFault::Meter2Noisy:
        noise_.Apply(sent2);
        break;
    default:
        break;
    }
    // What was sent meanwhile is dropped, not queued, and the next reader starts with a fresh
    // receiver.
    if (routedMeter_ == 0 || !PortHeldOpen()) {
        receiver_.reset();
        return;
    }
    const MeterLine& line = routedMeter_ == 1 ? meter1_ : meter2_;
    const std::optional<int> readSpeed = PortSpeed();
    if (!readSpeed) {
        receiver_.reset();
        return;
    }
    // Kept between calls while both speeds hold, so reception carries on across ticks; a change of
    // either speed starts it anew.
    if (!receiver_ || receiver_->SenderBitsPerSecond() != line.BitsPerSecond() ||
        receiver_->ReceiverBitsPerSecond() != *readSpeed)
        receiver_ = std::make_unique<LineReceiver>(line.BitsPerSecond(), *readSpeed);
    Write(receiver_->Receive(routedMeter_ == 1 ? sent1 : sent2));
}

// The position and the frame count outlive the call, because a frame may span several segments and
// ticks. Bytes before the first STX pass unchanged.
void FrameNoise::Apply(std::vector<LineSegment>& segments) {
    for (LineSegment& segment : segments) {
        for (char& byte : segment.bytes) {
            if (byte == Stx) {
                sinceStart_ = 0;
                ++frames_;
                continue;
            }
            if (sinceStart_ < 0)
                continue;
            // Frames 3, 6, 9 and so on are hit once each. Flipping the lowest bit turns a digit
            // into another digit, 4 into 5 or 9 into 8, so the byte stays plausible and only the
            // checksum betrays it.
            if (++sinceStart_ == NoisyByteOffset && frames_ % 3 == 0)
                byte = static_cast<char>(byte ^ 0x01);
        }
    }
}

void SimulatedBox::DrainWhatTheProgramSent() {
    // Meters ignore what is sent to them; reading it keeps the port from
    // filling up and blocking the program's writes.
    char discard[256];
    // Ends when nothing is left, as the non-blocking read then returns -1.
    while (::read(master_, discard, sizeof discard) > 0) {
    }
}

bool SimulatedBox::PortHeldOpen() const {
    // No events are asked for, since poll reports POLLHUP regardless; the zero timeout makes it
    // return at once.
    pollfd watch{master_, 0, 0};
    return ::poll(&watch, 1, 0) >= 0 && (watch.revents & POLLHUP) == 0;
}

std::optional<int> SimulatedBox::PortSpeed() const {
    // On the master side, the terminal settings read are the slave's: those
    // the program set.
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0)
        return std::nullopt;
    // An input speed of 0 means "as the output speed".
    const speed_t input = ::cfgetispeed(&settings);
    return BitsPerSecond(input == B0 ? ::cfgetospeed(&settings) : input);
}

// Goes on after a partial write or an interrupted call. If the port takes 60 of 100 bytes and then
// refuses, the other 40 are added to bytesLost_ and not tried again.
void SimulatedBox::Write(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(master_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // The port's buffer is full or it was closed meanwhile: the rest
            // is lost, as a real line's overrun would lose it.
            bytesLost_ += bytes.size() - written;
            return;
        }
    }
}

} // namespace sim
