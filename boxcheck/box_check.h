#pragma once

#include "adapter/D2XXUnit.h"
#include "adapter/iotst.h"
#include "boxcheck/check_report.h"
#include "checking/frame_checker.h"
#include "frames/frame_log.h"
#include "frames/frame_splitter.h"
#include "serial/serial_line.h"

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

// Where a running check stands, for a status line.
struct CheckProgress {
    QString step;                          // what runs now, in the operator's words
    std::chrono::milliseconds timeLeft{0}; // of the current step's limit
    std::uint64_t bytes = 0;               // seen in the current step
    int frames = 0;                        // seen in the current step
};

struct BoxCheckServices {
    // The adapter layer the check detects and switches through, as the
    // window does; both must outlive the check.
    adapter::D2XXUnit* unit = nullptr;
    adapter::iotst* box = nullptr;
    // Folder beside which "enregistrements" holds the logs and the record.
    std::filesystem::path programFolder;
    // The box's USB serial number from its port name; empty when unknown.
    std::function<std::string(std::string_view portName)> serialNumber;
};

// The whole test of one box, without a person watching the stream:
// detection, each meter routed and read until enough consecutive frames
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
    // The running step now; an empty step when the check is not running.
    CheckProgress CurrentProgress() const;
    const CheckReport& Report() const { return report_; }

    // Receives every chunk read during the check, before the frame splitter.
    void SetChunkObserver(std::function<void(std::string_view chunk)> observer);

    // Name of the record file, in the log folder.
    static constexpr char RecordFileName[] = "bilan.csv";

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

    void Detect();
    void StartMeter(std::size_t index);
    void StartAttempt(reading::ModeChoice mode);
    void StartSilence();
    bool OpenLine(reading::ModeChoice mode);
    void CloseLine();
    bool Route(int meter);

    void OnChunk(std::string_view chunk);
    void OnFrame(std::string_view frame);
    void OnDeadline();
    void OnLineLost(const QString& text);
    // Ends the running attempt from the event loop, never from inside a
    // delivery of received bytes.
    void EndAttemptSoon(void (BoxCheck::*next)());
    void MeterPassed();
    void TryStandard();
    void MeterFailed();
    void SilenceOver();
    void CompareAddresses();
    void Release();
    void Finish();
    void NotRun(const QString& message);
    void StartStep(const QString& step);
    void EmitProgress();
    void Fail(const QString& reason);
    void WriteRecord();

    MeterReport& CurrentMeter() { return report_.meters.back(); }
    std::chrono::milliseconds Limit(reading::ModeChoice mode) const;

    BoxCheckServices services_;
    CheckOptions options_;
    CheckReport report_;
    Phase phase_ = Phase::Idle;

    std::string interfaceDescription_;
    adapter::AdapterDescriptionList interfaceNames_;

    reading::SerialLine line_;
    std::unique_ptr<reading::FrameSplitter> splitter_;
    reading::FrameLog frameLog_;
    checking::FrameCheck frameCheck_;
    std::function<void(std::string_view)> chunkObserver_;
    QTimer deadline_;
    // Ticks while a step runs, for ProgressChanged.
    QTimer progressTick_;
    QString step_;

    // The running attempt.
    std::size_t meterIndex_ = 0;
    reading::ModeChoice attemptMode_ = reading::ModeChoice::None;
    bool attemptOpen_ = false;
    int consecutive_ = 0;
    int passes_ = 0;
    // Bytes that a TIC line at the right speed never carries, among the
    // first ones of an attempt.
    std::uint64_t foreignBytes_ = 0;
    // Auto mode: Historique ran out of time without a frame that checked.
    bool historiqueTimedOut_ = false;
};

} // namespace boxcheck

Q_DECLARE_METATYPE(boxcheck::CheckProgress)
