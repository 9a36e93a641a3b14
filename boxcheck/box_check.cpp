/*
 * Runs one check of one box, from detection to its record, as a chain of steps driven by the Qt
 * event loop. Start lists the steps; NextStep runs the first that has not ended, and each step
 * closes with EndStep, which freezes its values and derives the verdict again. Meter and silence
 * steps open the line and return: chunks, frames and timers then decide, through EndAttemptSoon,
 * which method judges the reading. Abort and Cancel lead to Finish, which runs the steps kept for
 * the end and emits Finished. phase_ and attemptOpen_ tell late events whether they still count.
 */
#include "box_check.h"

#include "adapter/detection_texts.h"
#include "boxcheck/learned_meters.h"
#include "frames/frame_log.h"
#include "frames/path_text.h"
#include "serial/qt_serial_port_device.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace boxcheck {

namespace {

// A Historique attempt in auto mode gives up early when, among its first
// bytes, too many are bytes that a TIC line read at its own speed never
// carries: a 9600 bit/s line read at 1200 gives such bytes by the dozen,
// while a few bit errors on a 1200 bit/s line give one now and then.
constexpr std::uint64_t SpeedEvidenceBytes = 128;
// The twelfth such byte among the first 128 ends the attempt, as long as no frame has checked;
// bytes after the 128th are not judged.
constexpr std::uint64_t ForeignBytesForOtherSpeed = 12;

// Takes an unsigned char, so that a byte from 0x80 up compares as a large value and not as a
// negative one. 0x41 belongs to a line; 0x7F and 0x80 do not.
bool IsTicLineByte(unsigned char byte) {
    switch (byte) {
    case 0x02: // STX
    case 0x03: // ETX
    case 0x04: // EOT
    case 0x09: // HT, Standard's separator
    case 0x0A: // LF
    case 0x0D: // CR
        return true;
    default:
        return byte >= 0x20 && byte <= 0x7E;
    }
}

// Whole seconds show without decimals, others with three significant digits and a decimal comma:
// 6000 ms gives "6 s", 2500 ms "2,5 s", 12345 ms "12,3 s".
QString Seconds(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000) + u" s"_s;
    return QString::number(static_cast<double>(limit.count()) / 1000.0, 'g', 3)
               .replace(u'.', u',') +
           u" s"_s;
}

// Any number other than 1 or 2 gives None; OpenLine passes 0 for the silence reading, where no
// meter is routed.
tic::Meter MeterChoiceOf(int meter) {
    switch (meter) {
    case 1:
        return tic::Meter::Meter1;
    case 2:
        return tic::Meter::Meter2;
    default:
        return tic::Meter::None;
    }
}

// A record's field is one cell of one line in every store: a control
// character (from an operator's name, a box's USB strings, a library's text)
// shows escaped, never raw.
std::string RecordField(const QString& text) {
    return frames::EscapeForTerminal(text.toStdString());
}

// Why records wait on this bench, and how many: a server away is no fault
// of the box, but the operator must know that the records are not shared yet.
QStringList RecordsWaitingLines(const records::StoreStatus& status) {
    // The line states both a count and a cause, so it is left out when either is missing.
    if (status.waiting == 0 || status.error.empty())
        return {};
    return {u"Bilan : %1 en attente d'envoi ; %2"_s.arg(
        QString::fromUtf8(records::RecordCountText(status.waiting)),
        QString::fromUtf8(status.error))};
}

const QString SwitchingName = u"commutation"_s;
// SilenceOver compares a failed measurement's name with this one to choose its sentence, so
// MeasurementsOf must go on using the same constant.
const QString SilenceBytesName = u"octets_recus"_s;

// The invalid frames are part of the frames read. An interrupted frame counts among the frames
// only, so frames less invalid ones is not always the number of valid ones.
QString Counts(const MeterReport& meter) {
    return u"%1, %2 trame(s), %3 invalide(s), %4 octet(s)"_s.arg(ModeName(meter.mode))
        .arg(meter.frames)
        .arg(meter.failures)
        .arg(meter.bytes);
}

} // namespace

// session_ is built from the member services_, not from the parameter it was moved out of, so
// services_ must stay declared before session_. An empty serialDevice gives the system's serial
// port. The callbacks capture this, which ties the session's life to this object.
BoxCheck::BoxCheck(BoxCheckServices services, CheckOptions options, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , options_(std::move(options))
    , session_(services_.serialDevice ? services_.serialDevice() : serial::MakeSystemSerialDevice(),
               services_.programFolder,
               {
                   .chunkArrived = [this](std::string_view chunk) { OnChunk(chunk); },
                   .frameLogged = [this](std::string_view, const checking::FrameCheck& check,
                                         bool logged) { OnFrame(check, logged); },
                   .chunkDone = {},
                   .discarded = {},
                   .logFailed =
                       [this](const std::string& text) {
                           // Reported from inside a delivery: the receiver
                           // must not run a modal loop there, so the signal
                           // is queued.
                           QMetaObject::invokeMethod(
                               this,
                               [this, message = QString::fromUtf8(text)] {
                                   Q_EMIT WriteFailed(message);
                               },
                               Qt::QueuedConnection);
                       },
               }) {
    deadline_.setSingleShot(true);
    // A coarse timer may be off by up to 5 %, which is a whole second on a limit of twenty.
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &BoxCheck::OnDeadline);
    firstByteDue_.setSingleShot(true);
    connect(&firstByteDue_, &QTimer::timeout, this, &BoxCheck::OnFirstByteDue);
    progressTick_.setInterval(std::chrono::milliseconds(500));
    connect(&progressTick_, &QTimer::timeout, this, &BoxCheck::EmitProgress);
    // Queued, so that the line is not stopped from inside its own signal. The call may therefore
    // arrive once the check is over, which OnLineLost tests.
    connect(&session_.Line(), &serial::SerialLine::LineLost, this, &BoxCheck::OnLineLost,
            Qt::QueuedConnection);
}

// No exception may leave a destructor, or the program ends. A check still running is dropped here:
// no step is closed, no record written and no Finished emitted.
BoxCheck::~BoxCheck() {
    try {
        session_.Stop();
    } catch (const serial::SerialLineError&) {
        // The line is released when the port object goes.
    }
}

// The observer receives each chunk before the check counts it, even when no attempt is open. An
// empty function turns it off.
void BoxCheck::SetChunkObserver(std::function<void(std::string_view chunk)> observer) {
    chunkObserver_ = std::move(observer);
}

// Depends on the mode and on the number of frames wanted in a row, so the two attempts of an
// automatic reading each ask for their own limit.
std::chrono::milliseconds BoxCheck::Limit(tic::Mode mode) const {
    return ReadingLimit(options_.limits, mode, options_.frames);
}

