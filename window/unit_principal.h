#pragma once

#include "adapter/D2XXUnit.h"
#include "adapter/iotst.h"
#include "adapter/usb_meter_box.h"
#include "boxcheck/box_check.h"
#include "reading/reading_session.h"
#include "report/quality_report.h"
#include "station/station.h"
#include "window/error_box.h"
#include "window/status_line.h"

#include <QMainWindow>
#include <QMetaObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace Ui {
class TForm1;
}

class QAction;
class QPushButton;
class QShortcut;
class TForm_a_propos;

// What the main window is given from outside: the chip driver (real USB or
// simulated), the error boxes, the folder that holds the log folder, and the
// serial port.
// An empty presenter stands for the real modal box.
struct TForm1Services {
    // Must not be null.
    adapter::FtDriver* driver = nullptr;
    adapter::AdapterErrorPresenter adapterErrors;
    window::ErrorBoxPresenter applicationErrors;
    // Folder in which "enregistrements" is made, as ChooseLogFolder chose it.
    std::filesystem::path logFolderParent;
    // Makes the port behind the serial line, once; empty stands for the
    // system's port.
    std::function<std::unique_ptr<serial::SerialDevice>()> serialDevice = {};
    // Shows the verdict of an automatic check and its steps; passed tells a
    // PASS from the rest. Empty stands for the real modal box.
    std::function<void(const QString& text, bool passed)> checkVerdicts = {};
    // The box's USB serial number from its port name; the station's when
    // empty.
    std::function<std::string(std::string_view portName)> serialNumber = {};
    // Where the automatic check's record goes; null for the record file in
    // the log folder. Must outlive the window.
    records::RecordStore* records = nullptr;
    // The station that makes the automatic check, as it makes every other
    // door's; null for one of the window's own on driver, logFolderParent
    // and records. Must outlive the window.
    station::Station* station = nullptr;
    // Asks the operator's name, showing the current one; none when the
    // operator gave up. Empty stands for the real dialog.
    std::function<std::optional<QString>(const QString& current)> askOperator = {};
    // Where the records are read for the quality report: empty for the
    // bench's database under logFolderParent, else the PostgreSQL URI in use.
    std::string recordsLocation = {};
    // Asks the quality report's file and period; none when the operator gave
    // up. Empty stands for the real dialogs.
    std::function<std::optional<report::ReportRequest>()> askReport = {};
    // Says that the report was written (the text names the file), or why
    // not. Empty stands for an information box, or the application error box.
    std::function<void(const QString& text, bool written)> reportOutcome = {};
};

// The main window: meter choice, mode choice, port box, "Lecture", "Quitter",
// the terminal view, and the handlers that tie them to the box and the line.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // about and the driver in services must outlive the window.
    TForm1(TForm1Services services, TForm_a_propos& about, QWidget* parent = nullptr);
    ~TForm1() override;

    void Buttoncpt1onClick();
    void Buttoncpt2onClick();
    void Button_quitterClick();
    // Interface detection. Runs once per run, before any meter, reading or
    // check handler acts: as soon as the window is shown, or earlier when the
    // focus enters Panel1 or such a handler runs first.
    void Panel1Enter();
    void Apropos1Click();
    void RadioButton1Click();
    void Button_connecterClick();
    void quitter();
    void Files1Click();
    // Runs for each frame once the reading session has logged it.
    void ComDataPacket1Packet(std::string_view Str, const checking::FrameCheck& check);
    // The automatic check of the box, on the "Test automatique" command.
    void Testautomatique1Click();
    // The same check on a box known to be good, which then teaches the bench
    // its meters (kept in the user's settings).
    void Apprendrecompteurs1Click();
    // Who works at the bench, for the records; kept in the settings.
    void Operateur1Click();
    // The quality report of the records, written in a thread of its own
    // while the window goes on; the command is off until it is done.
    void Rapport1Click();
    bool ReportRunning() const { return reportThread_.joinable(); }

    bool CheckRunning() const { return check_ && check_->Running(); }
    station::Station& Station() const { return station_; }

    serial::SerialLine& ComPort1() { return readingSession_.Line(); }
    frames::FrameSplitter& ComDataPacket1() { return readingSession_.Splitter(); }
    const std::string& InterfaceDescription() const { return interfaceDescription_; }

    // Shows a passing text in the status line, such as a step of an automatic
    // check of the box; an empty text gives the line back to the reading status.
    void ShowCheckStep(const QString& step);
    // The clock of the status line's ages and delays (steady_clock::now
    // unless given).
    void SetStatusClock(window::StatusLine::Clock clock);
    // What the current or last reading session received.
    const checking::ReadingStatistics& ReadingStatistics() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WireEvents();
    void SetUpStatusLine();
    // Runs an operator-action handler under the application error box.
    void RunHandler(void (TForm1::*handler)());
    void OnFocusChanged(QWidget* old, QWidget* now);
    // Runs Panel1Enter unless it has run already; true when it ran now.
    bool DetectInterfaceOnce();
    // Invoked queued, never inside a delivery of received bytes.
    void OnLineLost(const QString& text);
    void ComTerminal1KeysTyped(const QByteArray& bytes);
    // Shows the application error box for message once control is back in
    // the event loop: a modal box opened inside a delivery of received bytes
    // would run that delivery again from its nested loop.
    void PostApplicationError(const QString& message);
    tic::Meter SelectedMeter() const;
    tic::Mode SelectedMode() const;
    reading::Destination SelectedDestination() const;
    // At the start of a reading.
    void ClearViewOfOtherStreams();
    void StartCheck(bool learning);
    void OnCheckFinished();
    // The button and the Esc key that cancel a running check.
    void SetUpCheckCancel();
    void CancelCheck();
    // Locks the controls that would touch the box or the line while the
    // check runs, and gives them back.
    void SetCheckRunning(bool running);
    void SetUpOperatorCommand();
    void ShowOperator();
    void SetUpReportCommand();
    void OnReportFinished(const QString& file, const std::string& error);

    std::unique_ptr<Ui::TForm1> ui;
    TForm1Services services_;
    std::unique_ptr<station::Station> ownStation_;
    station::Station& station_;
    TForm_a_propos& about_;

    adapter::D2XXUnit d2xx_;
    adapter::iotst iotst_;

    adapter::AdapterDescriptionList interfaceNames_;
    std::string interfaceDescription_;
    bool interfaceDetected_ = false;
    bool detectionDone_ = false;
    QMetaObject::Connection focusWatch_;

    reading::ReadingSession readingSession_;

    std::unique_ptr<adapter::MeterBox> checkBox_;
    std::unique_ptr<boxcheck::BoxCheck> check_;
    QPushButton* cancelCheck_ = nullptr;  // owned by the status bar
    QShortcut* cancelCheckKey_ = nullptr; // owned by the window
    QAction* operatorCommand_ = nullptr;  // owned by the menu bar
    QAction* reportCommand_ = nullptr;    // owned by the menu bar
    std::thread reportThread_;
    QStringList checkSteps_;
    bool learningCheck_ = false;
    bool readingAllowedBeforeCheck_ = true;
    // The view's placed bytes when the last reading ended.
    qint64 viewBytesAfterReading_ = 0;
    std::unique_ptr<window::StatusLine> statusLine_;
};
