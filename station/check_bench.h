#pragma once

#include "adapter/box_listing.h"
#include "boxcheck/box_check.h"
#include "boxcheck/check_report.h"

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace adapter {
class BoxWatcher;
}

namespace station {

class Station;

// The words of the reason of a check cancelled because its box went.
inline constexpr char BoxUnpluggedReason[] = "boîtier débranché";

// Checks several boxes side by side, in the event loop of the thread that
// owns it: each box has its own chip and serial line, so each check has its
// own adapter layer, bound to the box's serial number, and its own line,
// and none waits for another. The station makes each check, as it makes
// the window's and the command line's, and each writes its own record line.
//
// With Follow(), the bench checks each box as it is plugged and cancels the
// check of a box that is unplugged (verdict "annulé", reason
// BoxUnpluggedReason), with no adapter error shown for the box that went.
class CheckBench : public QObject {
    Q_OBJECT
public:
    // station must outlive the bench; launch names the door in the record.
    CheckBench(Station& station, const char* launch, QObject* parent = nullptr);
    // Cancels the checks still running (reason "arrêt du banc").
    ~CheckBench() override;

    // Starts the check of box, unless one runs for it already; returns the
    // check, owned by the bench (valid until CheckFinished for it has been
    // delivered), or null when one runs already.
    boxcheck::BoxCheck* Check(const adapter::BoxIdentity& box);
    // Cancels the running check of the box of that serial number; false
    // when none runs.
    bool Cancel(const std::string& serialNumber, const QString& reason);
    void CancelAll(const QString& reason);
    // Checks each box that watcher reports plugged, cancels the check of
    // each box it reports unplugged. watcher must outlive the bench.
    void Follow(adapter::BoxWatcher& watcher);

    // The checks started and not yet reported by CheckFinished.
    std::size_t RunningCount() const;

Q_SIGNALS:
    // A check started; connect to its own signals (StepDone,
    // ProgressChanged) to follow its steps.
    void CheckStarted(const adapter::BoxIdentity& box, boxcheck::BoxCheck* check);
    // A check ended; report holds its verdict. The check is deleted later.
    void CheckFinished(const adapter::BoxIdentity& box, const boxcheck::CheckReport& report);
    // An adapter error of a box's check, text as the adapter error box has it.
    void AdapterError(const adapter::BoxIdentity& box, const QString& text);
    // A frame or the record could not be written.
    void WriteFailed(const adapter::BoxIdentity& box, const QString& text);

private:
    struct Slot;

    void OnUnplugged(const adapter::BoxIdentity& box);
    void OnFinished(Slot* slot);
    Slot* Find(const std::string& serialNumber);

    Station& station_;
    const char* launch_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

} // namespace station

Q_DECLARE_METATYPE(boxcheck::CheckReport)