// One object runs one check: only the idle phase may start, and nothing here returns to it.
void BoxCheck::Start() {
    if (phase_ != Phase::Idle)
        return;
    report_ = CheckReport();
    report_.steps = PendingSteps(options_.meters);
    // Derived while the steps are still pending, so that the report carries a verdict matching its
    // steps from the first signal on.
    const DerivedVerdict verdict = DeriveVerdict(report_.steps);
    report_.verdict = verdict.verdict;
    report_.reason = verdict.reason;
    report_.started = services_.now ? services_.now() : QDateTime::currentDateTime();
    report_.profile = services_.recordContext.profile;
    report_.profileHash = services_.recordContext.profileHash;
    // The duration comes from this timer and not from the difference of two wall-clock times, so
    // setting the computer's clock during a check does not falsify it.
    sinceStart_.start();
    // Drawn once per check and kept, so that each call of Record() gives the same identifier.
    recordId_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    report_.recordId = QString::fromStdString(recordId_);
    // The mark may have been set before Start, and the fresh report above has just lost it; the
    // member still holds it.
    report_.benchVerification = benchVerification_;
    // Phase::Meter only means under way at this point: detection, model and chip run in it with no
    // meter in the report yet. Cancel and CurrentProgress therefore test for an empty list.
    phase_ = Phase::Meter;
    NextStep();
}

// Called by a step once it has ended itself. Steps that need no waiting follow one another within
// a single call from Start, each nested in the one before; only a meter or silence reading returns
// to the event loop.
void BoxCheck::NextStep() {
    // Cancelled by a receiver of the step that just ended: nothing more runs.
    if (phase_ == Phase::Done)
        return;
    const auto next = std::find_if(report_.steps.begin(), report_.steps.end(),
                                   [](const StepResult& step) { return !step.ended; });
    // The search stops at the first step kept for the end, so these must stay behind all the
    // others in the list: an ordinary step placed after one would never run and would be closed as
    // not run by Finish.
    if (next == report_.steps.end() || RunsAfterTheEnd(next->step)) {
        Finish();
        return;
    }
    RunStep(next->step);
}

// There is no default, so that a compiler can warn about a new CheckStep without a case. Steps
// reached from NextStep must go on to NextStep, Abort or Finish; those run by Finish only end
// themselves.
void BoxCheck::RunStep(CheckStep step) {
    switch (step) {
    case CheckStep::Detection:
        Detect();
        return;
    case CheckStep::Model:
        ChooseMeters();
        return;
    case CheckStep::Chip:
        CheckChip();
        return;
    case CheckStep::Meter1:
        ReadMeter(1);
        return;
    case CheckStep::Meter2:
        ReadMeter(2);
        return;
    case CheckStep::Silence:
        StartSilence();
        return;
    case CheckStep::Addresses:
        CompareAddresses();
        return;
    case CheckStep::Label:
        CheckLabel();
        return;
    case CheckStep::Release:
        Release();
        return;
    case CheckStep::FrameLog:
        CheckFrameLog();
        return;
    case CheckStep::Record:
        WriteRecord();
        return;
    }
}

// The step must be in report_.steps, as filled by Start. The list is not resized during the check,
// so the reference stays valid while signals are emitted.
StepResult& BoxCheck::StepOf(CheckStep step) {
    const auto found =
        std::find_if(report_.steps.begin(), report_.steps.end(),
                     [step](const StepResult& result) { return result.step == step; });
    return *found;
}

// The first end counts: a second call for the same step changes nothing, unless StoppedStep has
// reopened it. What a step measured must be in report_ before the call, since values and
// measurements are copied from there at this moment and later changes of report_ do not reach
// them.
void BoxCheck::EndStep(CheckStep step, StepOutcome outcome, const QString& reason,
                       const QStringList& lines) {
    StepResult& result = StepOf(step);
    if (result.ended)
        return;
    result.ended = true;
    result.outcome = outcome;
    result.reason = reason;
    result.values = ValuesOf(step);
    result.measurements = MeasurementsOf(step);
    const DerivedVerdict verdict = DeriveVerdict(report_.steps);
    report_.verdict = verdict.verdict;
    report_.reason = verdict.reason;
    // Outcome, verdict and line are stored before each signal, so a receiver finds the report up
    // to date. It may also cancel from here, which is why NextStep looks at the phase first.
    for (const QString& line : lines) {
        result.lines.append(line);
        Q_EMIT StepDone(line);
    }
}

// Chooses the step that carries an abort or a cancellation: the first one still open. Stopped
// while meter 2 is read, the check puts the outcome on Meter2, and Finish then closes the ordinary
// steps behind it as not run.
CheckStep BoxCheck::StoppedStep() {
    for (StepResult& result : report_.steps) {
        if (!result.ended && !RunsAfterTheEnd(result.step))
            return result.step;
    }
    // Stopped by a receiver of the last step's line: that step takes the
    // stop, over the outcome it had.
    StepResult& last = StepOf(CheckStep::Release);
    // Reopened because EndStep ignores a step that has ended. The line already given stays, since
    // EndStep adds lines and does not replace them.
    last.ended = false;
    return last.step;
}

// Gathers the figures a step left in report_. A figure that was not obtained gives no entry at
// all, so a zero in the list is one that was really counted.
std::vector<StepValue> BoxCheck::ValuesOf(CheckStep step) const {
    std::vector<StepValue> values;
    switch (step) {
    case CheckStep::Model:
        values.push_back({u"compteurs"_s, report_.modelMeters, u"compteur"_s});
        break;
    case CheckStep::Chip:
        if (report_.chip) {
            const adapter::ChipConfiguration& chip = report_.chip->configuration;
            values.push_back({u"durée de lecture"_s, report_.chip->readTime.count(), u"ms"_s});
            // A blank or undecoded EEPROM has no description or pin functions to show; the
            // checksum needs only the decoding.
            if (chip.decoded && !chip.blank) {
                values.push_back({u"description"_s, 0, {}, QString::fromUtf8(chip.description)});
                for (const std::size_t pin : {0U, 1U})
                    values.push_back(
                        {u"CBUS%1"_s.arg(pin),
                         chip.cbus[pin],
                         {},
                         QString::fromUtf8(adapter::CbusFunctionName(chip.cbus[pin]))});
            }
            if (chip.decoded)
                values.push_back({u"somme de contrôle valide"_s, chip.checksumValid ? 1 : 0, {}});
        }
        break;
    case CheckStep::Meter1:
    case CheckStep::Meter2:
        for (const MeterReport& meter : report_.meters) {
            // Meters are found by number and not by position: when only meter 2 is tested, it is
            // the first entry of the list.
            if (meter.meter != (step == CheckStep::Meter1 ? 1 : 2))
                continue;
            values = {
                {u"octets"_s, static_cast<std::int64_t>(meter.bytes), u"octet"_s},
                {u"trames"_s, meter.frames, u"trame"_s},
                {u"trames invalides"_s, meter.failures, u"trame"_s},
                {u"trames non enregistrées"_s, meter.framesNotLogged, u"trame"_s},
            };
            if (meter.firstByte)
                values.push_back({u"premier octet"_s, meter.firstByte->count(), u"ms"_s});
        }
        break;
    case CheckStep::Silence:
        // Absent until StartSilence sets it to 0, which keeps a silent line apart from one that
        // was not listened to.
        if (report_.silenceBytes)
            values.push_back(
                {u"octets"_s, static_cast<std::int64_t>(*report_.silenceBytes), u"octet"_s});
        break;
    case CheckStep::Addresses:
        if (report_.identityChecked)
            values.push_back(
                {u"compteurs conformes au banc"_s, report_.identityMatches, u"compteur"_s});
        break;
    case CheckStep::FrameLog:
        values.push_back({u"trames non enregistrées"_s, FramesNotLogged(report_), u"trame"_s});
        break;
    case CheckStep::Detection:
    case CheckStep::Label:
    case CheckStep::Release:
    case CheckStep::Record:
        break;
    }
    return values;
}

