#pragma once

#include "adapter/chip_configuration.h"
#include "boxcheck/box_label.h"
#include "boxcheck/measurement.h"
#include "tic/tic.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace boxcheck {

// A TIC character takes 10 bits on the line: start, 7 data, parity, stop.
inline constexpr int BitsPerCharacter = 10;

// Time that a frame of the given characters, with its pause, takes on a line
// at the given speed.
constexpr std::chrono::milliseconds FrameTime(int characters, int bitsPerSecond) {
    return std::chrono::milliseconds(std::int64_t{characters} * BitsPerCharacter * 1000 /
                                     bitsPerSecond);
}

struct CheckLimits {
    // Time of one frame, the longest a meter sends with its pause: 360
    // characters at 1200 bit/s in Historique, 2400 at 9600 bit/s in Standard.
    std::chrono::milliseconds historiqueFrame = FrameTime(360, 1200);
    std::chrono::milliseconds standardFrame = FrameTime(2400, 9600);
    // Time for the line to open and the meter's stream to reach it.
    std::chrono::milliseconds historiqueStart{3'000};
    std::chrono::milliseconds standardStart{2'000};
    // A reading that has not received one byte this long after the line
    // opened is over: the meter sends nothing at any speed. A live meter's
    // line pauses for some tens of milliseconds between frames at most.
    std::chrono::milliseconds firstByte{1'000};
    // Time during which the line must stay silent with no meter routed.
    std::chrono::milliseconds silence{2'000};
};

// Time limit of a reading in mode that must see frames consecutive frames
// that check: the start, the frame under way when the line opens, then the
// frames asked for. 15 s in Historique and 12 s in Standard for 3 frames.
std::chrono::milliseconds ReadingLimit(const CheckLimits& limits, tic::Mode mode, int frames);

// A meter of the bench as learned from a box known to be good.
struct LearnedMeter {
    QString address;
    tic::Mode mode = tic::Mode::None;
    bool operator==(const LearnedMeter&) const = default;
};

// The bench's own meters: meter 1 and meter 2 behind every box it checks.
struct LearnedMeters {
    LearnedMeter meter1;
    LearnedMeter meter2;
    bool operator==(const LearnedMeters&) const = default;
};

struct CheckOptions {
    // The meters to test, in order: 1, 2 or both.
    std::vector<int> meters{1, 2};
    // The TIC mode in which the meters are read. None chooses it: Historique
    // first, then Standard when Historique yields no frame that checks.
    tic::Mode mode = tic::Mode::None;
    // Consecutive frames that must check for a meter to pass.
    int frames = 3;
    CheckLimits limits;
    // The bench's meters, compared with what each box shows; when not given,
    // the meters' identity is not checked.
    std::optional<LearnedMeters> learned;
    // The limits that judge the measured values; none by default.
    MeasurementLimits measurements;
    // What each box's chip must hold in its EEPROM.
    adapter::ExpectedChipConfiguration chip;
    // What a box's label holds, and whether it must be scanned.
    LabelRule label;
    // Checks failed by one box (by its USB serial number) after which it is
    // to be put in quarantine.
    int failuresBeforeQuarantine = 3;
};

// What the reading of one meter gave, counted in the mode it was last read in.
struct MeterReport {
    int meter = 0;
    tic::Mode mode = tic::Mode::None;
    // Address of the last frame that checked; empty when none did.
    QString address;
    int frames = 0;
    int failures = 0;
    // Frames read that could not be written to the frame log.
    int framesNotLogged = 0;
    std::uint64_t bytes = 0;
    bool passed = false;
    // The check was cancelled while this meter was being read.
    bool cancelled = false;
    // Why it failed, in the operator's words; empty when it passed.
    QString reason;
    // From the opening of the line to the first byte of the last attempt;
    // none when no byte came.
    std::optional<std::chrono::milliseconds> firstByte;
    // From the same opening to the first frame that checked, and to the
    // last byte; none when none came.
    std::optional<std::chrono::milliseconds> firstValidFrame;
    std::optional<std::chrono::milliseconds> lastByte;
    // How long the chip took the request that routed this meter.
    std::optional<std::chrono::milliseconds> switching;
};

// The steps of a check, in the order they run.
enum class CheckStep {
    Detection,
    Model,
    // The chip's configuration, read from its EEPROM.
    Chip,
    Meter1,
    Meter2,
    Silence,
    // The meters' addresses compared with each other; each meter is compared
    // with the bench's as it is read.
    Addresses,
    // The box's label, scanned at any time until this step, compared with
    // its USB serial number.
    Label,
    Release,
    // Every frame read kept in the frame logs.
    FrameLog,
    Record,
};

inline constexpr std::array CheckSteps{
    CheckStep::Detection, CheckStep::Model,    CheckStep::Chip,      CheckStep::Meter1,
    CheckStep::Meter2,    CheckStep::Silence,  CheckStep::Addresses, CheckStep::Label,
    CheckStep::Release,   CheckStep::FrameLog, CheckStep::Record,
};

// The steps that run however the check ended, once it has.
constexpr bool RunsAfterTheEnd(CheckStep step) {
    return step == CheckStep::FrameLog || step == CheckStep::Record;
}

// "Détection", "Modèle", "Puce", "Compteur 1", ..., as the step's lines begin.
QString StepName(CheckStep step);

enum class StepOutcome {
    Passed,
    Failed,
    // Skipped: not asked for, not on the box's model, or the check stopped
    // before it.
    NotRun,
    Cancelled,
    // Could not run: port busy, switching refused, line lost.
    Error,
};

// "passed", "failed", "not run", "cancelled" or "error".
QString OutcomeName(StepOutcome outcome);

struct StepValue {
    QString name;
    std::int64_t value = 0;
    QString unit;
    // The value in words, for what is no number alone (a USB description, a
    // pin's function); empty for a plain number.
    QString text{};
    bool operator==(const StepValue&) const = default;
};

// A value the step measured, judged against its limit.
struct Measurement {
    // As the record and the spreadsheet copy name it: "premier_octet_ms".
    QString name;
    double value = 0;
    QString unit;
    ValueLimit limit;
    MeasurementOutcome outcome = MeasurementOutcome::Passed;
    bool operator==(const Measurement&) const = default;
};

struct StepResult {
    CheckStep step = CheckStep::Detection;
    StepOutcome outcome = StepOutcome::NotRun;
    // False until the step has its outcome.
    bool ended = false;
    // Why it failed, could not run or was cancelled; a failed detection's
    // reason is why no box was found.
    QString reason;
    // The lines it showed the operator, in order.
    QStringList lines;
    std::vector<StepValue> values;
    std::vector<Measurement> measurements;
};

// Every step of the list, none ended yet; the meters' steps in the order
// that meters gives them, when it gives both.
std::vector<StepResult> PendingSteps(const std::vector<int>& meters = {1, 2});

enum class Verdict {
    Pass,
    Fail,
    NoBox,     // detection found no box, or not its port
    NotRun,    // the check could not run: port busy, switching refused, line lost
    Cancelled, // stopped before its end by the operator or a signal
};

// What the chip step read.
struct ChipReport {
    // Why the EEPROM could not be read; empty when it was.
    QString readFailure;
    std::chrono::milliseconds readTime{0};
    adapter::ChipConfiguration configuration;
    // How the configuration differs from the expected one.
    std::vector<adapter::ChipFaultFound> faults;
};

struct CheckReport {
    // The record's identifier, made when the check starts.
    QString recordId;
    // Every step of CheckSteps, in that order but for the meters, read in
    // the order asked.
    std::vector<StepResult> steps;
    QDateTime started;
    // The station profile whose limits judged the check, and its hash.
    QString profile;
    QString profileHash;
    // From the start to the verdict.
    std::chrono::milliseconds duration{0};
    QString boxDescription;
    // Meters of the box's model, from its description: 1 or 2; 0 before
    // detection.
    int modelMeters = 0;
    QString serialNumber;
    QString port;
    // The detection texts as the window shows them.
    QString detectionText;
    std::vector<MeterReport> meters;
    // What the chip step read; none when that step did not run.
    std::optional<ChipReport> chip;
    // Bytes received with no meter routed; none when that step did not run.
    std::optional<std::uint64_t> silenceBytes;
    // How long the chip took the request that routed no meter.
    std::optional<std::chrono::milliseconds> silenceSwitching;
    // The learned meters were given, to compare with the box's.
    bool identityChecked = false;
    // Meters read whose address and mode were those of the bench's meter
    // of their number, and whether one was not.
    int identityMatches = 0;
    bool identityFault = false;
    // The first text of a frame that could not be logged; empty when all were.
    QString frameLogError;
    Verdict verdict = Verdict::NotRun;
    // The first reason of a FAIL, or the message of no box or not run.
    QString reason;
    bool recordWritten = false;
    QString recordError;
    // The box's label as scanned, and the lot it gives; empty when none.
    QString label;
    QString lot;
    // Which check of this box this is, 1 for the first; 0 when unknown.
    int attempt = 0;
    // Checks of this box failed, this one included, and whether that is as
    // many as the options allow.
    int failures = 0;
    bool quarantine = false;
    // The check of a reference box that proves the bench itself.
    bool benchVerification = false;
};

struct DerivedVerdict {
    Verdict verdict = Verdict::Pass;
    QString reason;
    bool operator==(const DerivedVerdict&) const = default;
};

// The verdict of the steps' outcomes, of those ended so far: the first error
// makes it "test impossible" with its reason, then a cancelled step
// "annulé", then a failed detection "aucune interface", then the first
// failed step "NON CONFORME" with its reason.
DerivedVerdict DeriveVerdict(const std::vector<StepResult>& steps);

// "CONFORME"; "NON CONFORME", "aucune interface", "test impossible" or
// "annulé", then " : " and the reason.
QString VerdictText(const CheckReport& report);

// "CONFORME", "NON CONFORME", "aucune interface", "test impossible" or "annulé".
QString VerdictWord(Verdict verdict);

// Status of the command line check: 0 CONFORME, 1 NON CONFORME, 2 no box,
// not run or cancelled.
int ExitStatus(const CheckReport& report);

// The options as on the command line: "--meters 1,2 --mode auto --frames 3".
QString CheckOptionsText(const CheckOptions& options);

// Meters of the model that a USB description names: 1 for the one-meter box,
// 2 for the others.
int ModelMeters(const QString& boxDescription);

// "1 compteur" or "2 compteurs"; empty for 0.
QString ModelName(int modelMeters);

// What the record says of the meters' identity: "vérifiée, conforme" when
// every meter tested was compared with the bench's and matched, "vérifiée,
// non conforme" when one did not, "non vérifiée" otherwise (no learned
// meters, or a meter that could not be read to compare).
QString MeterIdentityText(const CheckReport& report);

// "premier octet 950 ms (max 1000)": the name, the value, its unit and the
// limit's finite bounds.
QString MeasurementText(const Measurement& measurement);

// The measurements of every step that passed inside a marginal band, as
// "Compteur 1, premier octet 950 ms (max 1000)"; empty when none did.
QStringList MarginalMeasurements(const CheckReport& report);

// Frames read on all meters that could not be written to the frame log.
int FramesNotLogged(const CheckReport& report);

// "Historique", "Standard", or empty for none.
QString ModeName(tic::Mode mode);

} // namespace boxcheck
