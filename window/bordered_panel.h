#pragma once

#include <QFrame>

namespace window {

// A panel with a single-line border around the raised bevel that every
// panel has: the line in the window-text colour, the bevel one pixel inside.
class BorderedPanel : public QFrame {
    Q_OBJECT
public:
    explicit BorderedPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace window
