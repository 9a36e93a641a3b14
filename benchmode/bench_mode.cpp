/*
 * Swaps the main window's controls for a bench view and back, and follows each plugged box there
 * from arrival to printed label. A plugged box is put to the shift's rules: it waits until someone
 * has signed in and the bench is proved, or goes to bench_, whose start and finish signals open
 * and settle its entry in runs_. Typed text signs an operator in or labels a check. The two
 * central widgets trade owners at each switch, so on_ must agree with which one the window holds.
 */
#include "benchmode/bench_mode.h"

#include "boxcheck/plain_words.h"
#include "labels/print_label.h"
#include "station/day_summary.h"
#include "station/record_context.h"
#include "station/station_settings.h"
#include "window/application_fonts.h"
#include "window/unit_principal.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QThreadPool>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace benchmode {

namespace {

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A check that found no box or never ran gives no judgement, so both end in the neutral state.
PanelState StateOf(boxcheck::Verdict verdict) {
    switch (verdict) {
    case boxcheck::Verdict::Pass:
        return PanelState::Good;
    case boxcheck::Verdict::Fail:
        return PanelState::Failed;
    case boxcheck::Verdict::Cancelled:
        return PanelState::Cancelled;
    case boxcheck::Verdict::NoBox:
    case boxcheck::Verdict::NotRun:
        break;
    }
    return PanelState::NotRun;
}

// Read once, when the bench mode is built: the shift keeps these rules for its whole life.
station::ShiftRules ShiftRulesOf(const station::StationProfile& profile) {
    return {.operators = profile.operators,
            .referenceBoxes = profile.referenceBoxes,
            .benchCheckHours = profile.benchCheckHours};
}

QString Listed(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts)
        list.append(Text(text));
    return list.join(u", "_s);
}

// The bench's size when the screen has room for it, and the least it needs.
constexpr QSize BenchSize(1100, 780);
constexpr QSize SmallestBenchSize(800, 600);

} // namespace

// A box's panel, and whether its check runs and the box is still there.
struct BenchMode::Run {
    // Its serial number is the key by which every later signal finds this entry.
    adapter::BoxIdentity box;
    // Empties itself when the widget is destroyed, hence the test before each use.
    QPointer<BenchPanel> panel;
    QPointer<boxcheck::BoxCheck> check;
    // Cleared when the box is unplugged, and also when it is plugged again, so that the finished
    // panel can make way.
    bool present = true;
    // True from the check's start signal to its finish signal; such an entry is never removed to
    // make room.
    bool running = false;
    // A reference box's check, proving the bench.
    bool benchVerification = false;
    // Empty until the check finishes; an acknowledgement names the record by it.
    std::string recordId;
};