// Judges what report_ holds against the configured limits and changes nothing. MeterPassed and
// SilenceOver call it to decide the outcome, then EndStep calls it again to keep the result; both
// agree because report_'s figures do not change in between.
std::vector<Measurement> BoxCheck::MeasurementsOf(CheckStep step) const {
    std::vector<Measurement> measured;
    const auto add = [&measured](const QString& name, double value, const QString& unit,
                                 const ValueLimit& limit) {
        measured.push_back({name, value, unit, limit, Judge(value, limit)});
    };
    const auto ms = [](std::chrono::milliseconds duration) {
        return static_cast<double>(duration.count());
    };
    const MeasurementLimits& limits = options_.measurements;
    switch (step) {
    case CheckStep::Meter1:
    case CheckStep::Meter2:
        for (const MeterReport& meter : report_.meters) {
            if (meter.meter != (step == CheckStep::Meter1 ? 1 : 2))
                continue;
            if (meter.switching)
                add(SwitchingName, ms(*meter.switching), u"ms"_s, limits.switchingMs);
            if (meter.firstByte)
                add(u"premier_octet"_s, ms(*meter.firstByte), u"ms"_s, limits.meter.firstByteMs);
            if (meter.firstValidFrame)
                add(u"premiere_trame_valide"_s, ms(*meter.firstValidFrame), u"ms"_s,
                    limits.meter.firstValidFrameMs);
            // Without a single byte the frame counts say nothing about frames, so they are left
            // out and not judged as zeros.
            if (meter.bytes > 0) {
                add(u"trames_lues"_s, meter.frames, u"trames"_s, limits.meter.framesRead);
                add(u"trames_invalides"_s, meter.failures, u"trames"_s, limits.meter.framesFailing);
            }
            // A rate over less than a second says more of the first chunk's
            // size than of the line.
            if (meter.firstByte && meter.lastByte && *meter.lastByte - *meter.firstByte >= 1s) {
                // The rate runs from the arrival of the first chunk to that of the last: 2400
                // bytes over 20 s make 120 bytes a second.
                const double bytesPerSecond = static_cast<double>(meter.bytes) * 1000.0 /
                                              ms(*meter.lastByte - *meter.firstByte);
                // A byte takes ten bits on the line, so 9600 bit/s carry 960 bytes a second and
                // 1200 bit/s carry 120.
                const double nominal = meter.mode == tic::Mode::Standard ? 960.0 : 120.0;
                // Rounded to a tenth of a percent: 118 bytes a second in Historique give 983.3,
                // rounded to 983, then 98.3 %.
                add(u"debit"_s, std::round(bytesPerSecond * 1000.0 / nominal) / 10.0, u"%"_s,
                    limits.meter.ratePercent);
            }
        }
        break;
    case CheckStep::Silence:
        if (report_.silenceSwitching)
            add(SwitchingName, ms(*report_.silenceSwitching), u"ms"_s, limits.switchingMs);
        if (report_.silenceBytes)
            add(SilenceBytesName, static_cast<double>(*report_.silenceBytes), u"octets"_s,
                limits.silenceBytes);
        break;
    case CheckStep::Detection:
    case CheckStep::Model:
    case CheckStep::Chip:
    case CheckStep::Addresses:
    case CheckStep::Label:
    case CheckStep::Release:
    case CheckStep::FrameLog:
    case CheckStep::Record:
        break;
    }
    return measured;
}

// The failure text decides, not the recognised flag, which only chooses the opening words. On
// failure the check goes straight to Finish, since every later step needs the box; on success the
// port, serial number and number of meters found here serve the steps that follow.
void BoxCheck::Detect() {
    Announce(u"Détection de l'interface…"_s);
    const adapter::BoxDetection outcome = services_.box->Detect();
    report_.detectionText = QString::fromUtf8(
        outcome.recognised ? adapter::InterfaceDetectedText : adapter::InterfaceNotDetectedText);
    if (!outcome.failureText.empty()) {
        report_.detectionText += u' ' + QString::fromUtf8(outcome.failureText);
        EndStep(CheckStep::Detection, StepOutcome::Failed, report_.detectionText,
                {u"Détection : "_s + report_.detectionText});
        Finish();
        return;
    }
    report_.boxDescription = QString::fromUtf8(outcome.description);
    report_.port = QString::fromUtf8(outcome.portName);
    report_.serialNumber = QString::fromUtf8(services_.box->SerialNumber());
    session_.Line().SetPort(report_.port);
    // This number decides in ChooseMeters which meter steps run, and CheckChip compares the chip
    // with it.
    report_.modelMeters = ModelMeters(report_.boxDescription);
    EndStep(CheckStep::Detection, StepOutcome::Passed, {},
            {u"Détection : %1 %2, port %3%4"_s.arg(
                report_.detectionText, report_.boxDescription, report_.port,
                report_.serialNumber.isEmpty() ? QString()
                                               : u", n° de série "_s + report_.serialNumber)});
    NextStep();
}

// Keeps the meters that are both asked for and present on the model. Asked for 1 and 2 on a model
// with one meter, it tests meter 1 and mentions 2 as not tested; asked for 2 alone, it ends in
// error, as there is nothing to read.
void BoxCheck::ChooseMeters() {
    bool anyToTest = false;
    QStringList absent;
    for (const int meter : options_.meters) {
        if (meter <= report_.modelMeters)
            anyToTest = true;
        else
            absent.append(QString::number(meter));
    }
    const QString model = u"Modèle : "_s + ModelName(report_.modelMeters);
    if (!anyToTest) {
        StopReading();
        EndStep(CheckStep::Model, StepOutcome::Error,
                u"le modèle %1 n'a pas de compteur %2"_s.arg(ModelName(report_.modelMeters),
                                                             absent.join(u", "_s)),
                {model});
        Finish();
        return;
    }
    // Ended in advance, so that NextStep passes over them. They give no line of their own, the
    // model's line having named the absent ones.
    for (const int meter : {1, 2}) {
        if (meter > report_.modelMeters || std::find(options_.meters.begin(), options_.meters.end(),
                                                     meter) == options_.meters.end())
            EndStep(meter == 1 ? CheckStep::Meter1 : CheckStep::Meter2, StepOutcome::NotRun);
    }
    // Without learned meters the identity stays unchecked: MeterPassed then counts no match, and
    // ValuesOf gives none for the addresses.
    report_.identityChecked = options_.learned.has_value();
    EndStep(
        CheckStep::Model, StepOutcome::Passed, {},
        {absent.isEmpty() ? model : model + u", compteur %1 non testé"_s.arg(absent.join(u", "_s)),
         options_.learned
             ? u"Compteurs du banc : "_s + LearnedMetersText(*options_.learned)
             : u"Compteurs du banc non appris : identité des compteurs non vérifiée"_s});
    NextStep();
}

