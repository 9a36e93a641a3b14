#include "ui_unit_principal.h"
#include "unit_principal.h"

#include <QByteArray>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The meter choice is locked while reading; the mode choice never is.
void SetMeterChoiceEnabled(Ui::TForm1& form, bool enabled) {
    for (QWidget* meterChoice :
         {static_cast<QWidget*>(form.Buttoncpt1on), static_cast<QWidget*>(form.Buttoncpt2on),
          static_cast<QWidget*>(form.RadioButton1), static_cast<QWidget*>(form.Panel3)}) {
        meterChoice->setEnabled(enabled);
    }
}

void ShowReadingStopped(Ui::TForm1& form) {
    form.Button_connecter->setText(u"lecture"_s);
    SetMeterChoiceEnabled(form, true);
    form.Testautomatique1->setEnabled(true);
    form.Apprendrecompteurs1->setEnabled(true);
}

} // namespace

// Starts reading when the line is closed, stops it otherwise. A line error
// leaves this handler before any control changes, so a failed opening leaves
// the window Idle and a failed closing leaves it Reading.
void TForm1::Button_connecterClick() {
    // A click that came before detection, which then found no port, does
    // what the button it disabled would.
    if (DetectInterfaceOnce() && !ui->Button_connecter->isEnabled()) {
        return;
    }
    if (!readingSession_.Reading()) {
        ClearViewOfOtherStreams();
        // A log still failing since the last session is shown again.
        readingSession_.Start(SelectedDestination());
        ui->Button_connecter->setText(u"arret lecture"_s);
        SetMeterChoiceEnabled(*ui, false);
        ui->Testautomatique1->setEnabled(false);
        ui->Apprendrecompteurs1->setEnabled(false);
        statusLine_->ReadingStarted();
    } else {
        readingSession_.Stop();
        viewBytesAfterReading_ = ui->ComTerminal1->PlacedByteCount();
        ShowReadingStopped(*ui);
        statusLine_->ReadingStopped();
    }
}

// A reading goes on from the last reading's stream on the view; anything
// else shown since, such as a check's stream, would pass for the meter's.
void TForm1::ClearViewOfOtherStreams() {
    if (ui->ComTerminal1->PlacedByteCount() != viewBytesAfterReading_) {
        ui->ComTerminal1->Clear();
    }
}

// Runs inside a delivery of received bytes, after the session's log has the
// frame: the log reports its failures through a posted box and never throws,
// so deliveries go on.
void TForm1::ComDataPacket1Packet(std::string_view /*Str*/, const checking::FrameCheck& check) {
    statusLine_->CountFrame(check);
}

// Typed keys go to the box while reading, and nowhere otherwise. A write
// that fails later on the line is reported through its WriteFailed.
void TForm1::ComTerminal1KeysTyped(const QByteArray& bytes) {
    if (!readingSession_.Reading()) {
        return;
    }
    try {
        for (const char byte : bytes) {
            readingSession_.Line().WriteByte(byte);
        }
    } catch (const std::exception& error) {
        PostApplicationError(QString::fromUtf8(error.what()));
    }
}

// Runs queued, after the delivery that found the loss. The line has already
// closed itself; the window follows, unless reading was started again since.
void TForm1::OnLineLost(const QString& text) {
    if (!readingSession_.Reading()) {
        viewBytesAfterReading_ = ui->ComTerminal1->PlacedByteCount();
        ShowReadingStopped(*ui);
    }
    services_.applicationErrors(window::ApplicationErrorText(text));
}

tic::Meter TForm1::SelectedMeter() const {
    if (ui->Buttoncpt1on->isChecked()) {
        return tic::Meter::Meter1;
    }
    if (ui->Buttoncpt2on->isChecked()) {
        return tic::Meter::Meter2;
    }
    return tic::Meter::None;
}

tic::Mode TForm1::SelectedMode() const {
    if (ui->Button_historique->isChecked()) {
        return tic::Mode::Historique;
    }
    if (ui->Button_standard->isChecked()) {
        return tic::Mode::Standard;
    }
    return tic::Mode::None;
}

reading::Destination TForm1::SelectedDestination() const {
    return {SelectedMeter(), SelectedMode()};
}
