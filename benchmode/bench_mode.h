#pragma once

#include "adapter/box_watcher.h"
#include "benchmode/bench_station.h"
#include "boxcheck/box_check.h"
#include "labels/label_content.h"
#include "records/check_record.h"
#include "station/bench_shift.h"
#include "station/check_bench.h"
#include "station/station.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class TForm1;

namespace benchmode {

struct BenchModeServices {
    // The station that makes the checks, keeps the settings and the record;
    // must outlive the bench mode.
    station::Station* station = nullptr;
    // The sound at the end of a check; empty for the system's beep.
    std::function<void()> beep;
    // Prints a good box's label on a print queue, in a worker thread:
    // empty once printed, else why not; the print server when empty.
    std::function<std::string(const labels::LabelContent&, const std::string& queue)> printLabel;
};

// Bench mode of the main window: a production test station. While on, the
// window shows the bench in place of its reading controls, and the
// station's bench checks each box plugged on its own, side by side with the
// others, each in its panel; unplugging a box during its check cancels it.
// Off, the window is exactly as without it. The mode is a checkable menu
// command of the window, and is remembered in the settings.
//
// A shift starts when the operator signs in (unless the command line named
// one); with reference boxes in the station profile, the bench takes no
// production box until one of them has passed, at the start of the shift
// and at the profile's interval. Boxes plugged meanwhile wait and are
// checked as soon as the bench may. A label scanned goes to the running
// check that has none yet, else to the next box plugged. A failed box's
// panel stays until the operator confirms it went to the reject bin; a good
// box's label is printed when the profile names a printer.
class BenchMode : public QObject {
    Q_OBJECT
public:
    // window must outlive the bench mode.
    BenchMode(TForm1& window, BenchModeServices services, QObject* parent = nullptr);
    // Cancels the running checks and gives the window its controls back.
    ~BenchMode() override;

    // "Mode banc", last in the window's menu bar.
    QAction* Command() const { return command_; }
    bool On() const { return on_; }
    // Turns the mode on or off and remembers it. Refused (false) while the
    // window reads or runs its own check; turning it off cancels the
    // running checks.
    bool SetOn(bool on);
    // Whether the user's settings ask for bench mode at start.
    bool Remembered() const;

    // Follows the boxes that watcher reports, and starts it when the mode
    // is first turned on; watcher must outlive the bench mode.
    void Watch(adapter::BoxWatcher& watcher);
    // A box was plugged: while on, its check starts.
    void OnPlugged(const adapter::BoxIdentity& box);
    // A box was unplugged: its running check is cancelled.
    void OnUnplugged(const adapter::BoxIdentity& box);

    BenchStation& Station() const { return *view_; }
    int RunningChecks() const;
    const station::BenchShift& Shift() const { return shift_; }

    // A line typed or scanned at the bench: the operator's name before the
    // shift starts, a box's label after.
    void Enter(const QString& text);
    // Ends the shift: the next operator signs in.
    void ChangeOperator();
    // Confirms the oldest failed box awaiting it as put in the reject bin;
    // false when none awaits.
    bool AcknowledgeOldest();
    // Prints the last label again; false when none was printed yet.
    bool Reprint();

Q_SIGNALS:
    // The check of a box plugged starts now; check lives until its box's
    // panel goes.
    void CheckStarted(const QString& serialNumber, boxcheck::BoxCheck* check);
    // A check is over, its record written and the station shown it.
    void CheckFinished(const QString& serialNumber, boxcheck::Verdict verdict);
    // A label's printing ended: error empty when it was printed.
    void LabelPrinted(const QString& serialNumber, const QString& error);

private:
    struct Run;

    void OnCheckStarted(const adapter::BoxIdentity& box, boxcheck::BoxCheck* check);
    void OnCheckFinished(const adapter::BoxIdentity& box, const boxcheck::CheckReport& report);
    void OnAdapterError(const adapter::BoxIdentity& box, const QString& text);
    void OnWriteFailed(const adapter::BoxIdentity& box, const QString& text);
    // Places the window on its screen, whole, at the bench's size.
    void FitToScreen();
    std::string Today() const;
    void ReloadRecord();
    // Gives the window its own controls back and keeps the station aside.
    void ShowWindowControls();
    Run* Find(const std::string& serialNumber) const;
    // Panels of boxes that are gone and whose check is over make room.
    void ClearGonePanels();
    station::BenchShift::Time ShiftTime() const;
    // Checks the boxes that waited, once the bench may take them, and says
    // what it waits for.
    void StartWaitingBoxes();
    void ShowWhatTheBenchWaitsFor();
    void Acknowledge(Run& run);
    void Print(const labels::LabelContent& content, const QString& serialNumber);

    TForm1& window_;
    BenchModeServices services_;
    station::Station& station_;
    station::CheckBench bench_;
    QAction* command_ = nullptr;
    adapter::BoxWatcher* watcher_ = nullptr;
    bool watcherStarted_ = false;
    bool on_ = false;
    // The bench's view while off; the window owns it while on.
    std::unique_ptr<BenchStation> viewOwned_;
    BenchStation* view_ = nullptr;
    // The window's own controls while on.
    std::unique_ptr<QWidget> windowControls_;
    std::vector<std::unique_ptr<Run>> runs_;
    // Today's checks, as last read.
    std::vector<records::CheckRecord> todays_;
    station::BenchShift shift_;
    // Boxes plugged while the bench could not take them, in their order.
    std::vector<adapter::BoxIdentity> waiting_;
    // A label scanned with no check to take it, for the next box plugged.
    std::optional<QString> pendingLabel_;
    std::optional<labels::LabelContent> lastLabel_;
};

} // namespace benchmode
