/*
 * Hands the parent to the scroll area; destruction is the default.
 */
#include "terminal_view.h"

namespace reading {

TerminalView::TerminalView(QWidget* parent)
    : QAbstractScrollArea(parent) {}

TerminalView::~TerminalView() = default;

} // namespace reading
