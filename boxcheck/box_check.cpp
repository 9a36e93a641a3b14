#include "box_check.h"

#include "adapter/interface_detection.h"
#include "boxcheck/check_record.h"
#include "frames/path_text.h"
#include "reading/reading_start.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using reading::ModeChoice;

namespace boxcheck {

namespace {

// A Historique attempt in auto mode gives up early when, among its first
// bytes, too many are bytes that a TIC line read at its own speed never
// carries: a 9600 bit/s line read at 1200 gives such bytes by the dozen,
// while a few bit errors on a 1200 bit/s line give one now and then.
constexpr std::uint64_t SpeedEvidenceBytes = 128;
constexpr std::uint64_t ForeignBytesForOtherSpeed = 12;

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

QString Seconds(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000) + u" s"_s;
    return QString::number(static_cast<double>(limit.count()) / 1000.0, 'g', 3)
               .replace(u'.', u',') +
           u" s"_s;
}

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

reading::MeterChoice MeterChoiceOf(int meter) {
    switch (meter) {
    case 1:
        return reading::MeterChoice::Meter1;
    case 2:
        return reading::MeterChoice::Meter2;
    default:
        return reading::MeterChoice::None;
    }
}

QString Counts(const MeterReport& meter) {
    return u"%1, %2 trame(s), %3 invalide(s), %4 octet(s)"_s.arg(ModeName(meter.mode))
        .arg(meter.frames)
        .arg(meter.failures)
        .arg(meter.bytes);
}

} // namespace

BoxCheck::BoxCheck(BoxCheckServices services, CheckOptions options, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , options_(std::move(options))
    , frameLog_(services_.programFolder, [this](const std::string& text) {
        // Reported from inside a delivery: the receiver must not run a modal
        // loop there, so the signal is queued.
        QMetaObject::invokeMethod(
            this, [this, message = Text(text)] { Q_EMIT WriteFailed(message); },
            Qt::QueuedConnection);
    }) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &BoxCheck::OnDeadline);
    progressTick_.setInterval(std::chrono::milliseconds(500));
    connect(&progressTick_, &QTimer::timeout, this, &BoxCheck::EmitProgress);
    line_.AddLink([this](std::string_view chunk) { OnChunk(chunk); });
    connect(&line_, &reading::SerialLine::LineLost, this, &BoxCheck::OnLineLost,
            Qt::QueuedConnection);
}

BoxCheck::~BoxCheck() {
    try {
        line_.SetConnected(false);
    } catch (const reading::SerialLineError&) {
        // The line is released when the port object goes.
    }
}

void BoxCheck::SetChunkObserver(std::function<void(std::string_view chunk)> observer) {
    chunkObserver_ = std::move(observer);
}

std::chrono::milliseconds BoxCheck::Limit(ModeChoice mode) const {
    return mode == ModeChoice::Standard ? options_.limits.standard : options_.limits.historique;
}

void BoxCheck::Start() {
    if (phase_ != Phase::Idle)
        return;
    report_ = CheckReport();
    report_.verdict = Verdict::Pass;
    report_.started = QDateTime::currentDateTime();
    Detect();
    if (phase_ == Phase::Done)
        return;
    StartMeter(0);
}

void BoxCheck::Detect() {
    phase_ = Phase::Meter;
    StartStep(u"Détection de l'interface…"_s);
    const adapter::DetectionOutcome outcome = adapter::DetectInterface(
        *services_.unit, *services_.box, interfaceNames_, interfaceDescription_);
    report_.detectionText = Text(outcome.interfaceDetected ? adapter::InterfaceDetectedText
                                                           : adapter::InterfaceNotDetectedText);
    if (!outcome.failureText.empty()) {
        report_.detectionText += u' ' + Text(outcome.failureText);
        Q_EMIT StepDone(u"Détection : "_s + report_.detectionText);
        report_.verdict = Verdict::NoBox;
        report_.reason = report_.detectionText;
        Finish();
        return;
    }
    report_.boxDescription = Text(interfaceDescription_);
    report_.port = Text(outcome.portName);
    if (services_.serialNumber)
        report_.serialNumber = Text(services_.serialNumber(outcome.portName));
    line_.SetPort(report_.port);
    Q_EMIT StepDone(u"Détection : %1 %2, port %3%4"_s.arg(
        report_.detectionText, report_.boxDescription, report_.port,
        report_.serialNumber.isEmpty() ? QString() : u", n° de série "_s + report_.serialNumber));
}