// The later members are built from station_ and viewOwned_, and C++ follows the order of
// declaration, so those two must be declared before them. The station is read through services_
// because the parameter has already been moved from. view_ keeps pointing at the view when its
// ownership passes to the window.
BenchMode::BenchMode(TForm1& window, BenchModeServices services, QObject* parent)
    : QObject(parent)
    , window_(window)
    , services_(std::move(services))
    , station_(*services_.station)
    , bench_(station_, station::LaunchBench)
    , viewOwned_(std::make_unique<BenchStation>())
    , view_(viewOwned_.get())
    , shift_(ShiftRulesOf(station_.Profile().profile)) {
    command_ = window_.menuBar()->addAction(u"Mode banc"_s);
    command_->setObjectName(u"Modebanc1"_s);
    command_->setCheckable(true);
    // The click has already flipped the mark, so a refused switch puts it back. Qt emits triggered
    // for the user's action but not for setChecked, so this does not call itself.
    connect(command_, &QAction::triggered, this, [this](bool checked) {
        if (!SetOn(checked))
            command_->setChecked(on_);
    });
    QSettings& settings = station_.Settings();
    // Restored before SoundToggled is connected, so that loading the setting cannot write it back.
    view_->SetSoundOn(
        settings.value(QString::fromLatin1(station::BenchSoundSetting), true).toBool());
    connect(view_, &BenchStation::SoundToggled, this, [this](bool on) {
        station_.Settings().setValue(QString::fromLatin1(station::BenchSoundSetting), on);
    });
    connect(view_, &BenchStation::Entered, this, &BenchMode::Enter);
    connect(view_, &BenchStation::ChangeOperatorAsked, this, &BenchMode::ChangeOperator);
    connect(view_, &BenchStation::ReprintAsked, this, &BenchMode::Reprint);
    // Being a child of the view, the key works only while the bench is shown in the active window.
    auto* acknowledge = new QShortcut(QKeySequence(Qt::Key_F8), view_);
    connect(acknowledge, &QShortcut::activated, this, &BenchMode::AcknowledgeOldest);
    // A name given on the command line starts the shift: nobody is asked.
    if (station_.OperatorGiven()) {
        // SignIn answers with the reason for a refusal, and an empty text means the name was
        // accepted.
        if (const std::string refused = shift_.SignIn(station_.OperatorName().toStdString());
            !refused.empty())
            view_->ShowNotice(Text(refused), true);
    }
    view_->ShowOperator(Text(shift_.Operator()));
    connect(&bench_, &station::CheckBench::CheckStarted, this, &BenchMode::OnCheckStarted);
    connect(&bench_, &station::CheckBench::CheckFinished, this, &BenchMode::OnCheckFinished);
    connect(&bench_, &station::CheckBench::AdapterError, this, &BenchMode::OnAdapterError);
    connect(&bench_, &station::CheckBench::WriteFailed, this, &BenchMode::OnWriteFailed);
}

BenchMode::~BenchMode() {
    // The bench's checks end with it; nothing of theirs reaches the panels.
    bench_.disconnect(this);
    // The disconnection has to come first: otherwise a cancelled check could reach
    // OnCheckFinished, which starts waiting boxes and queries the record in the middle of
    // destruction.
    bench_.CancelAll(u"programme arrêté"_s);
    runs_.clear();
    if (on_) {
        // The window goes on with its own controls, whole.
        ShowWindowControls();
    }
}

std::string BenchMode::Today() const {
    return station_.Now().date().toString(u"yyyy-MM-dd"_s).toStdString();
}

