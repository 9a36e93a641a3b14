#include "benchmode/bench_panel.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace benchmode {

namespace {

// Sizes in pixels: the window's own face is set in pixels, which a size in
// points would not override.
QLabel* AddLabel(QVBoxLayout& layout, const QString& name, int pixelSize, bool bold) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    layout.addWidget(label);
    return label;
}

struct Colours {
    QColor ground;
    QColor ink;
};

Colours ColoursOf(PanelState state) {
    switch (state) {
    case PanelState::Good:
        return {QColor(0x1b, 0x7f, 0x3b), Qt::white};
    case PanelState::Failed:
        return {QColor(0xc6, 0x28, 0x28), Qt::white};
    case PanelState::Cancelled:
    case PanelState::NotRun:
        return {QColor(0xef, 0x8c, 0x00), Qt::black};
    case PanelState::Running:
        break;
    }
    return {QColor(0xe3, 0xe8, 0xee), Qt::black};
}

QString RemovedText() {
    return u"Interface retirée pendant le test"_s;
}

} // namespace

BenchPanel::BenchPanel(const QString& serialNumber, const QString& started, QWidget* parent)
    : QFrame(parent)
    , serialNumber_(serialNumber) {
    setObjectName(u"benchPanel"_s);
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    setAutoFillBackground(true);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    AddLabel(*layout, u"serialNumber"_s, 44, true)
        ->setText(serialNumber.isEmpty() ? u"sans n° de série"_s : serialNumber);
    AddLabel(*layout, u"time"_s, 28, false)->setText(started);
    earlier_ = AddLabel(*layout, u"earlierCheck"_s, 26, true);
    earlier_->hide();
    verdict_ = AddLabel(*layout, u"verdict"_s, 84, true);
    reason_ = AddLabel(*layout, u"reason"_s, 30, true);
    reason_->hide();
    steps_ = AddLabel(*layout, u"steps"_s, 14, false);
    steps_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    verdict_->setText(u"EN COURS"_s);
    Paint(PanelState::Running);
}

void BenchPanel::ShowEarlierCheck(const QString& text) {
    earlier_->setText(text);
    earlier_->setVisible(!text.isEmpty());
}

void BenchPanel::AddStep(const QString& line) {
    steps_->setText(steps_->text().isEmpty() ? line : steps_->text() + u'\n' + line);
}

void BenchPanel::ShowVerdict(PanelState state, const QString& word, const QString& reason) {
    verdict_->setText(word);
    // A removed box keeps saying so under the verdict.
    reason_->setText(removed_ ? RemovedText() : reason);
    reason_->setVisible(!reason_->text().isEmpty());
    Paint(state);
}

void BenchPanel::ShowRemoved() {
    removed_ = true;
    reason_->setText(RemovedText());
    reason_->show();
    Paint(PanelState::Cancelled);
}

void BenchPanel::Paint(PanelState state) {
    state_ = state;
    const Colours colours = ColoursOf(state);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.ground);
    palette.setColor(QPalette::WindowText, colours.ink);
    setPalette(palette);
}

} // namespace benchmode
