#pragma once

#include "adapter/sim_driver.h"
#include "sim/historique_meter.h"
#include "sim/line_receiver.h"
#include "sim/meter_line.h"
#include "sim/simulated_fault.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The USB description of the one-meter model: nothing is behind meter 2's
// lines.
inline constexpr char OneMeterBoxDescription[] = "Interface USB 1 TIC";

struct SimulatedBoxOptions {
    // The box's USB description; the program recognises three.
    std::string boxDescription = "Interface USB -> Compteur";
    // The box's USB serial number; each box has its own.
    std::string serialNumber = "SIM00001";
    // Other FTDI devices attached, listed before and after the box.
    std::vector<std::string> devicesBefore;
    std::vector<std::string> devicesAfter;
    // Simulated seconds per real second. 0 stops the timer: the line then
    // moves only through Advance().
    double pacingFactor = 1.0;
    // The meters' date and time when the box starts; now when not given.
    std::optional<MeterTime> start;
    HistoriqueOption meter1Option = HistoriqueOption::Hc;
    // Chance that meter 1 cuts a frame short with EOT.
    double eotProbability = 0.01;
    // Chance per character that one of its 7 data bits flips between each
    // meter and the port: a noisy or weak line. 0 is a clean line.
    double meter1BitErrorRate = 0.0;
    double meter2BitErrorRate = 0.0;
    // Seed of every random choice; drawn at random when not given.
    std::optional<std::uint32_t> seed;
    SimulatedFault fault = SimulatedFault::None;
};

// Flips one data bit in every third frame of a meter's line, always in the
// frame's first group, so that the frame fails its checksum: a line that
// never gives three good frames in a row.
class FrameNoise {
public:
    void Apply(std::vector<LineSegment>& segments);

private:
    // Bytes seen since the last STX; -1 before the first one.
    long sinceStart_ = -1;
    unsigned frames_ = 0;
};

// An interface box with two meters behind it, on a simulated chip driver.
// Its serial port is a pseudo-terminal: the program opens the slave side by
// PortName() as it would a USB-serial port, the box writes to the master side.
// The CBUS value last set on the box routes meter 1 (0x11), meter 2 (0x22) or
// none (0x00, silence) to the port. While no one holds the port open, the
// meters' output is lost, as on a real line. When the speed the program set on
// the port differs from the routed meter's, the bytes come out as a receiver
// at that speed would read them.
//
// Lives on the thread that created it, which must run an event loop when
// pacingFactor is above 0; writes to the port never block that thread.
class SimulatedBox : public QObject {
    Q_OBJECT
public:
    // A box alone on a driver of its own, with the other devices of the
    // options. Throws std::system_error when no pseudo-terminal can be made.
    explicit SimulatedBox(SimulatedBoxOptions options = {}, QObject* parent = nullptr);
    // A box plugged into a driver shared with other boxes, listed last; the
    // options' other devices are left out. It is unplugged again when it
    // goes; driver must outlive it.
    SimulatedBox(adapter::SimDriver& driver, SimulatedBoxOptions options,
                 QObject* parent = nullptr);
    ~SimulatedBox() override;

    // The driver the program is given; it lives as long as the box.
    adapter::SimDriver& Driver() { return driver_; }
    // Index of the box among the driver's devices, -1 once unplugged.
    int BoxIndex() const;
    const std::string& SerialNumber() const { return serialNumber_; }
    const std::string& Description() const { return description_; }
    SimulatedFault Fault() const { return fault_; }
    // The port as the program's serial line names it, e.g. "pts/3".
    QString PortName() const { return portName_; }
    // 1 or 2 for the routed meter, 0 for none.
    int RoutedMeter() const { return routedMeter_; }
    // Bytes that the port could not take because its reader fell behind.
    std::uint64_t BytesLost() const { return bytesLost_; }

    // Runs both meters for elapsed simulated time and writes what the routed
    // one sent meanwhile to the port.
    void Advance(std::chrono::nanoseconds elapsed);

private:
    // options has its seed and start filled in; sharedDriver is null for a
    // driver of its own.
    SimulatedBox(const SimulatedBoxOptions& options, adapter::SimDriver* sharedDriver,
                 QObject* parent);

    void OnTick();
    void Route(std::uint8_t mask, std::uint8_t mode);
    void DrainWhatTheProgramSent();
    bool PortHeldOpen() const;
    std::optional<int> PortSpeed() const;
    void Write(const std::string& bytes);

    std::unique_ptr<adapter::SimDriver> ownDriver_;
    adapter::SimDriver& driver_;
    int observer_ = 0;
    std::string serialNumber_;
    std::string description_;
    int master_ = -1;
    QString portName_;
    double pacingFactor_;

    MeterLine meter1_;
    MeterLine meter2_;
    SimulatedFault fault_;
    bool hasMeter2_ = true;
    FrameNoise noise_;
    int routedMeter_ = 0;
    std::unique_ptr<LineReceiver> receiver_;
    std::uint64_t bytesLost_ = 0;

    QTimer timer_;
    QElapsedTimer sinceStart_;
    std::chrono::nanoseconds simulated_{0};
};

} // namespace sim