// Call it only while the bench view is the central widget: the cast relies on it. Taking the view
// out before setting the controls matters, because setCentralWidget deletes the widget it
// replaces. The view goes back to viewOwned_, ready for the next switch.
void BenchMode::ShowWindowControls() {
    QWidget* view = window_.takeCentralWidget();
    view->setParent(nullptr);
    viewOwned_.reset(static_cast<BenchStation*>(view));
    window_.setCentralWidget(windowControls_.release());
    // Undoes the minimum set by FitToScreen, then lets the layout hold the window at the size its
    // controls ask for.
    window_.setMinimumSize(0, 0);
    window_.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

bool BenchMode::Remembered() const {
    return station_.Settings()
        .value(QString::fromLatin1(station::BenchModeSetting), false)
        .toBool();
}

// Gives the window the bench's size cut down to the screen, then pulls it back inside. With 1024 x
// 600 available and a frame adding 30 to the height, the window gets 1024 x 570 and a minimum of
// 800 x 570. Without a usable screen it takes the full size and is not moved.
void BenchMode::FitToScreen() {
    const QScreen* screen = window_.screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    QSize size = BenchSize;
    if (available.isValid()) {
        // The frame takes its share around the client area.
        const QSize frame = window_.frameGeometry().size() - window_.geometry().size();
        size = size.boundedTo(available.size() - frame);
    }
    // The minimum is cut to the chosen size as well, else it would force the window past a small
    // screen.
    window_.setMinimumSize(SmallestBenchSize.boundedTo(size));
    // Lifts the maximum that the fixed-size layout had imposed, which would otherwise cap the
    // resize.
    window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window_.resize(size);
    if (!available.isValid())
        return;
    // Moved back inside the screen where it overhangs, else left where it is.
    QRect frame = window_.frameGeometry();
    // The left and top edges are corrected last, so they win if a frame could not satisfy both
    // sides.
    frame.setSize(frame.size().boundedTo(available.size()));
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    window_.move(frame.topLeft());
}

// Returns false only when the switch is refused, with nothing changed by then. Asking for the
// present state succeeds and does nothing.
bool BenchMode::SetOn(bool on) {
    if (on == on_)
        return true;
    if (on && (window_.ComPort1().Connected() || window_.CheckRunning())) {
        window_.ShowCheckStep(u"Mode banc : arrêtez d'abord la lecture ou le test en cours."_s);
        return false;
    }
    // Set before any box is handled, because OnPlugged ignores boxes while this is false.
    on_ = on;
    command_->setChecked(on);
    station_.Settings().setValue(QString::fromLatin1(station::BenchModeSetting), on);
    // The window's own automatic check is out of reach while the bench does the checking.
    if (QAction* windowCheck = window_.findChild<QAction*>(u"Testautomatique1"_s))
        windowCheck->setEnabled(!on);
    if (on) {
        // The window's controls are kept aside, whole, and come back as
        // they were; the window may grow while the bench shows.
        windowControls_.reset(window_.takeCentralWidget());
        windowControls_->setParent(nullptr);
        // The window owns the view from here on and viewOwned_ is empty until ShowWindowControls
        // takes it back. The controls had to be taken out first, or this call would delete them.
        window_.setCentralWidget(viewOwned_.release());
        // Shown now, not at the next turn of the event loop, so that what
        // follows (the shift's notice, the counters) is there at once.
        view_->show();
        // The window's face is a bitmap of one size: the bench's large
        // texts take the scalable one.
        window::UseScalableFaceForOwnFonts(*view_);
        // Under the fixed-size constraint the layout would undo the resize that follows.
        window_.layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        FitToScreen();
        // Loaded before boxes are handled: OnCheckStarted looks in the day's records for an
        // earlier verdict on the same box.
        ReloadRecord();
        ShowWhatTheBenchWaitsFor();
        view_->FocusEntry();
        // The boxes already there are checked as if just plugged: the
        // watcher reports them once started, or here when it already was.
        if (watcher_ != nullptr && !watcherStarted_) {
            // The watcher is started once and keeps running when the bench is switched off; its
            // plug reports are then dropped by OnPlugged.
            watcherStarted_ = true;
            watcher_->Start();
        } else if (watcher_ != nullptr) {
            for (const adapter::BoxIdentity& box : watcher_->Present())
                OnPlugged(box);
        }
        return true;
    }
    // Counted before the cancellation, which clears the running marks as the checks finish.
    const int cancelled = RunningChecks();
    // With on_ already false, a cancelled reference check that releases the waiting boxes starts
    // none of them.
    bench_.CancelAll(u"mode banc arrêté"_s);
    ShowWindowControls();
    if (cancelled > 0)
        window_.ShowCheckStep(u"Mode banc arrêté : %1 test(s) en cours annulé(s)"_s.arg(cancelled));
    return true;
}

int BenchMode::RunningChecks() const {
    return static_cast<int>(
        std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return run->running; }));
}

// Null when the box has no entry. The pointer stays good while runs_ grows, since each entry has
// its own allocation, but not once ClearGonePanels has removed it.
BenchMode::Run* BenchMode::Find(const std::string& serialNumber) const {
    // The newest: a failed box's panel awaiting its confirmation stays while
    // the same box is checked again.
    const auto newest = std::find_if(runs_.rbegin(), runs_.rend(),
                                     [&serialNumber](const std::unique_ptr<Run>& run) {
                                         return run->box.serialNumber == serialNumber;
                                     });
    return newest == runs_.rend() ? nullptr : newest->get();
}

// An entry leaves only when its check has ended, its box is gone and no confirmation is awaited.
// The panel and its entry go together because the panel's Acknowledged handler holds a bare
// pointer to the entry.
void BenchMode::ClearGonePanels() {
    std::erase_if(runs_, [this](const std::unique_ptr<Run>& run) {
        if (run->running || run->present || (run->panel && run->panel->AwaitingAcknowledgement()))
            return false;
        if (run->panel)
            view_->RemovePanel(run->panel);
        return true;
    });
}

