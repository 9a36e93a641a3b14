/*
 * Swaps the main window's controls for a bench view and, while that shows, starts a check for a
 * box as soon as the watcher reports it. Each box gets a Run holding its own adapter layer, panel
 * and check; the check's signals write steps to the panel, and its end leads to OnFinished, which
 * shows the verdict and rereads the record. A finished Run stays listed with its panel until its
 * box is gone and another box is plugged. Whichever of the two views is not showing is owned here,
 * the other by the window.
 */
#include "app/bench_mode.h"

#include "adapter/usb_meter_box.h"
#include "app/application_fonts.h"
#include "app/check_context.h"
#include "app/unit_principal.h"
#include "frames/frame_log.h"
#include "records/csv_record_store.h"
#include "records/record_file.h"
#include "station/day_summary.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLayout>
#include <QMenuBar>
#include <QSettings>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// SetOn writes this key and Remembered reads it; renaming it would forget the operator's last
// choice.
constexpr char OnKey[] = "banc/actif";
constexpr char SoundKey[] = "banc/son";

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The local date in the form that the record queries and the search for an earlier verdict are
// given, so these must change together.
std::string Today() {
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s).toStdString();
}

// No default case, so that a compiler can warn when a new verdict is not handled; a value without
// a case of its own shows as not run.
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

// Without a file the settings go to the user's scope under the application's name, which must be
// set before BenchMode is constructed.
std::unique_ptr<QSettings> OpenSettings(const QString& file) {
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::UserScope, u"QUALVEN"_s,
                                       QCoreApplication::applicationName());
}

} // namespace

// The check of one box, its own adapter layer bound to it, and its panel.
struct BenchMode::Run {
    adapter::BoxIdentity box;
    std::unique_ptr<adapter::UsbMeterBox> meterBox;
    // Becomes null by itself when the panel is deleted, hence the test before each use.
    QPointer<BenchPanel> panel;
    // Cleared when the box is unplugged or a new run replaces this one; ClearGonePanels then drops
    // the run once its check has ended.
    bool present = true;
    // Destroyed first: it uses the adapter layer above.
    std::unique_ptr<boxcheck::BoxCheck> check;

    bool Running() const { return check && check->Running(); }
};

BenchMode::BenchMode(TForm1& window, BenchModeServices services, QObject* parent)
    : QObject(parent)
    , window_(window)
    , services_(std::move(services))
    , settings_(OpenSettings(services_.settingsFile))
    , stationOwned_(std::make_unique<BenchStation>())
    , station_(stationOwned_.get()) {
    // The caller's store is borrowed and must outlive this object; only the CSV store made in its
    // absence is owned.
    if (services_.records == nullptr) {
        ownRecords_ = std::make_unique<records::CsvRecordStore>(
            services_.logFolderParent / reading::FrameLog::FolderName / records::RecordFileName);
    }
    records_ = services_.records != nullptr ? services_.records : ownRecords_.get();
    command_ = window_.menuBar()->addAction(u"Mode banc"_s);
    command_->setObjectName(u"Modebanc1"_s);
    command_->setCheckable(true);
    // The action has already flipped its check mark when triggered arrives, so a refusal must set
    // it back. setChecked does not emit triggered, so neither this call nor the one in SetOn comes
    // back here.
    connect(command_, &QAction::triggered, this, [this](bool checked) {
        if (!SetOn(checked))
            command_->setChecked(on_);
    });
    // Loaded before the signal is connected, so that applying the stored value cannot write it
    // back.
    station_->SetSoundOn(settings_->value(SoundKey, true).toBool());
    connect(station_, &BenchStation::SoundToggled, this,
            [this](bool on) { settings_->setValue(SoundKey, on); });
}

BenchMode::~BenchMode() {
    // Running checks are cancelled and the runs destroyed while the station and its panels still
    // exist. The remembered mode is left alone, so a program closed in bench mode finds it on
    // again in Remembered.
    for (const std::unique_ptr<Run>& run : runs_) {
        if (run->Running())
            run->check->Cancel(u"programme arrêté"_s);
    }
    runs_.clear();
    if (on_) {
        // The window goes on with its own controls, whole.
        ShowWindowControls();
    }
}