bool BoxCheck::Route(int meter) {
    if (services_.box->RouteMeter(meter, interfaceDescription_))
        return true;
    NotRun(meter == 0 ? u"la commutation vers aucun compteur a échoué"_s
                      : u"la commutation vers le compteur %1 a échoué"_s.arg(meter));
    return false;
}

bool BoxCheck::OpenLine(ModeChoice mode) {
    // A fresh splitter per reading: nothing of an earlier meter or speed
    // may join the first frame of this one.
    splitter_ = std::make_unique<reading::FrameSplitter>();
    splitter_->SetOnPacket([this](std::string_view frame) { OnFrame(frame); });
    try {
        reading::StartReading(line_, *splitter_, mode);
    } catch (const reading::SerialLineError& error) {
        NotRun(Text(error.what()));
        return false;
    }
    return true;
}

void BoxCheck::CloseLine() {
    deadline_.stop();
    attemptOpen_ = false;
    try {
        line_.SetConnected(false);
    } catch (const reading::SerialLineError& error) {
        NotRun(Text(error.what()));
    }
}

void BoxCheck::StartMeter(std::size_t index) {
    if (index >= options_.meters.size()) {
        StartSilence();
        return;
    }
    meterIndex_ = index;
    const int meter = options_.meters[index];
    MeterReport started;
    started.meter = meter;
    report_.meters.push_back(started);
    historiqueTimedOut_ = false;
    if (!Route(meter))
        return;
    switch (options_.mode) {
    case CheckMode::Standard:
        StartAttempt(ModeChoice::Standard);
        break;
    case CheckMode::Auto:
    case CheckMode::Historique:
        StartAttempt(ModeChoice::Historique);
        break;
    }
}

void BoxCheck::StartAttempt(ModeChoice mode) {
    MeterReport& meter = CurrentMeter();
    MeterReport fresh;
    fresh.meter = meter.meter;
    fresh.mode = mode;
    meter = fresh;
    attemptMode_ = mode;
    consecutive_ = 0;
    passes_ = 0;
    foreignBytes_ = 0;
    if (!OpenLine(mode))
        return;
    attemptOpen_ = true;
    deadline_.start(Limit(mode));
    StartStep(u"Compteur %1 : lecture en %2…"_s.arg(meter.meter).arg(ModeName(mode)));
}

void BoxCheck::OnChunk(std::string_view chunk) {
    if (chunkObserver_)
        chunkObserver_(chunk);
    if (attemptOpen_) {
        if (phase_ == Phase::Silence) {
            *report_.silenceBytes += chunk.size();
        } else {
            MeterReport& meter = CurrentMeter();
            for (const char byte : chunk) {
                if (meter.bytes++ < SpeedEvidenceBytes &&
                    !IsTicLineByte(static_cast<unsigned char>(byte)))
                    ++foreignBytes_;
            }
            if (options_.mode == CheckMode::Auto && attemptMode_ == ModeChoice::Historique &&
                passes_ == 0 && foreignBytes_ >= ForeignBytesForOtherSpeed) {
                EndAttemptSoon(&BoxCheck::TryStandard);
            }
        }
    }
    splitter_->HandleChunk(chunk);
}

