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

// Whatever the verdict's colour, a box that is gone is no longer the one
// before the operator.
Colours UnpluggedColours() {
    return {QColor(0xd4, 0xd4, 0xd4), QColor(0x4a, 0x4a, 0x4a)};
}

// The details' ink, paler than the rest on the same ground.
QColor MutedInk(const Colours& colours) {
    const auto mix = [](int ink, int ground) {
        return (4 * ink + ground) / 5;
    };
    return QColor(mix(colours.ink.red(), colours.ground.red()),
                  mix(colours.ink.green(), colours.ground.green()),
                  mix(colours.ink.blue(), colours.ground.blue()));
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
    unpluggedMark_ = AddLabel(*layout, u"unplugged"_s, 36, true);
    unpluggedMark_->setText(u"débranchée"_s);
    unpluggedMark_->hide();
    AddLabel(*layout, u"time"_s, 28, false)->setText(started);
    earlier_ = AddLabel(*layout, u"earlierCheck"_s, 26, true);
    earlier_->hide();
    verdict_ = AddLabel(*layout, u"verdict"_s, 84, true);
    reason_ = AddLabel(*layout, u"reason"_s, 30, true);
    reason_->hide();
    steps_ = AddLabel(*layout, u"steps"_s, 14, false);
    steps_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    detailsTitle_ = AddLabel(*layout, u"detailsTitle"_s, 12, true);
    detailsTitle_->setText(u"Détails"_s);
    detailsTitle_->setAlignment(Qt::AlignLeft);
    detailsTitle_->hide();
    details_ = AddLabel(*layout, u"details"_s, 12, false);
    details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    details_->setTextFormat(Qt::PlainText);
    details_->hide();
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

void BenchPanel::ShowUnplugged() {
    if (state_ == PanelState::Running) {
        removed_ = true;
        reason_->setText(RemovedText());
        reason_->show();
    }
    unplugged_ = true;
    unpluggedMark_->show();
    Paint(state_);
}

void BenchPanel::AddDetail(const QString& technicalText) {
    details_->setText(details_->text().isEmpty() ? technicalText
                                                 : details_->text() + u'\n' + technicalText);
    detailsTitle_->show();
    details_->show();
}

void BenchPanel::Paint(PanelState state) {
    state_ = state;
    const Colours colours = unplugged_ ? UnpluggedColours() : ColoursOf(state);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.ground);
    palette.setColor(QPalette::WindowText, colours.ink);
    setPalette(palette);
    QPalette muted;
    muted.setColor(QPalette::WindowText, MutedInk(colours));
    detailsTitle_->setPalette(muted);
    details_->setPalette(muted);
}

} // namespace benchmode
