/*
 * Shows the verdict in a modal box and returns only once the operator has closed it.
 */
#include "check_verdict_box.h"

#include <QMessageBox>

namespace window {

void ShowCheckVerdictBox(QWidget* parent, const QString& text, bool passed) {
    QMessageBox box(passed ? QMessageBox::Information : QMessageBox::Warning,
                    QString::fromUtf8(CheckVerdictCaption), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace window