// Reads and decodes the chip's EEPROM, then compares it with the expected configuration.
// Unreadable or undecodable gives not run, no fault gives passed, any fault gives failed, and the
// check goes on in all three cases.
void BoxCheck::CheckChip() {
    Announce(u"Puce : lecture de l'EEPROM…"_s);
    // A bad pattern is an error of the settings and says nothing of the box, so the check stops
    // before the chip is read.
    if (!adapter::ValidSerialPattern(options_.chip.serialPattern)) {
        Abort(u"motif de numéro de série « %1 » invalide"_s.arg(
            QString::fromStdString(options_.chip.serialPattern)));
        return;
    }
    QElapsedTimer sinceRead;
    sinceRead.start();
    const adapter::ChipReading eeprom = services_.box->ReadChipEeprom();
    ChipReport chip;
    chip.readTime = std::chrono::milliseconds(sinceRead.elapsed());
    QString notTested;
    if (eeprom.status != adapter::ft::Ok) {
        // The step's reason must fit on one line, so line breaks in the library's text become
        // semicolons; without a text, the status number stands in.
        chip.readFailure = eeprom.failureText.empty()
                               ? u"statut %1"_s.arg(eeprom.status)
                               : QString::fromUtf8(eeprom.failureText).replace(u'\n', u" ; "_s);
        notTested = u"lecture de l'EEPROM impossible : "_s + chip.readFailure;
    } else {
        chip.configuration = adapter::DecodeFt232rEeprom(eeprom.image);
        if (!chip.configuration.decoded)
            notTested = u"décodage indisponible (EEPROM de %1 octets)"_s.arg(eeprom.image.size());
        else
            chip.faults =
                adapter::ChipFaults(chip.configuration, options_.chip,
                                    report_.boxDescription.toStdString(), report_.modelMeters);
    }
    // Stored before the step ends, because ValuesOf reads the chip's figures from the report.
    report_.chip = chip;
    // A chip that cannot be read is no fault of the box: the meters tell.
    if (!notTested.isEmpty()) {
        EndStep(CheckStep::Chip, StepOutcome::NotRun, notTested,
                {u"Puce : non testé : "_s + notTested});
    } else if (chip.faults.empty()) {
        const adapter::ChipConfiguration& configuration = chip.configuration;
        EndStep(CheckStep::Chip, StepOutcome::Passed, {},
                {u"Puce : description « %1 », CBUS0 %2, CBUS1 %3, n° de série %4, somme de "
                 "contrôle valide (lue en %5 ms)"_s
                     .arg(QString::fromUtf8(configuration.description),
                          QString::fromUtf8(adapter::CbusFunctionName(configuration.cbus[0])),
                          QString::fromUtf8(adapter::CbusFunctionName(configuration.cbus[1])),
                          QString::fromUtf8(configuration.serialNumber))
                     .arg(chip.readTime.count())});
    } else {
        // The meters are still read, so that the record shows what the
        // chip's faults do to them.
        QStringList causes;
        QStringList lines;
        for (const adapter::ChipFaultFound& fault : chip.faults) {
            causes.append(QString::fromUtf8(fault.text));
            lines.append(u"Puce : "_s + causes.back());
        }
        EndStep(CheckStep::Chip, StepOutcome::Failed, causes.join(u" ; "_s), lines);
    }
    NextStep();
}

// Switches the box to a meter, or to none for 0. On false the check has already been aborted and
// finished, so the caller must only return.
bool BoxCheck::Route(int meter) {
    QElapsedTimer request;
    request.start();
    const bool routed = services_.box->RouteMeter(meter);
    const std::chrono::milliseconds took(request.elapsed());
    // The time is kept before the result is looked at, so that a switch that failed still shows
    // how long it took.
    if (meter == 0)
        report_.silenceSwitching = took;
    else
        CurrentMeter().switching = took;
    if (routed)
        return true;
    Abort(meter == 0 ? u"la commutation vers aucun compteur a échoué"_s
                     : u"la commutation vers le compteur %1 a échoué"_s.arg(meter));
    return false;
}

