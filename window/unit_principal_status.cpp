#include "ui_unit_principal.h"
#include "unit_principal.h"
#include "window/record_queue_indicator.h"

#include <QRadioButton>
#include <QStatusBar>

using namespace Qt::StringLiterals;

// The status line sits below the client area, which keeps its size and its
// controls their places: the window grows by the bar's height.
void TForm1::SetUpStatusLine() {
    statusBar()->setObjectName(u"StatusBar1"_s);
    statusBar()->setSizeGripEnabled(false);
    statusLine_ = std::make_unique<window::StatusLine>(
        *statusBar(), window::StatusLine::Window{
                          .reading = [this] { return readingSession_.Reading(); },
                          .meter = [this] { return SelectedMeter(); },
                          .mode = [this] { return SelectedMode(); },
                          .logFolder = [this] { return readingSession_.Log().Folder(); },
                      });
    // The idle text names the file of the choices as they stand.
    for (QRadioButton* choice : {ui->Buttoncpt1on, ui->Buttoncpt2on, ui->RadioButton1,
                                 ui->Button_historique, ui->Button_standard}) {
        connect(choice, &QRadioButton::toggled, statusLine_.get(), &window::StatusLine::Refresh);
    }
    statusLine_->Refresh();
    // Records the shared store has not taken yet stay on this bench; the
    // operator sees how many, also in bench mode, which keeps this bar.
    if (services_.records != nullptr)
        new window::RecordQueueIndicator(*statusBar(), *services_.records); // owned by the bar
}

void TForm1::ShowCheckStep(const QString& step) {
    statusLine_->ShowStep(step);
}

void TForm1::SetStatusClock(window::StatusLine::Clock clock) {
    statusLine_->SetClock(std::move(clock));
    statusLine_->Refresh();
}

const checking::ReadingStatistics& TForm1::ReadingStatistics() const {
    return statusLine_->Statistics();
}
