#include "ui_unit_principal.h"
#include "unit_principal.h"

#include <QAction>
#include <QInputDialog>
#include <QMenuBar>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> AskInDialog(QWidget* owner, const QString& current) {
    bool given = false;
    const QString name = QInputDialog::getText(
        owner, u"Opérateur"_s, u"Nom de l'opérateur (vide : le compte du système) :"_s,
        QLineEdit::Normal, current, &given);
    if (!given)
        return std::nullopt;
    return name;
}

} // namespace

// After the check's commands: the name shows who the records will name.
void TForm1::SetUpOperatorCommand() {
    operatorCommand_ = menuBar()->addAction(QString());
    operatorCommand_->setObjectName(u"Operateur1"_s);
    connect(operatorCommand_, &QAction::triggered, this,
            [this] { RunHandler(&TForm1::Operateur1Click); });
    ShowOperator();
}

void TForm1::ShowOperator() {
    operatorCommand_->setText(u"Opérateur : "_s + station_.OperatorName());
    // One given on the command line holds for this run.
    operatorCommand_->setEnabled(!station_.OperatorGiven() && !CheckRunning());
}

void TForm1::Operateur1Click() {
    if (station_.OperatorGiven() || CheckRunning())
        return;
    const std::optional<QString> name = services_.askOperator
                                            ? services_.askOperator(station_.OperatorName())
                                            : AskInDialog(this, station_.OperatorName());
    if (!name)
        return;
    // Line breaks and control characters would split a record's line.
    QString clean;
    for (const QChar character : *name)
        clean.append(character.category() == QChar::Other_Control ? u' ' : character);
    station_.SetOperatorName(clean.simplified());
    ShowOperator();
}