// To be called only while the bench shows: the cast relies on the central widget being the
// station, and windowControls_ must hold the controls.
void BenchMode::ShowWindowControls() {
    // Taken out first, because setCentralWidget deletes the widget it replaces.
    QWidget* station = window_.takeCentralWidget();
    station->setParent(nullptr);
    stationOwned_.reset(static_cast<BenchStation*>(station));
    window_.setCentralWidget(windowControls_.release());
    // The bench's minimum of 800 by 600 has to go before the fixed-size constraint can shrink the
    // window to its controls.
    window_.setMinimumSize(0, 0);
    window_.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

bool BenchMode::Remembered() const {
    return settings_->value(OnKey, false).toBool();
}

// False means refused, with nothing changed; asking for the state already in force succeeds
// without doing anything.
bool BenchMode::SetOn(bool on) {
    if (on == on_)
        return true;
    if (on && (window_.ComPort1().Connected() || window_.CheckRunning())) {
        window_.ShowCheckStep(u"Mode banc : arrêtez d'abord la lecture ou le test en cours."_s);
        return false;
    }
    // Set before the watcher is started or its boxes replayed below, since OnPlugged ignores boxes
    // while on_ is false.
    on_ = on;
    command_->setChecked(on);
    settings_->setValue(OnKey, on);
    if (QAction* windowCheck = window_.findChild<QAction*>(u"Testautomatique1"_s))
        windowCheck->setEnabled(!on);
    if (on) {
        // The window's controls are kept aside, whole, and come back as
        // they were; the window may grow while the bench shows.
        windowControls_.reset(window_.takeCentralWidget());
        windowControls_->setParent(nullptr);
        // The window owns the station from here on; station_ keeps pointing to the same object
        // through both changes of owner.
        window_.setCentralWidget(stationOwned_.release());
        // The window's face is a bitmap of one size: the bench's large
        // texts take the scalable one.
        app::UseScalableFaceForOwnFonts(*station_);
        window_.layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        window_.setMinimumSize(800, 600);
        window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_.resize(1100, 780);
        // Must precede the first OnPlugged, which searches todays_ for an earlier verdict.
        ReloadRecord();
        // The boxes already there are checked as if just plugged: the
        // watcher reports them once started, or here when it already was.
        if (watcher_ != nullptr && !watcherStarted_) {
            // The watcher is started once and keeps running when the mode is switched off; a
            // second switch-on therefore goes through Present() instead.
            watcherStarted_ = true;
            watcher_->Start();
        } else if (watcher_ != nullptr) {
            for (const adapter::BoxIdentity& box : watcher_->Present())
                OnPlugged(box);
        }
        return true;
    }
    // Cancelled runs stay in runs_ with their panels; when the mode comes back, OnPlugged replaces
    // the finished ones.
    for (const std::unique_ptr<Run>& run : runs_) {
        if (run->Running())
            run->check->Cancel(u"mode banc arrêté"_s);
    }
    ShowWindowControls();
    return true;
}

int BenchMode::RunningChecks() const {
    return static_cast<int>(
        std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return run->Running(); }));
}

// One match is enough: OnPlugged drops a finished run before adding another for the same serial
// number, and adds none beside a running one.
BenchMode::Run* BenchMode::Find(const std::string& serialNumber) const {
    for (const std::unique_ptr<Run>& run : runs_) {
        if (run->box.serialNumber == serialNumber)
            return run.get();
    }
    return nullptr;
}

// A finished box still plugged in keeps its verdict on show, and a removed one whose check is
// still ending keeps its run until a later call.
void BenchMode::ClearGonePanels() {
    std::erase_if(runs_, [this](const std::unique_ptr<Run>& run) {
        if (run->Running() || run->present)
            return false;
        if (run->panel)
            station_->RemovePanel(run->panel);
        return true;
    });
}

// Only connects; SetOn(true) starts the watcher, so this must be called before the mode is
// switched on. The watcher is kept by address and must outlive its use there.
void BenchMode::Watch(adapter::BoxWatcher& watcher) {
    watcher_ = &watcher;
    connect(&watcher, &adapter::BoxWatcher::Plugged, this, &BenchMode::OnPlugged);
    connect(&watcher, &adapter::BoxWatcher::Unplugged, this, &BenchMode::OnUnplugged);
}

