#include "boxcheck/box_check.h"
#include "station/record_context.h"
#include "ui_unit_principal.h"
#include "unit_principal.h"
#include "window/check_verdict_box.h"

#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <filesystem>

using namespace Qt::StringLiterals;

// Runs the whole check of the box in the event loop; the window stays
// responsive and shows each step in the status line.
void TForm1::Testautomatique1Click() {
    StartCheck(false);
}

void TForm1::Apprendrecompteurs1Click() {
    StartCheck(true);
}

void TForm1::StartCheck(bool learning) {
    DetectInterfaceOnce();
    if (readingSession_.Reading() || CheckRunning()) {
        return;
    }
    // The check drives the box through the window's own driver wrappers.
    checkBox_ = std::make_unique<adapter::UsbMeterBox>(
        d2xx_, iotst_,
        services_.serialNumber ? services_.serialNumber : [this](std::string_view portName) {
            return station_.SerialNumberOfPort(portName);
        });
    // On the same port seam as the window's own reading.
    check_ =
        station_.MakeCheck(*checkBox_, station::LaunchWindow, learning, services_.serialDevice);
    checkSteps_.clear();
    learningCheck_ = learning;

    // The stream shows on the view as it would while reading.
    check_->SetChunkObserver(
        [this](std::string_view chunk) { ui->ComTerminal1->ReceiveChunk(chunk); });
    connect(check_.get(), &boxcheck::BoxCheck::Progress, this, &TForm1::ShowCheckStep);
    connect(check_.get(), &boxcheck::BoxCheck::ProgressChanged, this,
            [this](const boxcheck::CheckProgress& progress) {
                ShowCheckStep(window::CheckProgressText(progress));
            });
    connect(check_.get(), &boxcheck::BoxCheck::StepDone, this, [this](const QString& line) {
        checkSteps_.append(line);
        ShowCheckStep(line);
    });
    connect(check_.get(), &boxcheck::BoxCheck::WriteFailed, this, &TForm1::PostApplicationError);
    connect(check_.get(), &boxcheck::BoxCheck::Finished, this, &TForm1::OnCheckFinished,
            Qt::QueuedConnection);

    SetCheckRunning(true);
    check_->Start();
}

void TForm1::OnCheckFinished() {
    if (!check_) {
        return;
    }
    const boxcheck::CheckReport report = check_->Report();
    // Not destroyed here: this runs from one of its signals.
    check_.release()->deleteLater();
    SetCheckRunning(false);

    // The check leaves no meter routed: the window shows no meter selected,
    // without a switching attempt of its own.
    for (QRadioButton* meter : {ui->Buttoncpt1on, ui->Buttoncpt2on, ui->RadioButton1}) {
        const QSignalBlocker quiet(meter);
        meter->setAutoExclusive(false);
        meter->setChecked(false);
        meter->setAutoExclusive(true);
        meter->setFocusPolicy(Qt::ClickFocus);
    }

    const QString verdict = boxcheck::VerdictText(report);
    ShowCheckStep(verdict);
    // The operator who cancelled needs no box to say so.
    if (report.verdict == boxcheck::Verdict::Cancelled) {
        return;
    }
    QString learned;
    bool passed = report.verdict == boxcheck::Verdict::Pass;
    if (learningCheck_) {
        const station::LearnOutcome outcome = station_.Learn(report);
        learned = outcome.text + u"\n"_s;
        passed = passed && outcome.learned;
    }
    services_.checkVerdicts(learned + verdict + u"\n\n"_s + checkSteps_.join(u'\n'), passed);
}

// The button sits at the right of the status line, shown only while a
// check runs. It takes no focus, so that the tab order stays the window's,
// and no more height than the line has.
void TForm1::SetUpCheckCancel() {
    cancelCheck_ = new QPushButton(QString::fromUtf8(window::CheckCancelCaption), statusBar());
    cancelCheck_->setObjectName(u"Button_annuler_test"_s);
    cancelCheck_->setFocusPolicy(Qt::NoFocus);
    cancelCheck_->setMaximumHeight(statusBar()->sizeHint().height());
    cancelCheck_->setToolTip(u"Échap"_s);
    statusBar()->addPermanentWidget(cancelCheck_);
    cancelCheck_->hide();
    connect(cancelCheck_, &QPushButton::clicked, this, &TForm1::CancelCheck);

    cancelCheckKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelCheckKey_->setEnabled(false);
    connect(cancelCheckKey_, &QShortcut::activated, this, &TForm1::CancelCheck);
}

void TForm1::CancelCheck() {
    if (CheckRunning()) {
        check_->Cancel(QString::fromUtf8(window::CheckCancelledByOperator));
    }
}

void TForm1::SetCheckRunning(bool running) {
    operatorCommand_->setEnabled(!running && !station_.OperatorGiven());
    cancelCheck_->setVisible(running);
    cancelCheckKey_->setEnabled(running);
    if (running) {
        readingAllowedBeforeCheck_ = ui->Button_connecter->isEnabled();
    }
    ui->Button_connecter->setEnabled(!running && readingAllowedBeforeCheck_);
    ui->Testautomatique1->setEnabled(!running);
    ui->Apprendrecompteurs1->setEnabled(!running);
    for (QWidget* meterChoice :
         {static_cast<QWidget*>(ui->Buttoncpt1on), static_cast<QWidget*>(ui->Buttoncpt2on),
          static_cast<QWidget*>(ui->RadioButton1), static_cast<QWidget*>(ui->Panel3)}) {
        meterChoice->setEnabled(!running);
    }
}