// The watcher is borrowed, not owned, and is not started here: SetOn does that the first time the
// bench shows, so a watcher is best given before it.
void BenchMode::Watch(adapter::BoxWatcher& watcher) {
    watcher_ = &watcher;
    connect(&watcher, &adapter::BoxWatcher::Plugged, this, &BenchMode::OnPlugged);
    connect(&watcher, &adapter::BoxWatcher::Unplugged, this, &BenchMode::OnUnplugged);
}

// Entry point for the watcher's signal, for the boxes found by SetOn and for those released by
// StartWaitingBoxes. Each call takes the decision afresh, so repeating it for a box is harmless.
void BenchMode::OnPlugged(const adapter::BoxIdentity& box) {
    if (!on_)
        return;
    if (Run* earlier = Find(box.serialNumber)) {
        // The same box reported twice, or plugged again before its panel
        // made room: a running check goes on, a finished one makes way.
        if (earlier->running)
            return;
        earlier->present = false;
    }
    switch (shift_.Decide(box.serialNumber, ShiftTime())) {
    case station::PlugDecision::WaitForOperator:
    case station::PlugDecision::WaitForBenchProof:
        // A box can be reported more than once, for instance at each switch to the bench, but
        // waits only once.
        if (std::none_of(waiting_.begin(), waiting_.end(), [&box](const auto& waiting) {
                return waiting.serialNumber == box.serialNumber;
            }))
            waiting_.push_back(box);
        ShowWhatTheBenchWaitsFor();
        return;
    case station::PlugDecision::Production:
    case station::PlugDecision::BenchVerification:
        break;
    }
    // Done only when a check is about to start, so verdicts stay readable while new boxes merely
    // wait.
    ClearGonePanels();
    bench_.Check(box);
}

// Taken from the station's clock, like the dates of the records, and counted from the epoch so
// that a time zone does not shift it.
station::BenchShift::Time BenchMode::ShiftTime() const {
    return station::BenchShift::Time(std::chrono::seconds(station_.Now().toSecsSinceEpoch()));
}

// The list is emptied before the loop because OnPlugged may put a box back into it, which would
// upset a loop running over waiting_ itself.
void BenchMode::StartWaitingBoxes() {
    // Each is decided again: a reference box may pass before the others.
    const std::vector<adapter::BoxIdentity> boxes = std::exchange(waiting_, {});
    for (const adapter::BoxIdentity& box : boxes)
        OnPlugged(box);
    ShowWhatTheBenchWaitsFor();
}

// There is one notice, so the most pressing need wins: signing in, then proving the bench, then
// the label kept for the next box. The number of waiting boxes is added to the first two. With
// nothing to ask for, the notice is emptied.
void BenchMode::ShowWhatTheBenchWaitsFor() {
    const QString waiting =
        waiting_.empty() ? QString() : u" %1 interface(s) en attente."_s.arg(waiting_.size());
    if (!shift_.SignedIn()) {
        view_->ShowNotice(
            u"Identifiez-vous : tapez votre nom ou scannez votre badge, puis Entrée."_s + waiting);
    } else if (shift_.BenchProofDue(ShiftTime())) {
        const bool proving = std::any_of(runs_.begin(), runs_.end(), [](const auto& run) {
            return run->running && run->benchVerification;
        });
        view_->ShowNotice(proving
                              ? u"Vérification du banc en cours…"_s + waiting
                              : u"Vérification du banc : branchez une interface de référence ("_s +
                                    Listed(shift_.Rules().referenceBoxes) + u")."_s + waiting);
    } else if (pendingLabel_) {
        view_->ShowNotice(u"Étiquette lue : %1 — elle ira à la prochaine interface branchée."_s.arg(
            *pendingLabel_));
    } else {
        view_->ShowNotice({});
    }
}

