#pragma once

#include "adapter/meter_box.h"
#include "boxcheck/check_report.h"
#include "checking/frame_checker.h"
#include "reading/reading_session.h"
#include "records/check_record.h"
#include "records/record_store.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boxcheck {

// What the record keeps of the check's circumstances, beside its report.
struct RecordContext {
    QString operatorName;
    // "fenêtre", "ligne de commande" or "banc".
    QString launch;
    // The check's options as on the command line.
    QString options;
    QString version;
    // The station profile whose limits judged the check: its name and the
    // SHA-256 of its content.
    QString profile;
    QString profileHash;
};

// Where a running check stands, for a status line.
struct CheckProgress {
    QString step;                          // what runs now, in the operator's words
    std::chrono::milliseconds timeLeft{0}; // of the current step's limit
    std::uint64_t bytes = 0;               // seen in the current step
    int frames = 0;                        // seen in the current step
};

struct BoxCheckServices {
    // The box under test; must outlive the check.
    adapter::MeterBox* box = nullptr;
    // Folder beside which "enregistrements" holds the logs and the record.
    std::filesystem::path programFolder;
    // What the record says of where and how the check ran.
    RecordContext recordContext;
    // Where the record goes; must not be null and must outlive the check.
    records::RecordStore* recordStore = nullptr;
    // The time of day that the record's date and time are read from; the
    // system clock when empty.
    std::function<QDateTime()> now;
    // Makes the port behind the check's serial line, once: the same seam as
    // the window's reading; the system's port when empty.
    std::function<std::unique_ptr<serial::SerialDevice>()> serialDevice;
};

// The whole test of one box, without a person watching the stream:
// detection, the chip's configuration, each meter routed and read until enough consecutive frames
// check, silence with no meter routed, distinct addresses, release of the
// lines, then the verdict and one line in the record. Runs in the event loop
// of the thread that owns it; the time limits come from the options.
class BoxCheck : public QObject {
    Q_OBJECT
public:
    BoxCheck(BoxCheckServices services, CheckOptions options, QObject* parent = nullptr);
    // Closes the line if the check is still running.
    ~BoxCheck() override;

    // Detects at once, then goes on in the event loop until Finished.
    void Start();
    bool Running() const { return phase_ != Phase::Idle && phase_ != Phase::Done; }
    // Ends a running check at once: the line closed (its lock goes), no meter
    // routed, the record written with the verdict "annulé" and the reason,
    // then Finished. Does nothing when the check is not running.
    void Cancel(const QString& reason);
    // The box's label, as scanned: taken until the label step runs, and
    // ignored after. Returns whether it was taken.
    bool SetLabel(const QString& label);
    bool LabelTaken() const { return label_.has_value(); }
    // Makes this the check of a reference box that proves the bench: its
    // record says so and its tries are counted apart from production's.
    void MarkBenchVerification();
    // The running step now; an empty step when the check is not running.
    CheckProgress CurrentProgress() const;
    const CheckReport& Report() const { return report_; }

    // Receives every chunk read during the check, before the frame splitter.
    void SetChunkObserver(std::function<void(std::string_view chunk)> observer);

    // The record of a finished check: its report with the context.
    records::CheckRecord Record() const;

Q_SIGNALS:
    // What the check is doing now, for a status line.
    void Progress(const QString& text);
    // Emitted when a step starts, then at least once a second while it runs.
    void ProgressChanged(const boxcheck::CheckProgress& progress);
    // One finished step, with its outcome.
    void StepDone(const QString& line);
    // A frame or the record could not be written (the text for the operator).
    void WriteFailed(const QString& text);
    // The verdict is in Report() and the record written, or tried.
    void Finished();

private:
    enum class Phase { Idle, Meter, Silence, Done };

    // Runs the first step of CheckSteps that has no outcome yet; once only
    // the steps that run after the end are left, finishes.
    void NextStep();
    void RunStep(CheckStep step);
    // Gives the step its outcome, once, derives the verdict again, then shows
    // the step's lines: a receiver that cancels on a line finds the step
    // ended.
    void EndStep(CheckStep step, StepOutcome outcome, const QString& reason = {},
                 const QStringList& lines = {});
    StepResult& StepOf(CheckStep step);
    // The step running or about to run; the last one before the end when a
    // receiver of its line stops the check.
    CheckStep StoppedStep();
    std::vector<StepValue> ValuesOf(CheckStep step) const;
    // The step's values that have limits, judged; those not measured (no
    // byte came, the step did not run) are left out.
    std::vector<Measurement> MeasurementsOf(CheckStep step) const;

    // The steps, in the order of CheckSteps.
    void Detect();
    void ChooseMeters();
    void CheckChip();
    void ReadMeter(int meter);
    void StartSilence();
    void CompareAddresses();
    void CheckLabel();
    // The tries and failures of this box, from the record store.
    QStringList CountTries();
    void Release();
    void CheckFrameLog();
    void WriteRecord();

    void StartAttempt(tic::Mode mode);
    bool OpenLine(tic::Mode mode);
    void CloseLine();
    void StopReading();
    bool Route(int meter);

    void OnChunk(std::string_view chunk);
    void OnFrame(const checking::FrameCheck& check, bool logged);
    void OnDeadline();
    void OnLineLost(const QString& text);
    // Ends the running attempt from the event loop, never from inside a
    // delivery of received bytes.
    void EndAttemptSoon(void (BoxCheck::*next)());
    void MeterPassed();
    void TryStandard();
    void MeterFailed();
    void MeterSilent();
    void OnFirstByteDue();
    // Why the meter just read is not the one expected; empty when it is.
    QString IdentityFault(const MeterReport& meter) const;
    void SilenceOver();
    // The running step could not run: the line closed, then the end.
    void Abort(const QString& message);
    void Announce(const QString& step);
    void EmitProgress();
    void FailMeter(MeterReport& meter, const QString& reason);
    void Finish();

    MeterReport& CurrentMeter() { return report_.meters.back(); }
    std::chrono::milliseconds Limit(tic::Mode mode) const;
    QElapsedTimer sinceStart_;
    std::string recordId_;
    std::optional<QString> label_;
    bool labelStepDone_ = false;
    bool benchVerification_ = false;

    BoxCheckServices services_;
    CheckOptions options_;
    CheckReport report_;
    Phase phase_ = Phase::Idle;

    reading::ReadingSession session_;
    std::function<void(std::string_view)> chunkObserver_;
    QTimer deadline_;
    QTimer firstByteDue_;
    // Counts the readings, so that a late look belongs to its own.
    std::uint64_t attempt_ = 0;
    // Ticks while a step runs, for ProgressChanged.
    QTimer progressTick_;
    QString step_;

    // The running attempt.
    CheckStep meterStep_ = CheckStep::Meter1;
    QElapsedTimer sinceLineOpened_;
    tic::Mode attemptMode_ = tic::Mode::None;
    bool attemptOpen_ = false;
    int consecutive_ = 0;
    int longestRun_ = 0;
    int passes_ = 0;
    // Bytes that a TIC line at the right speed never carries, among the
    // first ones of an attempt.
    std::uint64_t foreignBytes_ = 0;
    // Auto mode: Historique ran out of time without a frame that checked.
    bool historiqueTimedOut_ = false;
};

} // namespace boxcheck

Q_DECLARE_METATYPE(boxcheck::CheckProgress)
