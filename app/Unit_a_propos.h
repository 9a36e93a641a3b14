#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm_a_propos;
}

// The about window: names the boxes that the program tests and its version.
// One instance for the whole run, shown modally.
class TForm_a_propos : public QDialog {
    Q_OBJECT
public:
    explicit TForm_a_propos(QWidget* parent = nullptr);
    ~TForm_a_propos() override;

    void Button1Click();

private:
    std::unique_ptr<Ui::TForm_a_propos> ui;
};