// The same field serves for names and labels: until someone has signed in the text is taken as a
// name, afterwards as a label. A label goes to a running check, or is kept for the next box when
// none takes it.
void BenchMode::Enter(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!shift_.SignedIn()) {
        if (const std::string refused = shift_.SignIn(trimmed.toStdString()); !refused.empty()) {
            view_->ShowNotice(Text(refused), true);
            return;
        }
        // The station learns the name before the waiting boxes are released, so their checks start
        // with the operator already set.
        station_.SetShiftOperator(Text(shift_.Operator()));
        view_->ShowOperator(Text(shift_.Operator()));
        StartWaitingBoxes();
        return;
    }
    if (trimmed.isEmpty())
        return;
    // The newest check that can still take it: the box in the operator's
    // hands is the last one plugged.
    const auto taker =
        std::find_if(runs_.rbegin(), runs_.rend(), [&trimmed](const std::unique_ptr<Run>& run) {
            // SetLabel comes last because it acts: it is tried only on a running production check
            // without a label. If it refuses, the search goes on to an older check.
            return run->running && !run->benchVerification && run->check &&
                   !run->check->LabelTaken() && run->check->SetLabel(trimmed);
        });
    if (taker != runs_.rend()) {
        const Run& candidate = **taker;
        if (candidate.panel)
            candidate.panel->ShowLabel(trimmed);
        view_->ShowNotice(
            u"Étiquette %1 → interface %2"_s.arg(trimmed, Text(candidate.box.serialNumber)));
        return;
    }
    // Only one label is kept; a second one read before a box arrives replaces it.
    pendingLabel_ = trimmed;
    ShowWhatTheBenchWaitsFor();
}

// The pending label goes too, so the next operator's first box cannot take it. Checks already
// running are left alone, but new boxes wait for a name.
void BenchMode::ChangeOperator() {
    shift_.SignOut();
    station_.SetShiftOperator({});
    pendingLabel_.reset();
    view_->ShowOperator({});
    ShowWhatTheBenchWaitsFor();
}

// Entries are added as checks start, so the first match is the oldest. True means a panel was
// waiting, even if storing its confirmation then failed.
bool BenchMode::AcknowledgeOldest() {
    for (const std::unique_ptr<Run>& run : runs_) {
        if (run->panel && run->panel->AwaitingAcknowledgement()) {
            Acknowledge(*run);
            return true;
        }
    }
    return false;
}

// Reached from the panel's button and from F8. The record is written first and the panel shown as
// confirmed only if that succeeds; after an error it shows the reason instead.
void BenchMode::Acknowledge(Run& run) {
    const QDateTime now = station_.Now();
    records::Acknowledgement acknowledgement;
    acknowledgement.checkId = run.recordId;
    acknowledgement.date = now.toString(u"yyyy-MM-dd"_s).toStdString();
    acknowledgement.time = now.toString(u"HH:mm:ss"_s).toStdString();
    acknowledgement.operatorName = station_.OperatorName().toStdString();
    if (const std::string error = station_.Records().Acknowledge(acknowledgement); !error.empty()) {
        if (run.panel)
            run.panel->ShowAcknowledgementFailed(Text(error));
        return;
    }
    // The panel stays, confirmed, until the next box makes room: it may be
    // the panel whose button is being clicked.
    if (run.panel)
        run.panel->ShowAcknowledged(Text(acknowledgement.time));
    ReloadRecord();
}

// Prints the last label again with its original contents, date and time included. It is remembered
// before printing, so this also serves after a failed print.
bool BenchMode::Reprint() {
    if (!lastLabel_)
        return false;
    Print(*lastLabel_, Text(lastLabel_->serialNumber));
    return true;
}