// phase_ must be set before the call, since it decides whether a meter or none is given to the
// session. As with Route, false means that the check is already over.
bool BoxCheck::OpenLine(tic::Mode mode) {
    // Nothing of an earlier meter or speed joins the first frame of this
    // reading; each reading reports a failure of its log of its own.
    const int meter = phase_ == Phase::Meter ? CurrentMeter().meter : 0;
    try {
        session_.Start({MeterChoiceOf(meter), mode});
    } catch (const serial::SerialLineError& error) {
        Abort(QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

// Reports a failure to close through Abort, so the check may be over on return: callers look at
// phase_ before going on.
void BoxCheck::CloseLine() {
    deadline_.stop();
    firstByteDue_.stop();
    attemptOpen_ = false;
    try {
        session_.Stop();
    } catch (const serial::SerialLineError& error) {
        Abort(QString::fromUtf8(error.what()));
    }
}

// Unlike CloseLine, it reports no failure: Abort calls it, and reporting through Abort would lead
// back here. firstByteDue_ may still fire, but its slot does nothing once attemptOpen_ is false.
void BoxCheck::StopReading() {
    deadline_.stop();
    attemptOpen_ = false;
    try {
        session_.Stop();
    } catch (const serial::SerialLineError&) {
        // Already on the way out; the port object releases the line when it
        // goes.
    }
}

void BoxCheck::ReadMeter(int meter) {
    phase_ = Phase::Meter;
    meterStep_ = meter == 1 ? CheckStep::Meter1 : CheckStep::Meter2;
    MeterReport started;
    started.meter = meter;
    // Added before Route, which writes its switching time into the current meter's entry.
    report_.meters.push_back(started);
    historiqueTimedOut_ = false;
    if (!Route(meter))
        return;
    // Without a set mode the reading starts in Historique; OnChunk or OnDeadline then moves it to
    // Standard when nothing has checked.
    switch (options_.mode) {
    case tic::Mode::Standard:
        StartAttempt(tic::Mode::Standard);
        break;
    case tic::Mode::None:
    case tic::Mode::Historique:
        StartAttempt(tic::Mode::Historique);
        break;
    }
}

// Begins a reading at one speed from clean counts. The second attempt of an automatic reading
// overwrites the first one's entry, so bytes read at the wrong speed weigh neither on the counts
// nor on the rate. The meter's number and switching time survive, as the box is not switched
// again.
void BoxCheck::StartAttempt(tic::Mode mode) {
    MeterReport& meter = CurrentMeter();
    MeterReport fresh;
    fresh.meter = meter.meter;
    fresh.mode = mode;
    fresh.switching = meter.switching;
    meter = fresh;
    attemptMode_ = mode;
    consecutive_ = 0;
    longestRun_ = 0;
    passes_ = 0;
    foreignBytes_ = 0;
    if (!OpenLine(mode))
        return;
    // Only from here do chunks and frames count for this attempt, and the clock and both timers
    // start with the line already open.
    attemptOpen_ = true;
    sinceLineOpened_.start();
    deadline_.start(Limit(mode));
    // Numbers the attempts, so that a delayed look in OnFirstByteDue can tell that it belongs to
    // an earlier one.
    ++attempt_;
    firstByteDue_.start(options_.limits.firstByte);
    Announce(u"Compteur %1 : lecture en %2…"_s.arg(meter.meter).arg(ModeName(mode)));
}

// Runs inside the session's delivery, so it only counts and, when the speed looks wrong, asks for
// a later end. Bytes that come after an attempt has closed reach the observer but not the counts.
void BoxCheck::OnChunk(std::string_view chunk) {
    if (chunkObserver_)
        chunkObserver_(chunk);
    if (attemptOpen_) {
        if (phase_ == Phase::Silence) {
            *report_.silenceBytes += chunk.size();
        } else {
            MeterReport& meter = CurrentMeter();
            if (!chunk.empty()) {
                firstByteDue_.stop();
                // One time serves the whole chunk: firstByte keeps that of the first chunk,
                // lastByte moves with each new one.
                const std::chrono::milliseconds now(sinceLineOpened_.elapsed());
                if (!meter.firstByte)
                    meter.firstByte = now;
                meter.lastByte = now;
            }
            for (const char byte : chunk) {
                // The old count is the byte's index, so indexes 0 to 127 are judged. The increment
                // stands on the left of the && and so happens for each byte, judged or not.
                if (meter.bytes++ < SpeedEvidenceBytes &&
                    !IsTicLineByte(static_cast<unsigned char>(byte)))
                    ++foreignBytes_;
            }
            // One valid frame proves the speed right, so after it the foreign bytes are taken for
            // bit errors. A mode set by the options is never changed.
            if (options_.mode == tic::Mode::None && attemptMode_ == tic::Mode::Historique &&
                passes_ == 0 && foreignBytes_ >= ForeignBytesForOtherSpeed) {
                EndAttemptSoon(&BoxCheck::TryStandard);
            }
        }
    }
}

// Counts the frames and looks for the wanted number of valid ones in a row. With 3 wanted, valid,
// interrupted, valid, valid passes, since an interrupted frame neither extends nor breaks the run;
// valid, invalid, valid, valid stands at 2 and reads on.
void BoxCheck::OnFrame(const checking::FrameCheck& check, bool logged) {
    if (!attemptOpen_ || phase_ != Phase::Meter)
        return;
    MeterReport& meter = CurrentMeter();
    ++meter.frames;
    // Even one such frame makes CheckFrameLog fail the check, however well the meter reads.
    if (!logged)
        ++meter.framesNotLogged;
    if (check.Passes()) {
        if (!meter.firstValidFrame)
            meter.firstValidFrame = std::chrono::milliseconds(sinceLineOpened_.elapsed());
        ++passes_;
        ++consecutive_;
        meter.address = QString::fromUtf8(check.address);
    } else if (check.interrupted) {
        // The meter broke the frame off with EOT, as a meter may: neither a
        // fault of the box nor a frame that checks.
    } else {
        ++meter.failures;
        consecutive_ = 0;
    }
    // Kept apart from the current run, which an invalid frame resets, so that MeterFailed can say
    // how close the meter came.
    longestRun_ = std::max(longestRun_, consecutive_);
    if (consecutive_ >= options_.frames)
        EndAttemptSoon(&BoxCheck::MeterPassed);
}

// Ends an attempt from inside a callback or a timer slot. Closing the session there would stop it
// in the middle of its own delivery, so the close and the next method are queued. attemptOpen_
// falls at once: whichever of a last frame, a deadline or a missing first byte comes first
// decides, and the later ones change nothing.
void BoxCheck::EndAttemptSoon(void (BoxCheck::*next)()) {
    if (!attemptOpen_)
        return;
    attemptOpen_ = false;
    deadline_.stop();
    firstByteDue_.stop();
    QMetaObject::invokeMethod(
        this,
        [this, next] {
            CloseLine();
            // The check may have been cancelled while the call was queued, or aborted by CloseLine
            // just above.
            if (phase_ != Phase::Done)
                (this->*next)();
        },
        Qt::QueuedConnection);
}

// For the silence reading the deadline is the planned end, not a failure. For a meter in automatic
// mode it leads to Standard only when no Historique frame has checked; after one valid frame the
// mode is known, and the meter fails.
void BoxCheck::OnDeadline() {
    if (!attemptOpen_)
        return;
    if (phase_ == Phase::Silence) {
        EndAttemptSoon(&BoxCheck::SilenceOver);
        return;
    }
    if (options_.mode == tic::Mode::None && attemptMode_ == tic::Mode::Historique && passes_ == 0) {
        // Set here only, not when foreign bytes cut the attempt short, so that MeterFailed names
        // the Historique limit only when it was fully used.
        historiqueTimedOut_ = true;
        EndAttemptSoon(&BoxCheck::TryStandard);
        return;
    }
    EndAttemptSoon(&BoxCheck::MeterFailed);
}

// A meter that sends nothing fails long before the reading limit, if the first-byte limit is
// shorter. Standard is not tried then: a wrong speed garbles bytes but does not hide them.
void BoxCheck::OnFirstByteDue() {
    if (!attemptOpen_ || phase_ != Phase::Meter || CurrentMeter().bytes != 0)
        return;
    // Bytes that arrived while the event loop was held up are delivered
    // before this second look.
    QTimer::singleShot(0, this, [this, attempt = attempt_] {
        // By now another attempt may have begun, itself still without bytes; the number keeps it
        // from being ended by its predecessor's timer.
        if (attempt == attempt_ && attemptOpen_ && phase_ == Phase::Meter &&
            CurrentMeter().bytes == 0)
            EndAttemptSoon(&BoxCheck::MeterSilent);
    });
}

// A lost line ends the whole check as an error on the open step, without going on to the next
// meter.
void BoxCheck::OnLineLost(const QString& text) {
    if (!Running())
        return;
    attemptOpen_ = false;
    deadline_.stop();
    Abort(text);
}

// The meter is still routed from the Historique attempt, so only the line is opened again, at the
// other speed.
void BoxCheck::TryStandard() {
    StartAttempt(tic::Mode::Standard);
}

// Enough frames have checked, which is not yet a pass: the address must be the right one, then
// every measurement must keep within its limits. The first failure found ends the step.
void BoxCheck::MeterPassed() {
    MeterReport& meter = CurrentMeter();
    if (const QString fault = IdentityFault(meter); !fault.isEmpty()) {
        // Two equal addresses fail a meter even when the bench's meters are not learned; the
        // identity itself is marked faulty only when it was being checked.
        report_.identityFault = report_.identityFault || report_.identityChecked;
        FailMeter(meter, fault);
        return;
    }
    // Counted before the measurements are judged: a meter that then proves too slow was still the
    // right one.
    if (report_.identityChecked)
        ++report_.identityMatches;
    QStringList lines{
        u"Compteur %1 : OK, adresse %2 (%3)"_s.arg(meter.meter).arg(meter.address, Counts(meter))};
    for (const Measurement& measurement : MeasurementsOf(meterStep_)) {
        if (measurement.outcome == MeasurementOutcome::Failed) {
            FailMeter(meter, u"Compteur %1 : %2 hors limites"_s.arg(meter.meter)
                                 .arg(MeasurementText(measurement)));
            return;
        }
        // A marginal value does not fail the meter, but the operator sees it beside the result.
        if (measurement.outcome == MeasurementOutcome::Marginal)
            lines +=
                u"Compteur %1 : limite, %2"_s.arg(meter.meter).arg(MeasurementText(measurement));
    }
    // Set only after all the tests, since CompareAddresses and Record take it as the meter's
    // result.
    meter.passed = true;
    EndStep(meterStep_, StepOutcome::Passed, {}, lines);
    NextStep();
}

// Returns an empty text for the right meter, else the most telling fault: an address already read,
// then meters exchanged, then an unknown address. Without learned meters only the first can be
// told.
QString BoxCheck::IdentityFault(const MeterReport& meter) const {
    // A box that does not switch gives the same meter's frames on every
    // line: a second meter with an address already read is not a meter of
    // its own.
    for (const MeterReport& other : report_.meters) {
        // Compared by place in memory, so the argument must be the entry of report_.meters itself:
        // a copy would find its own address and be failed.
        if (&other != &meter && !other.address.isEmpty() && other.address == meter.address)
            return u"Compteur %1 : même adresse %2 que le compteur %3"_s.arg(meter.meter)
                .arg(meter.address)
                .arg(other.meter);
    }
    if (!options_.learned)
        return {};
    const LearnedMeter& expected =
        meter.meter == 1 ? options_.learned->meter1 : options_.learned->meter2;
    const LearnedMeter& other =
        meter.meter == 1 ? options_.learned->meter2 : options_.learned->meter1;
    const int otherNumber = meter.meter == 1 ? 2 : 1;
    const bool othersAddress = meter.address == other.address;
    // A mode tells the meters apart only when the bench's meters differ in it.
    const bool othersMode = expected.mode != other.mode && meter.mode == other.mode;
    if (othersAddress || othersMode)
        return u"Compteur %1 : compteurs inversés, adresse %2 en %3 comme le compteur %4 du "
               "banc"_s.arg(meter.meter)
                   .arg(meter.address, ModeName(meter.mode))
                   .arg(otherNumber);
    if (meter.address != expected.address)
        return u"Compteur %1 : adresse %2, le compteur %1 du banc a l'adresse %3"_s.arg(meter.meter)
            .arg(meter.address, expected.address);
    return {};
}

// Only the step fails: the check goes on, so the record also shows the other meter and the
// silence. The reason kept in the meter's entry is what makes Record write it as not conforming.
void BoxCheck::FailMeter(MeterReport& meter, const QString& reason) {
    meter.reason = reason;
    EndStep(meterStep_, StepOutcome::Failed, reason,
            {meter.reason + u" ("_s + Counts(meter) + u')'});
    NextStep();
}

void BoxCheck::MeterSilent() {
    MeterReport& meter = CurrentMeter();
    FailMeter(meter, u"Compteur %1 : aucun octet reçu en %2 en %3"_s.arg(meter.meter)
                         .arg(Seconds(options_.limits.firstByte), ModeName(attemptMode_)));
}

// Tells a meter that never gave a valid frame from one whose valid frames did not follow one
// another. With 3 wanted, two valid, one invalid and two valid give "au plus 2" out of 3.
void BoxCheck::MeterFailed() {
    MeterReport& meter = CurrentMeter();
    // The limit of the last attempt, hence Standard's when Historique had timed out before.
    const QString limit = Seconds(Limit(attemptMode_));
    QString reason;
    if (passes_ == 0) {
        reason = historiqueTimedOut_
                     ? u"Compteur %1 : aucune trame valide en %2 en Historique ni en %3 en "
                       "Standard"_s.arg(meter.meter)
                           .arg(Seconds(Limit(tic::Mode::Historique)), limit)
                     : u"Compteur %1 : aucune trame valide en %2"_s.arg(meter.meter).arg(limit);
        if (meter.bytes == 0)
            reason += u", aucun octet reçu"_s;
    } else {
        reason = u"Compteur %1 : au plus %2 trame(s) valide(s) de suite sur les %3 demandées en "
                 "%4 (%5 trame(s) lue(s), %6 invalide(s))"_s.arg(meter.meter)
                     .arg(longestRun_)
                     .arg(options_.frames)
                     .arg(limit)
                     .arg(meter.frames)
                     .arg(meter.failures);
    }
    FailMeter(meter, reason);
}

// Listens with no meter routed, for the whole time set. What matters is whether bytes come, not
// what they say, so the mode only serves to open the line and no first-byte timer runs.
void BoxCheck::StartSilence() {
    phase_ = Phase::Silence;
    attemptMode_ = tic::Mode::Historique;
    // Set before the line opens, because OnChunk adds to this value without testing that it is
    // there.
    report_.silenceBytes = 0;
    if (!Route(0) || !OpenLine(attemptMode_))
        return;
    attemptOpen_ = true;
    deadline_.start(options_.limits.silence);
    Announce(u"Aucun compteur : la ligne doit rester muette %1…"_s.arg(
        Seconds(options_.limits.silence)));
}

// The limits decide, not the mere presence of bytes: a few may pass if the profile allows them,
// and the line then gives their number.
void BoxCheck::SilenceOver() {
    const std::uint64_t bytes = *report_.silenceBytes;
    const std::vector<Measurement> measured = MeasurementsOf(CheckStep::Silence);
    // Takes the first failure. MeasurementsOf lists the switching time before the bytes, so a
    // switch out of limits is named even when too many bytes came as well.
    const auto failed = std::find_if(measured.begin(), measured.end(), [](const Measurement& m) {
        return m.outcome == MeasurementOutcome::Failed;
    });
    if (failed == measured.end()) {
        QStringList lines{
            bytes == 0
                ? u"Aucun compteur : aucun octet en %1"_s.arg(Seconds(options_.limits.silence))
                : u"Aucun compteur : %1 octet(s) reçu(s) en %2"_s.arg(bytes).arg(
                      Seconds(options_.limits.silence))};
        for (const Measurement& measurement : measured) {
            if (measurement.outcome == MeasurementOutcome::Marginal)
                lines += u"Aucun compteur : limite, "_s + MeasurementText(measurement);
        }
        EndStep(CheckStep::Silence, StepOutcome::Passed, {}, lines);
    } else if (failed->name != SilenceBytesName) {
        const QString reason =
            u"Aucun compteur : "_s + MeasurementText(*failed) + u" hors limites"_s;
        EndStep(CheckStep::Silence, StepOutcome::Failed, reason, {reason});
    } else {
        const QString reason =
            u"Aucun compteur : %1 octets reçus, la commutation ne coupe pas la ligne"_s.arg(bytes);
        EndStep(CheckStep::Silence, StepOutcome::Failed, reason, {reason});
    }
    NextStep();
}

// Needs two meters that both passed; with one meter tested, or one failed, there is nothing to
// compare and the step is not run.
void BoxCheck::CompareAddresses() {
    if (report_.meters.size() < 2 || !report_.meters[0].passed || !report_.meters[1].passed) {
        EndStep(CheckStep::Addresses, StepOutcome::NotRun);
    } else {
        // Equal addresses already failed the second meter.
        EndStep(CheckStep::Addresses, StepOutcome::Passed, {},
                {u"Adresses : %1 et %2, différentes"_s.arg(report_.meters[0].address,
                                                           report_.meters[1].address)});
    }
    NextStep();
}

// Accepted before or during the check, the last label replacing an earlier one. Once the label
// step has run it is refused with false, so that a late scan cannot differ from what was judged.
// An empty text still counts as a label read.
bool BoxCheck::SetLabel(const QString& label) {
    if (labelStepDone_)
        return false;
    label_ = label;
    return true;
}

void BoxCheck::MarkBenchVerification() {
    // Both are needed: the member outlives the new report made by Start, and the report is already
    // in use when the mark comes during the check.
    benchVerification_ = true;
    report_.benchVerification = true;
}

// Closes the door to further labels first, then judges the one held. No label is a failure only
// when the options require one. A serial number is compared with the USB one only if the label's
// pattern yields it; otherwise following the pattern is enough.
void BoxCheck::CheckLabel() {
    labelStepDone_ = true;
    const QString name = StepName(CheckStep::Label);
    if (!label_) {
        const QString notRead = QString::fromUtf8(records::LabelNotRead);
        EndStep(CheckStep::Label,
                options_.label.required ? StepOutcome::Failed : StepOutcome::NotRun, notRead,
                {name + u" : "_s + notRead});
        NextStep();
        return;
    }
    // Kept before the pattern is tried, so that the record shows even a label that does not follow
    // it.
    report_.label = *label_;
    const std::optional<LabelReading> reading = ReadLabel(options_.label, label_->toStdString());
    const QString shown = QString::fromUtf8(frames::EscapeForTerminal(label_->toStdString()));
    if (!reading) {
        const QString reason =
            u"étiquette « %1 » illisible : elle ne suit pas le motif du profil"_s.arg(shown);
        EndStep(CheckStep::Label, StepOutcome::Failed, reason, {name + u" : "_s + reason});
        NextStep();
        return;
    }
    if (reading->lot)
        report_.lot = QString::fromStdString(*reading->lot);
    const QString lot = reading->lot ? u", lot "_s + report_.lot : QString();
    if (reading->serialNumber &&
        QString::fromStdString(*reading->serialNumber) != report_.serialNumber) {
        const QString reason = u"étiquette %1 ≠ n° de série USB %2"_s.arg(
            QString::fromUtf8(frames::EscapeForTerminal(*reading->serialNumber)),
            report_.serialNumber);
        EndStep(CheckStep::Label, StepOutcome::Failed, reason, {name + u" : "_s + reason + lot});
    } else {
        EndStep(CheckStep::Label, StepOutcome::Passed, {},
                {name + u" : "_s + shown + lot +
                 (reading->serialNumber ? u", n° de série USB identique"_s : QString())});
    }
    NextStep();
}

// Route(0) stores its time over the silence step's, but that step's measurements were already
// frozen when it ended.
void BoxCheck::Release() {
    // As the program quits: the line closed first, then no meter routed.
    CloseLine();
    if (phase_ == Phase::Done)
        return;
    if (!Route(0))
        return;
    EndStep(CheckStep::Release, StepOutcome::Passed, {},
            {u"Fin : ligne fermée, aucun compteur routé"_s});
    NextStep();
}

// Ends the check on an error that prevents it from going on. The message becomes the open step's
// reason, and no StepDone line is emitted for it.
void BoxCheck::Abort(const QString& message) {
    if (phase_ == Phase::Done)
        return;
    StopReading();
    EndStep(StoppedStep(), StepOutcome::Error, message);
    Finish();
}

// Does nothing before Start or after the end. The reading stops first, then the box is released,
// then the open step takes the cancellation and Finish closes the rest.
void BoxCheck::Cancel(const QString& reason) {
    if (!Running())
        return;
    StopReading();
    // Only a meter without a result is marked: one that had passed or failed keeps what it showed.
    if (phase_ == Phase::Meter && !report_.meters.empty() && !CurrentMeter().passed &&
        CurrentMeter().reason.isEmpty())
        CurrentMeter().cancelled = true;
    // Whatever was routed, the box is left with no meter on its line.
    const bool released = services_.box->RouteMeter(0);
    EndStep(StoppedStep(), StepOutcome::Cancelled, reason,
            {released ? u"Annulé : ligne fermée, aucun compteur routé"_s
                      : u"Annulé : ligne fermée, la commutation vers aucun compteur a "
                        "échoué"_s});
    Finish();
}

// A snapshot of the reading under way, left at its defaults when no check runs. The time left is
// filled only while a deadline is counting, so detection and the chip show none.
CheckProgress BoxCheck::CurrentProgress() const {
    CheckProgress progress;
    if (!Running())
        return progress;
    progress.step = step_;
    if (deadline_.isActive())
        progress.timeLeft =
            std::max(std::chrono::milliseconds(0), deadline_.remainingTimeAsDuration());
    if (phase_ == Phase::Silence) {
        progress.bytes = report_.silenceBytes.value_or(0);
    } else if (!report_.meters.empty()) {
        progress.bytes = report_.meters.back().bytes;
        progress.frames = report_.meters.back().frames;
    }
    return progress;
}

// Gives the new step and its figures at once, and restarts the tick so that the next refresh comes
// half a second later.
void BoxCheck::Announce(const QString& step) {
    step_ = step;
    Q_EMIT Progress(step);
    progressTick_.start();
    EmitProgress();
}

void BoxCheck::EmitProgress() {
    // The tick stops itself here if the check ended without stopping it.
    if (!Running()) {
        progressTick_.stop();
        return;
    }
    Q_EMIT ProgressChanged(CurrentProgress());
}

// The single way out, whatever the verdict. The phase changes first, so a receiver that cancels,
// or a step that calls NextStep or Abort, finds the check over and cannot enter again.
void BoxCheck::Finish() {
    if (phase_ == Phase::Done)
        return;
    phase_ = Phase::Done;
    progressTick_.stop();
    // Taken before the closing steps, since the record is written by one of them and holds the
    // duration.
    report_.duration = std::chrono::milliseconds(sinceStart_.elapsed());
    for (const StepResult& result : report_.steps) {
        if (!result.ended && !RunsAfterTheEnd(result.step))
            EndStep(result.step, StepOutcome::NotRun);
    }
    // Run after all the others have an outcome, so that they judge and record a complete list.
    // Finished comes last: its receiver finds the record already tried.
    for (const CheckStep step : CheckSteps) {
        if (RunsAfterTheEnd(step))
            RunStep(step);
    }
    Q_EMIT Finished();
}

void BoxCheck::CheckFrameLog() {
    // Any meter's unsaved frame fails the box here, even if both meters passed.
    if (const int unsaved = FramesNotLogged(report_); unsaved > 0) {
        // Frames that are not kept are no proof for the box.
        const QString reason =
            u"%1 trame(s) lue(s) non enregistrée(s) dans le journal"_s.arg(unsaved);
        EndStep(CheckStep::FrameLog, StepOutcome::Failed, reason, {reason});
        return;
    }
    EndStep(CheckStep::FrameLog,
            report_.meters.empty() ? StepOutcome::NotRun : StepOutcome::Passed);
}

// Turns the report into one record without changing anything. The texts taken from the box, the
// operator or the settings go through RecordField, so none can break the record's single line.
records::CheckRecord BoxCheck::Record() const {
    records::CheckRecord record;
    record.id = recordId_;
    record.date = RecordField(report_.started.toString(u"yyyy-MM-dd"_s));
    record.time = RecordField(report_.started.toString(u"HH:mm:ss"_s));
    record.durationSeconds = std::chrono::duration<double>(report_.duration).count();
    record.host = RecordField(QSysInfo::machineHostName());
    const RecordContext& context = services_.recordContext;
    record.operatorName = RecordField(context.operatorName);
    record.version = RecordField(context.version);
    record.launch = RecordField(context.launch);
    record.options = RecordField(context.options);
    record.model = RecordField(ModelName(report_.modelMeters));
    record.interfaceDescription = RecordField(report_.boxDescription);
    record.serialNumber = RecordField(report_.serialNumber);
    record.port = RecordField(report_.port);
    // Both meters are filled in each record; one that was not read keeps the result set first.
    for (const int number : {1, 2}) {
        records::MeterRecord& meterRecord = number == 1 ? record.meter1 : record.meter2;
        meterRecord.result = "non testé";
        for (const MeterReport& meter : report_.meters) {
            if (meter.meter != number)
                continue;
            meterRecord.mode = RecordField(ModeName(meter.mode));
            meterRecord.address = RecordField(meter.address);
            meterRecord.frames = meter.frames;
            meterRecord.invalid = meter.failures;
            meterRecord.reason = RecordField(meter.reason);
            if (meter.passed)
                meterRecord.result = "CONFORME";
            else if (meter.cancelled)
                meterRecord.result = "annulé";
            else if (!meter.reason.isEmpty())
                meterRecord.result = "NON CONFORME";
            else
                // Read, then the check stopped elsewhere (the line lost).
                meterRecord.result = "non testé";
        }
    }
    record.meterIdentity = RecordField(MeterIdentityText(report_));
    switch (report_.verdict) {
    case Verdict::Pass:
        // CountTries compares earlier records with these exact words, so a change here would make
        // it miss the old ones.
        record.verdict = "CONFORME";
        break;
    case Verdict::Cancelled:
        record.verdict = "annulé";
        break;
    case Verdict::Fail:
    case Verdict::NotRun:
    case Verdict::NoBox:
        // A check that could not run proves nothing for the box.
        record.verdict = "NON CONFORME";
        break;
    }
    record.reason = RecordField(report_.reason);
    record.profile = RecordField(context.profile);
    record.profileHash = RecordField(context.profileHash);
    for (const StepResult& step : report_.steps) {
        for (const Measurement& measurement : step.measurements) {
            records::MeasurementRecord kept;
            kept.step = RecordField(StepName(step.step));
            kept.name = RecordField(measurement.name);
            kept.value = measurement.value;
            kept.unit = RecordField(measurement.unit);
            // A limit with one bound leaves the other unset, which is not the same as a bound of
            // zero.
            if (measurement.limit.HasLow())
                kept.low = measurement.limit.low;
            if (measurement.limit.HasHigh())
                kept.high = measurement.limit.high;
            kept.outcome = std::string(OutcomeText(measurement.outcome));
            record.measurements.push_back(std::move(kept));
        }
    }
    record.label =
        report_.label.isEmpty() ? std::string(records::LabelNotRead) : RecordField(report_.label);
    record.lot = RecordField(report_.lot);
    record.attempt = report_.attempt;
    if (report_.quarantine)
        record.quarantine = records::QuarantineText;
    if (report_.benchVerification)
        record.benchCheck = records::BenchCheckText;
    // A box that passes just inside a limit says so, with the measurement.
    if (report_.verdict == Verdict::Pass) {
        // This text replaces the reason in the record only; the report keeps its own.
        if (const QStringList marginal = MarginalMeasurements(report_); !marginal.isEmpty())
            record.reason = RecordField(u"limite : "_s + marginal.join(u" ; "_s));
    }
    return record;
}

// Counts the box's earlier checks by serial number and fills in attempt, failures and quarantine.
// Earlier checks of CONFORME, NON CONFORME and "annulé" make 2 tries and 1 failure, the cancelled
// one not counting; if this check fails, it is attempt 3 with 2 failures, and a threshold of 2
// puts the box in quarantine.
QStringList BoxCheck::CountTries() {
    // A box without a serial number cannot be told from another.
    if (report_.serialNumber.isEmpty())
        return {};
    const records::RecordQuery earlier =
        services_.recordStore->SerialNumber(report_.serialNumber.toStdString());
    int tries = 0;
    int failures = 0;
    for (const records::CheckRecord& check : earlier.records) {
        // A bench's reference box is counted apart from the boxes it proves.
        const bool benchCheck = !check.benchCheck.empty();
        if (benchCheck != benchVerification_)
            continue;
        const bool failed = check.verdict == "NON CONFORME";
        if (failed || check.verdict == "CONFORME")
            ++tries;
        if (failed)
            ++failures;
    }
    report_.attempt = tries + 1;
    report_.failures = failures + (report_.verdict == Verdict::Fail ? 1 : 0);
    // Failures add up over all the box's records and a pass does not clear them, so a box that
    // passes now may still be put in quarantine. A reference box never is.
    report_.quarantine =
        !benchVerification_ && report_.failures >= options_.failuresBeforeQuarantine;
    QStringList lines{u"Bilan : essai %1 de ce boîtier"_s.arg(report_.attempt)};
    // Records that cannot be read do not stop the count; the line says that it may fall short.
    if (!earlier.error.empty())
        lines.back() +=
            u" (compté sans les bilans illisibles : "_s + QString::fromUtf8(earlier.error) + u')';
    if (report_.quarantine)
        lines += u"Bilan : "_s + QString::fromUtf8(records::QuarantineText) +
                 u" (%1 vérifications échouées)"_s.arg(report_.failures);
    return lines;
}

void BoxCheck::WriteRecord() {
    // A run that found no box has nothing to trace.
    if (report_.verdict == Verdict::NoBox) {
        EndStep(CheckStep::Record, StepOutcome::NotRun);
        return;
    }
    records::RecordStore& store = *services_.recordStore;
    // Before the append for two reasons: this check must not count itself among the earlier ones,
    // and Record() copies the attempt and quarantine set here.
    const QStringList tries = CountTries();
    // The record step has not ended yet, so the line carries the verdict as it stood before this
    // step's own outcome.
    const std::string error = store.Append(Record());
    report_.recordWritten = error.empty();
    if (report_.recordWritten) {
        QStringList lines = tries;
        lines += u"Bilan : ligne ajoutée à "_s + QString::fromStdString(store.AppendedTo());
        // An append that succeeds may still leave records waiting to be sent, which the operator
        // is told without failing the step.
        lines += RecordsWaitingLines(store.Status());
        EndStep(CheckStep::Record, StepOutcome::Passed, {}, lines);
        return;
    }
    report_.recordError = QString::fromUtf8(error);
    Q_EMIT WriteFailed(report_.recordError);
    // A check without its record is no proof for the box.
    EndStep(CheckStep::Record, StepOutcome::Failed, u"bilan non enregistré"_s,
            {report_.recordError});
}

} // namespace boxcheck
