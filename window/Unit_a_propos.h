#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm_a_propos;
}

// The about window: names the boxes that the program tests and its version.
// One instance for the whole run, shown modally; it opens first at its
// designed place, later wherever the operator left it.
class TForm_a_propos : public QDialog {
    Q_OBJECT
public:
    explicit TForm_a_propos(QWidget* parent = nullptr);
    ~TForm_a_propos() override;

    void Button1Click();

protected:
    // Esc leaves the window open; only the button and the title bar close it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TForm_a_propos> ui;
};