void BoxCheck::OnFrame(std::string_view frame) {
    const int meterNumber = phase_ == Phase::Meter ? CurrentMeter().meter : 0;
    frameLog_.Append(frame, MeterChoiceOf(meterNumber), attemptMode_);
    if (!attemptOpen_ || phase_ != Phase::Meter)
        return;
    MeterReport& meter = CurrentMeter();
    ++meter.frames;
    checking::CheckFrame(frame, frameCheck_);
    if (frameCheck_.Passes()) {
        ++passes_;
        ++consecutive_;
        meter.address = Text(frameCheck_.address);
    } else if (frameCheck_.interrupted) {
        // The meter broke the frame off with EOT, as a meter may: neither a
        // fault of the box nor a frame that checks.
    } else {
        ++meter.failures;
        consecutive_ = 0;
    }
    if (consecutive_ >= options_.frames)
        EndAttemptSoon(&BoxCheck::MeterPassed);
}

void BoxCheck::EndAttemptSoon(void (BoxCheck::*next)()) {
    if (!attemptOpen_)
        return;
    attemptOpen_ = false;
    deadline_.stop();
    QMetaObject::invokeMethod(
        this,
        [this, next] {
            CloseLine();
            if (phase_ != Phase::Done)
                (this->*next)();
        },
        Qt::QueuedConnection);
}

void BoxCheck::OnDeadline() {
    if (!attemptOpen_)
        return;
    if (phase_ == Phase::Silence) {
        EndAttemptSoon(&BoxCheck::SilenceOver);
        return;
    }
    if (options_.mode == CheckMode::Auto && attemptMode_ == ModeChoice::Historique &&
        passes_ == 0) {
        historiqueTimedOut_ = true;
        EndAttemptSoon(&BoxCheck::TryStandard);
        return;
    }
    EndAttemptSoon(&BoxCheck::MeterFailed);
}

void BoxCheck::OnLineLost(const QString& text) {
    if (!Running())
        return;
    attemptOpen_ = false;
    deadline_.stop();
    NotRun(text);
}

void BoxCheck::TryStandard() {
    StartAttempt(ModeChoice::Standard);
}

void BoxCheck::MeterPassed() {
    MeterReport& meter = CurrentMeter();
    meter.passed = true;
    Q_EMIT StepDone(
        u"Compteur %1 : OK, adresse %2 (%3)"_s.arg(meter.meter).arg(meter.address, Counts(meter)));
    StartMeter(meterIndex_ + 1);
}

void BoxCheck::MeterFailed() {
    MeterReport& meter = CurrentMeter();
    const QString limit = Seconds(Limit(attemptMode_));
    if (passes_ == 0) {
        meter.reason =
            historiqueTimedOut_
                ? u"Compteur %1 : aucune trame valide en %2 en Historique ni en %3 en "
                  "Standard"_s.arg(meter.meter)
                      .arg(Seconds(options_.limits.historique), limit)
                : u"Compteur %1 : aucune trame valide en %2"_s.arg(meter.meter).arg(limit);
        if (meter.bytes == 0)
            meter.reason += u", aucun octet reçu"_s;
    } else {
        meter.reason =
            u"Compteur %1 : pas %2 trames valides de suite en %3 (%4 trame(s) invalide(s) sur %5)"_s
                .arg(meter.meter)
                .arg(options_.frames)
                .arg(limit)
                .arg(meter.failures)
                .arg(meter.frames);
    }
    Q_EMIT StepDone(meter.reason + u" ("_s + Counts(meter) + u')');
    Fail(meter.reason);
    StartMeter(meterIndex_ + 1);
}

void BoxCheck::StartSilence() {
    phase_ = Phase::Silence;
    attemptMode_ = ModeChoice::Historique;
    report_.silenceBytes = 0;
    if (!Route(0) || !OpenLine(attemptMode_))
        return;
    attemptOpen_ = true;
    deadline_.start(options_.limits.silence);
    StartStep(u"Aucun compteur : la ligne doit rester muette %1…"_s.arg(
        Seconds(options_.limits.silence)));
}

void BoxCheck::SilenceOver() {
    const std::uint64_t bytes = *report_.silenceBytes;
    if (bytes == 0) {
        Q_EMIT StepDone(
            u"Aucun compteur : aucun octet en %1"_s.arg(Seconds(options_.limits.silence)));
    } else {
        const QString reason =
            u"Aucun compteur : %1 octets reçus, la commutation ne coupe pas la ligne"_s.arg(bytes);
        Q_EMIT StepDone(reason);
        Fail(reason);
    }
    CompareAddresses();
    Release();
    Finish();
}

