/*
 * Paints the outline and bevel itself, with QFrame's own frame turned off and two-pixel margins
 * keeping a layout clear of both.
 */
#include "bordered_panel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace window {

BorderedPanel::BorderedPanel(QWidget* parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(2, 2, 2, 2);
}

void BorderedPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // A one-pixel pen draws one pixel beyond the rectangle's size, hence the reduction.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
}

} // namespace window