// Returns at once: the printing runs on a pool thread and its result comes back later through
// LabelPrinted, with an empty error on success.
void BenchMode::Print(const labels::LabelContent& content, const QString& serialNumber) {
    if (Run* run = Find(serialNumber.toStdString()); run != nullptr && run->panel)
        run->panel->ShowPrinting(u"Impression de l'étiquette…"_s);
    auto print = services_.printLabel ? services_.printLabel : labels::PrintLabel;
    // Read here and captured by value, so the pool thread never touches the station.
    const std::string queue = station_.Profile().profile.labelPrinter;
    QPointer<BenchMode> self(this);
    // The print server may take seconds to answer: the bench goes on.
    QThreadPool::globalInstance()->start([self, print, content, queue, serialNumber] {
        const QString error = Text(print(content, queue));
        // The result is handed to the application's thread, where the guarded pointer is tested.
        // The application serves as context because the bench mode may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serialNumber, error, queue] {
                if (!self)
                    return;
                // Looked up again by serial number, since the entry may have been removed during
                // printing.
                if (Run* run = self->Find(serialNumber.toStdString()); run != nullptr && run->panel)
                    run->panel->ShowPrinting(
                        error.isEmpty() ? u"Étiquette imprimée (%1)"_s.arg(Text(queue)) : error);
                Q_EMIT self->LabelPrinted(serialNumber, error);
            },
            Qt::QueuedConnection);
    });
}

void BenchMode::OnCheckStarted(const adapter::BoxIdentity& box, boxcheck::BoxCheck* check) {
    auto run = std::make_unique<Run>();
    run->box = box;
    run->running = true;
    run->panel = view_->AddPanel(Text(box.serialNumber), station_.Now().toString(u"HH:mm:ss"_s));
    window::UseScalableFaceForOwnFonts(*run->panel);
    // The day's records were loaded before this check, so a verdict found here belongs to an
    // earlier one.
    if (const auto earlier = station::LastVerdictOfDay(todays_, box.serialNumber, Today()))
        run->panel->ShowEarlierCheck(Text(station::AlreadyTestedText(*earlier)));
    run->check = check;
    // A reference box never takes the pending label, which stays for the next production box. It
    // also stays if the check refuses it.
    if (shift_.IsReferenceBox(box.serialNumber)) {
        check->MarkBenchVerification();
        run->benchVerification = true;
        run->panel->ShowBenchVerification();
    } else if (pendingLabel_ && check->SetLabel(*pendingLabel_)) {
        run->panel->ShowLabel(*pendingLabel_);
        pendingLabel_.reset();
        ShowWhatTheBenchWaitsFor();
    }
    // Moving the unique_ptr into runs_ does not move the entry, so the handlers can keep this
    // pointer.
    Run* const raw = run.get();
    connect(run->panel, &BenchPanel::Acknowledged, this, [this, raw] { Acknowledge(*raw); });
    // In the check's own context: nothing of it arrives once it is gone.
    connect(check, &boxcheck::BoxCheck::StepDone, check, [raw](const QString& line) {
        if (raw->panel)
            raw->panel->AddStep(line);
    });
    // Noted now because run is empty after the move. The notice must wait until the entry is in
    // runs_, where it looks for a running reference check.
    const bool provesTheBench = run->benchVerification;
    runs_.push_back(std::move(run));
    if (provesTheBench)
        ShowWhatTheBenchWaitsFor();
    Q_EMIT CheckStarted(Text(box.serialNumber), check);
}

void BenchMode::OnAdapterError(const adapter::BoxIdentity& box, const QString& text) {
    // Nobody watches a modal box at a bench: adapter failures show as steps,
    // in plain words, the library's own text in the details.
    if (Run* run = Find(box.serialNumber); run != nullptr && run->panel) {
        run->panel->AddStep(boxcheck::PlainAdapterText(text));
        run->panel->AddDetail(text);
    }
}

void BenchMode::OnWriteFailed(const adapter::BoxIdentity& box, const QString& text) {
    if (Run* run = Find(box.serialNumber); run != nullptr && run->panel)
        run->panel->AddStep(text);
}

// Removes the box from the waiting list as well as marking its newest entry, since it may be in
// either.
void BenchMode::OnUnplugged(const adapter::BoxIdentity& box) {
    std::erase_if(waiting_, [&box](const adapter::BoxIdentity& waiting) {
        return waiting.serialNumber == box.serialNumber;
    });
    if (shift_.SignedIn() || !waiting_.empty())
        ShowWhatTheBenchWaitsFor();
    Run* run = Find(box.serialNumber);
    if (run == nullptr)
        return;
    run->present = false;
    if (run->panel)
        run->panel->ShowUnplugged();
    // The box is marked absent before the cancellation, so OnCheckFinished can show it as
    // unplugged beside the verdict.
    if (run->running)
        bench_.Cancel(box.serialNumber, QString::fromUtf8(station::BoxUnpluggedReason));
}