void BoxCheck::CompareAddresses() {
    if (report_.meters.size() < 2 || !report_.meters[0].passed || !report_.meters[1].passed)
        return;
    const QString& first = report_.meters[0].address;
    const QString& second = report_.meters[1].address;
    if (first != second) {
        Q_EMIT StepDone(u"Adresses : %1 et %2, différentes"_s.arg(first, second));
        return;
    }
    const QString reason = u"Compteurs %1 et %2 : même adresse %3"_s.arg(report_.meters[0].meter)
                               .arg(report_.meters[1].meter)
                               .arg(first);
    Q_EMIT StepDone(reason);
    Fail(reason);
}

void BoxCheck::Release() {
    // As the program quits: the line closed first, then no meter routed.
    CloseLine();
    if (phase_ == Phase::Done)
        return;
    if (Route(0))
        Q_EMIT StepDone(u"Fin : ligne fermée, aucun compteur routé"_s);
}

void BoxCheck::Fail(const QString& reason) {
    if (report_.verdict == Verdict::Fail)
        return;
    report_.verdict = Verdict::Fail;
    report_.reason = reason;
}

void BoxCheck::NotRun(const QString& message) {
    if (phase_ == Phase::Done)
        return;
    deadline_.stop();
    attemptOpen_ = false;
    try {
        line_.SetConnected(false);
    } catch (const reading::SerialLineError&) {
        // Already on the way out with a message of its own.
    }
    report_.verdict = Verdict::NotRun;
    report_.reason = message;
    Finish();
}

void BoxCheck::Cancel(const QString& reason) {
    if (!Running())
        return;
    deadline_.stop();
    attemptOpen_ = false;
    try {
        line_.SetConnected(false);
    } catch (const reading::SerialLineError&) {
        // The port object releases the line when it goes.
    }
    if (phase_ == Phase::Meter && !report_.meters.empty() && !CurrentMeter().passed &&
        CurrentMeter().reason.isEmpty())
        CurrentMeter().cancelled = true;
    // Whatever was routed, the box is left with no meter on its line.
    const bool released = services_.box->RouteMeter(0, interfaceDescription_);
    report_.verdict = Verdict::Cancelled;
    report_.reason = reason;
    Q_EMIT StepDone(released ? u"Annulé : ligne fermée, aucun compteur routé"_s
                             : u"Annulé : ligne fermée, la commutation vers aucun compteur a "
                               "échoué"_s);
    Finish();
}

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

void BoxCheck::StartStep(const QString& step) {
    step_ = step;
    Q_EMIT Progress(step);
    progressTick_.start();
    EmitProgress();
}

void BoxCheck::EmitProgress() {
    if (!Running()) {
        progressTick_.stop();
        return;
    }
    Q_EMIT ProgressChanged(CurrentProgress());
}

void BoxCheck::Finish() {
    if (phase_ == Phase::Done)
        return;
    phase_ = Phase::Done;
    progressTick_.stop();
    WriteRecord();
    Q_EMIT Finished();
}

void BoxCheck::WriteRecord() {
    const std::filesystem::path folder = services_.programFolder / reading::FrameLog::FolderName;
    const std::string error = AppendCheckRecord(folder / RecordFileName, report_);
    report_.recordWritten = error.empty();
    if (report_.recordWritten) {
        Q_EMIT StepDone(u"Bilan : ligne ajoutée à "_s +
                        QString::fromUtf8(reading::PathText(folder / RecordFileName)));
        return;
    }
    report_.recordError = Text(error);
    Q_EMIT WriteFailed(report_.recordError);
    // A check without its record is no proof for the box.
    if (report_.verdict == Verdict::Pass) {
        report_.verdict = Verdict::Fail;
        report_.reason = u"record not written"_s;
    }
}

} // namespace boxcheck