void BenchMode::OnPlugged(const adapter::BoxIdentity& box) {
    if (!on_)
        return;
    if (Run* earlier = Find(box.serialNumber)) {
        // The same box reported twice, or plugged again before its panel
        // made room: a running check goes on, a finished one makes way.
        if (earlier->Running())
            return;
        // Marked as gone although the box is here, so that the call below removes the old panel
        // before the new one is added.
        earlier->present = false;
    }
    ClearGonePanels();

    auto run = std::make_unique<Run>();
    run->box = box;
    const QDateTime now = QDateTime::currentDateTime();
    run->panel = station_->AddPanel(Text(box.serialNumber), now.toString(u"HH:mm:ss"_s));
    app::UseScalableFaceForOwnFonts(*run->panel);
    if (const auto earlier = station::LastVerdictOfDay(todays_, box.serialNumber, Today()))
        run->panel->ShowEarlierCheck(Text(station::AlreadyTestedText(*earlier)));

    // Nobody watches a modal box at a bench: adapter failures show as steps.
    Run* raw = run.get();
    // The callbacks hold raw, which stays valid when run is moved into runs_: the move passes on
    // the pointer, not the Run itself.
    run->meterBox = std::make_unique<adapter::UsbMeterBox>(
        *services_.driver,
        [raw](const std::string& text) {
            if (raw->panel)
                raw->panel->AddStep(Text(text));
        },
        [serial = box.serialNumber](std::string_view) { return serial; });
    // Several boxes of one model share their description.
    run->meterBox->BindToSerialNumber(box.serialNumber);

    boxcheck::BoxCheckServices services;
    services.box = run->meterBox.get();
    services.programFolder = services_.logFolderParent;
    services.recordStore = records_;
    services.recordContext = CheckRecordContext(LaunchBench, {}, services_.checkOptions);
    run->check = std::make_unique<boxcheck::BoxCheck>(std::move(services), services_.checkOptions);
    // In the check's own context: nothing of it arrives once it is gone.
    boxcheck::BoxCheck* check = run->check.get();
    connect(check, &boxcheck::BoxCheck::StepDone, check, [raw](const QString& line) {
        if (raw->panel)
            raw->panel->AddStep(line);
    });
    connect(check, &boxcheck::BoxCheck::WriteFailed, check, [raw](const QString& text) {
        if (raw->panel)
            raw->panel->AddStep(text);
    });
    // Queued, so OnFinished runs from the event loop after the emitting code has returned. If the
    // run is erased first, the pending call is dropped with the check and raw is not touched.
    connect(
        check, &boxcheck::BoxCheck::Finished, check, [this, raw] { OnFinished(raw); },
        Qt::QueuedConnection);
    // Listed before anything is announced, so that Find and RunningChecks already see it.
    // CheckStarted precedes Start to let its receivers connect before the first step; run is empty
    // after the move, hence raw.
    runs_.push_back(std::move(run));
    Q_EMIT CheckStarted(Text(box.serialNumber), raw->check.get());
    raw->check->Start();
}

void BenchMode::OnUnplugged(const adapter::BoxIdentity& box) {
    Run* run = Find(box.serialNumber);
    // A box plugged in while the mode was off has no run.
    if (run == nullptr)
        return;
    run->present = false;
    if (run->Running()) {
        // The removal is shown before cancelling, while the run still counts as running; a run
        // already finished keeps its verdict on the panel.
        if (run->panel)
            run->panel->ShowRemoved();
        run->check->Cancel(u"interface débranchée pendant le test"_s);
    }
}

void BenchMode::OnFinished(Run* run) {
    const boxcheck::CheckReport& report = run->check->Report();
    if (run->panel) {
        run->panel->ShowVerdict(StateOf(report.verdict), boxcheck::VerdictWord(report.verdict),
                                report.verdict == boxcheck::Verdict::Pass ? QString()
                                                                          : report.reason);
    }
    const boxcheck::Verdict verdict = report.verdict;
    // Reading the store again lets a verdict recorded by this check count as the earlier one when
    // the box is next plugged in.
    ReloadRecord();
    if (station_->SoundOn()) {
        if (services_.beep)
            services_.beep();
        else
            QApplication::beep();
    }
    Q_EMIT CheckFinished(Text(run->box.serialNumber), verdict);
}

void BenchMode::ReloadRecord() {
    const std::string today = Today();
    records::RecordQuery day = records_->Day(today);
    const records::RecordQuery recent = records_->Recent(BenchStation::RecentChecks);
    // Only the records are moved out, so day.error can still be read below. The day's error takes
    // precedence, and the error of the recent list shows only when the day's is empty.
    todays_ = std::move(day.records);
    const std::string& error = day.error.empty() ? recent.error : day.error;
    station_->ShowRecord(todays_, recent.records, today, Text(error));
}

} // namespace app
