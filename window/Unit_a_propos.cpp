#include "Unit_a_propos.h"

#include "ui_Unit_a_propos.h"
#include "window/application_fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TForm_a_propos::TForm_a_propos(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TForm_a_propos>()) {
    ui->setupUi(this);
    // A window of its own rather than a dialog's frame: system menu,
    // minimise and maximise buttons, like the main window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    window::UseScalableFaceForOwnFonts(*this);
    // The labels fit their captions in whatever face the system provides.
    for (QLabel* label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4}) {
        label->adjustSize();
    }
    // A dialog that was never moved is centred on its parent when shown.
    move(424, 217);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm_a_propos::Button1Click);
}

TForm_a_propos::~TForm_a_propos() = default;

void TForm_a_propos::Button1Click() {
    accept();
}

void TForm_a_propos::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
