/*
 * Asks for a period and a file, then makes the quality report on a worker thread so that the
 * window stays responsive. The command stays disabled from the start of the run until
 * OnReportFinished, which the worker queues back to the window's thread to join it and show the
 * outcome. Cancelling either dialog leaves everything as it was.
 */
#include "frames/frame_log.h"
#include "frames/path_text.h"
#include "unit_principal.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// The period, then the file: this month so far by default, in the user's
// home folder.
std::optional<report::ReportRequest> AskInDialogs(QWidget* owner) {
    QDialog dialog(owner);
    dialog.setWindowTitle(u"Rapport qualité"_s);
    // Wide enough for its title.
    dialog.setMinimumWidth(320);
    auto* layout = new QFormLayout(&dialog);
    const QDate today = QDate::currentDate();
    // On 17 March 2025 the period offered runs from 2025-03-01 to 2025-03-17.
    auto* from = new QDateEdit(QDate(today.year(), today.month(), 1), &dialog);
    auto* to = new QDateEdit(today, &dialog);
    for (QDateEdit* edit : {from, to}) {
        edit->setDisplayFormat(u"yyyy-MM-dd"_s);
        edit->setCalendarPopup(true);
    }
    layout->addRow(u"Bilans du"_s, from);
    layout->addRow(u"au"_s, to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // The program carries no translation of Qt's own words: its buttons
    // speak French here.
    buttons->button(QDialogButtonBox::Ok)->setText(u"Choisir le fichier…"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Annuler"_s);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;

    const QString suggested =
        QDir::home().filePath(u"rapport-qualite-%1.xlsx"_s.arg(today.toString(Qt::ISODate)));
    QString file = QFileDialog::getSaveFileName(owner, u"Enregistrer le rapport qualité"_s,
                                                suggested, u"Classeur (*.xlsx)"_s);
    if (file.isEmpty())
        return std::nullopt;
    // "bilan" becomes "bilan.xlsx", while "bilan.XLSX" is kept as typed.
    if (!file.endsWith(u".xlsx"_s, Qt::CaseInsensitive))
        file += u".xlsx"_s;
    report::ReportRequest request;
    request.file = file.toStdString();
    // Both edits are children of the dialog, which lives until this function returns, so their
    // dates can still be read after it has closed.
    request.period = {from->date().toString(Qt::ISODate).toStdString(),
                      to->date().toString(Qt::ISODate).toStdString()};
    return request;
}

} // namespace

void TForm1::SetUpReportCommand() {
    reportCommand_ = menuBar()->addAction(u"Rapport…"_s);
    reportCommand_->setObjectName(u"Rapport1"_s);
    connect(reportCommand_, &QAction::triggered, this,
            [this] { RunHandler(&TForm1::Rapport1Click); });
}

void TForm1::Rapport1Click() {
    if (ReportRunning())
        return;
    std::optional<report::ReportRequest> asked =
        services_.askReport ? services_.askReport() : AskInDialogs(this);
    if (!asked)
        return;
    report::ReportRequest request = std::move(*asked);
    // The store and log folder come from the window's services in both cases, replacing whatever
    // askReport may have put there.
    request.storeLocation = services_.recordsLocation;
    request.logFolder = services_.logFolderParent / frames::FrameLog::FolderName;
    reportCommand_->setEnabled(false);
    // Override cursors stack, so this call needs exactly one restoreOverrideCursor, made in
    // OnReportFinished.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Taken before the request is moved into the thread, for the message shown at the end.
    const QString file = QString::fromStdString(frames::PathText(request.file));
    // The worker owns its request and uses the window only as the target of the queued call;
    // widgets may be touched only on the window's thread.
    reportThread_ = std::thread([this, request = std::move(request), file] {
        std::string error = report::MakeQualityReport(request);
        QMetaObject::invokeMethod(
            this, [this, file, error = std::move(error)] { OnReportFinished(file, error); },
            Qt::QueuedConnection);
    });
}

void TForm1::OnReportFinished(const QString& file, const std::string& error) {
    // The queued call is the worker's last step, so this wait is short. Without the join,
    // assigning the next report's thread to reportThread_ would end the program.
    if (reportThread_.joinable())
        reportThread_.join();
    QApplication::restoreOverrideCursor();
    reportCommand_->setEnabled(true);
    const bool written = error.empty();
    const QString text = written ? u"Rapport écrit dans "_s + file : QString::fromStdString(error);
    if (services_.reportOutcome)
        services_.reportOutcome(text, written);
    else if (written)
        QMessageBox::information(this, u"Rapport qualité"_s, text);
    else
        services_.applicationErrors(text);
}