// Settles the entry in a fixed order: its state and record id, the shift's proof, the panel, the
// label, then the boxes that were waiting for that proof.
void BenchMode::OnCheckFinished(const adapter::BoxIdentity& box,
                                const boxcheck::CheckReport& report) {
    Run* run = Find(box.serialNumber);
    if (run == nullptr)
        return;
    run->running = false;
    run->recordId = report.recordId.toStdString();
    // Both stay false for a check that was cancelled, found no box or did not run.
    const bool passed = report.verdict == boxcheck::Verdict::Pass;
    const bool failed = report.verdict == boxcheck::Verdict::Fail;
    QString reason = boxcheck::PlainReason(report);
    if (run->benchVerification) {
        // Only a verdict says anything of the bench: a check cancelled or
        // that could not run leaves it as it was.
        if (passed || failed)
            shift_.BenchChecked(passed, ShiftTime());
        if (failed)
            reason = u"Banc en défaut, pas l'interface : "_s + reason;
    }
    const station::StationProfile& profile = station_.Profile().profile;
    if (run->panel) {
        // Read at two metres; the technical line stays among the steps.
        run->panel->ShowVerdict(StateOf(report.verdict), boxcheck::VerdictWord(report.verdict),
                                reason);
        run->panel->ShowAttempt(report.attempt);
        if (report.quarantine)
            run->panel->ShowQuarantine(QString::fromUtf8(records::QuarantineText) +
                                       u" (%1 échecs)"_s.arg(report.failures));
        // A confirmation needs the record it confirms.
        if (failed && !run->benchVerification && profile.rejectAcknowledgement &&
            report.recordWritten)
            run->panel->AskAcknowledgement();
        // The box may have been pulled out before the verdict was shown, so the mark is set again
        // after it.
        if (!run->present)
            run->panel->ShowUnplugged();
    }
    // A label is printed only for a production box that passed, with a printer configured and its
    // record stored, because the label carries that record's id.
    if (passed && !run->benchVerification && !profile.labelPrinter.empty() &&
        report.recordWritten) {
        labels::LabelContent label;
        label.serialNumber = report.serialNumber.toStdString();
        // The label bears the time the check started, not the time of printing.
        label.date = report.started.toString(u"yyyy-MM-dd"_s).toStdString();
        label.time = report.started.toString(u"HH:mm:ss"_s).toStdString();
        label.verdict = boxcheck::VerdictWord(report.verdict).toStdString();
        label.operatorName = station_.OperatorName().toStdString();
        label.checkId = run->recordId;
        lastLabel_ = label;
        view_->ShowReprint(true);
        Print(label, report.serialNumber);
    }
    // Done whatever the verdict: boxes still not allowed go back to waiting and the notice is
    // refreshed. It can remove this very entry through ClearGonePanels, so run must not be used
    // afterwards.
    if (run->benchVerification)
        StartWaitingBoxes();
    ReloadRecord();
    if (view_->SoundOn()) {
        if (services_.beep)
            services_.beep();
        else
            QApplication::beep();
    }
    Q_EMIT CheckFinished(Text(box.serialNumber), report.verdict);
}

// Refreshes both the table on screen and todays_, from which OnCheckStarted finds earlier
// verdicts.
void BenchMode::ReloadRecord() {
    const std::string today = Today();
    records::RecordStore& records = station_.Records();
    records::RecordQuery day = records.Day(today);
    const records::RecordQuery recent = records.Recent(BenchStation::RecentChecks);
    todays_ = std::move(day.records);
    // One error is shown, the day's before that of the recent checks. Moving the day's records out
    // leaves its error text intact.
    const std::string& error = day.error.empty() ? recent.error : day.error;
    view_->ShowRecord(todays_, recent.records, today, Text(error));
}

} // namespace benchmode
