#include "app/check_verdict_box.h"
#include "boxcheck/box_check.h"
#include "ui_unit_principal.h"
#include "unit_principal.h"

#include <filesystem>

using namespace Qt::StringLiterals;

// Runs the whole check of the box in the event loop; the window stays
// responsive and shows each step in the status line.
void TForm1::Testautomatique1Click() {
    DetectInterfaceOnce();
    if (comPort1_.Connected() || CheckRunning()) {
        return;
    }
    boxcheck::BoxCheckServices services;
    services.unit = &d2xx_;
    services.box = &iotst_;
    services.programFolder = services_.logFolderParent;
    services.serialNumber = services_.serialNumber;
    check_ = std::make_unique<boxcheck::BoxCheck>(std::move(services), boxcheck::CheckOptions{});
    checkSteps_.clear();

    // The stream shows on the view as it would while reading.
    check_->SetChunkObserver(
        [this](std::string_view chunk) { ui->ComTerminal1->ReceiveChunk(chunk); });
    connect(check_.get(), &boxcheck::BoxCheck::Progress, this, &TForm1::ShowCheckStep);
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
    services_.checkVerdicts(verdict + u"\n\n"_s + checkSteps_.join(u'\n'),
                            report.verdict == boxcheck::Verdict::Pass);
}

void TForm1::SetCheckRunning(bool running) {
    if (running) {
        readingAllowedBeforeCheck_ = ui->Button_connecter->isEnabled();
    }
    ui->Button_connecter->setEnabled(!running && readingAllowedBeforeCheck_);
    ui->Testautomatique1->setEnabled(!running);
    for (QWidget* meterChoice :
         {static_cast<QWidget*>(ui->Buttoncpt1on), static_cast<QWidget*>(ui->Buttoncpt2on),
          static_cast<QWidget*>(ui->RadioButton1), static_cast<QWidget*>(ui->Panel3)}) {
        meterChoice->setEnabled(!running);
    }
}
