/*
 * Shows one box's check as a column of labels on a coloured ground that can be read from a
 * distance. The constructor builds all the labels at once and hides those with nothing to say yet,
 * so later calls only fill in texts and reveal them. Three things decide the ground: the last
 * state shown, quarantine and unplugging. They are kept as members and resolved in one place,
 * Paint, so a verdict and an unplugging may come in either order. The verdict and the confirm
 * button are also refitted to the panel's width whenever it is resized.
 */
#include "benchmode/bench_panel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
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
    // Room above the line for the accents of capitals ("À", "É"), which
    // rise above the face's ascent and would be cut at the label's edge.
    label->setContentsMargins(0, pixelSize / 5, 0, 0);
    // The layout is already installed on the panel, so adding the label also makes the panel its
    // parent and owner.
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
        // Running leaves the switch for the neutral ground below, which is also the fallback.
        break;
    }
    return {QColor(0xe3, 0xe8, 0xee), Qt::black};
}

// A box to put aside, not to be mistaken for a red verdict to throw away.
Colours QuarantineColours() {
    return {QColor(0x5e, 0x1f, 0x8c), Qt::white};
}

// Whatever the verdict's colour, a box that is gone is no longer the one
// before the operator.
Colours UnpluggedColours() {
    return {QColor(0xd4, 0xd4, 0xd4), QColor(0x4a, 0x4a, 0x4a)};
}

// The details' ink, paler than the rest on the same ground.
QColor MutedInk(const Colours& colours) {
    // Four parts ink to one part ground, per channel, in whole numbers: white on a ground channel
    // of 27 gives (4 * 255 + 27) / 5 = 209.
    const auto mix = [](int ink, int ground) {
        return (4 * ink + ground) / 5;
    };
    return QColor(mix(colours.ink.red(), colours.ground.red()),
                  mix(colours.ink.green(), colours.ground.green()),
                  mix(colours.ink.blue(), colours.ground.blue()));
}

constexpr int VerdictPixelSize = 84;
constexpr int ButtonPixelSize = 24;

// Gives widget the largest pixel size, from largest down to smallest, at
// which text is no wider than width.
void FitToWidth(QWidget& widget, const QString& text, int largest, int smallest, int width) {
    QFont font = widget.font();
    int size = largest;
    for (; size > smallest; size -= 2) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    // Setting a font makes the layout work again, and this runs on each resize, so an unchanged
    // size is left alone.
    if (widget.font().pixelSize() != size) {
        // Needed when the loop ran down to the floor, since font then still holds the last size
        // tried.
        font.setPixelSize(size);
        widget.setFont(font);
    }
}

QString RemovedText() {
    return u"Interface retirée pendant le test"_s;
}

} // namespace

// The order of the AddLabel calls is the order on screen, from top to bottom. Hidden labels take
// no room in the layout, so the panel grows as they are shown.
BenchPanel::BenchPanel(const QString& serialNumber, const QString& started, QWidget* parent)
    : QFrame(parent)
    , serialNumber_(serialNumber)
    , started_(started) {
    setObjectName(u"benchPanel"_s);
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    // Without this the panel would not fill itself with the palette's Window colour, and Paint's
    // ground would not show.
    setAutoFillBackground(true);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    benchVerification_ = AddLabel(*layout, u"benchVerification"_s, 28, true);
    benchVerification_->setText(u"Vérification du banc"_s);
    benchVerification_->hide();
    AddLabel(*layout, u"serialNumber"_s, 44, true)
        ->setText(serialNumber.isEmpty() ? u"sans n° de série"_s : serialNumber);
    unpluggedMark_ = AddLabel(*layout, u"unplugged"_s, 36, true);
    unpluggedMark_->setText(u"débranchée"_s);
    unpluggedMark_->hide();
    time_ = AddLabel(*layout, u"time"_s, 28, false);
    time_->setText(started);
    label_ = AddLabel(*layout, u"label"_s, 22, false);
    // The text comes from outside the panel, so characters that look like markup are shown as they
    // are.
    label_->setTextFormat(Qt::PlainText);
    label_->hide();
    earlier_ = AddLabel(*layout, u"earlierCheck"_s, 26, true);
    earlier_->hide();
    verdict_ = AddLabel(*layout, u"verdict"_s, VerdictPixelSize, true);
    reason_ = AddLabel(*layout, u"reason"_s, 30, true);
    reason_->hide();
    quarantineMark_ = AddLabel(*layout, u"quarantine"_s, 34, true);
    quarantineMark_->hide();
    acknowledge_ = new QPushButton(u"Mise au rebut faite : confirmer (F8)"_s);
    acknowledge_->setObjectName(u"acknowledge"_s);
    QFont buttonFont = acknowledge_->font();
    buttonFont.setPixelSize(ButtonPixelSize);
    buttonFont.setBold(true);
    acknowledge_->setFont(buttonFont);
    // A click on the button must not take the keyboard focus from where the operator types or
    // scans.
    acknowledge_->setFocusPolicy(Qt::NoFocus);
    acknowledge_->hide();
    // A click only emits the signal; the panel changes when its owner answers with
    // ShowAcknowledged or ShowAcknowledgementFailed.
    connect(acknowledge_, &QPushButton::clicked, this, &BenchPanel::Acknowledged);
    layout->addWidget(acknowledge_);
    acknowledgement_ = AddLabel(*layout, u"acknowledgement"_s, 20, true);
    acknowledgement_->hide();
    printing_ = AddLabel(*layout, u"printing"_s, 20, true);
    printing_->hide();
    steps_ = AddLabel(*layout, u"steps"_s, 14, false);
    steps_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Takes up the spare height, which keeps the technical details at the bottom of the panel.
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
    // Comes last because Paint also colours the details' labels, which must exist by then.
    Paint(PanelState::Running);
}

void BenchPanel::ShowEarlierCheck(const QString& text) {
    earlier_->setText(text);
    earlier_->setVisible(!text.isEmpty());
}

void BenchPanel::AddStep(const QString& line) {
    steps_->setText(steps_->text().isEmpty() ? line : steps_->text() + u'\n' + line);
}

void BenchPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    FitWideTexts();
}

void BenchPanel::FitWideTexts() {
    const QMargins margins = layout()->contentsMargins();
    // contentsRect leaves out the frame, and the layout's margins come off as well, which gives
    // the width a label really gets.
    const int width = contentsRect().width() - margins.left() - margins.right();
    FitToWidth(*verdict_, verdict_->text(), VerdictPixelSize, 24, width);
    // The button's frame and padding take some of its width.
    FitToWidth(*acknowledge_, acknowledge_->text(), ButtonPixelSize, 10, width - 24);
}

void BenchPanel::ShowVerdict(PanelState state, const QString& word, const QString& reason) {
    verdict_->setText(word);
    // The new word may be longer or shorter than the last one, so its size is worked out again
    // without waiting for a resize.
    FitWideTexts();
    // A removed box keeps saying so under the verdict.
    reason_->setText(removed_ ? RemovedText() : reason);
    reason_->setVisible(!reason_->text().isEmpty());
    Paint(state);
}

// Only a box pulled out while its state is still Running counts as removed during the test. After
// a verdict, the reason shown stays and the panel just turns grey with its mark.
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

void BenchPanel::ShowBenchVerification() {
    benchVerification_->show();
}

void BenchPanel::ShowLabel(const QString& label) {
    label_->setText(u"Étiquette : "_s + label);
    label_->show();
}

// Rebuilt from the start time on each call, so attempts replace one another: "08:12" becomes
// "08:12 — essai 2", and 0 brings back "08:12".
void BenchPanel::ShowAttempt(int attempt) {
    time_->setText(attempt > 0 ? started_ + u" — essai %1"_s.arg(attempt) : started_);
}

void BenchPanel::ShowQuarantine(const QString& text) {
    quarantine_ = true;
    quarantineMark_->setText(text);
    quarantineMark_->show();
    // Repaints with the state unchanged; quarantine replaces the verdict's colour but not its
    // word.
    Paint(state_);
}

void BenchPanel::AskAcknowledgement() {
    awaitingAcknowledgement_ = true;
    acknowledge_->show();
    FitWideTexts();
}

void BenchPanel::ShowAcknowledged(const QString& time) {
    awaitingAcknowledgement_ = false;
    acknowledge_->hide();
    // Shares its label with the failure text, so a confirmation that succeeds at last overwrites
    // the earlier error.
    acknowledgement_->setText(u"Mise au rebut confirmée à "_s + time);
    acknowledgement_->show();
}

// The button stays visible and the panel still awaits confirmation, so the operator can try again.
void BenchPanel::ShowAcknowledgementFailed(const QString& text) {
    acknowledgement_->setText(text);
    acknowledgement_->show();
}

void BenchPanel::ShowPrinting(const QString& text) {
    printing_->setText(text);
    printing_->setVisible(!text.isEmpty());
}

// Unplugged wins over quarantine, and quarantine over the state's own colour. The state is stored
// even when its colour is not used, because ShowUnplugged relies on it to tell whether the check
// was still running.
void BenchPanel::Paint(PanelState state) {
    state_ = state;
    const Colours colours = unplugged_    ? UnpluggedColours()
                            : quarantine_ ? QuarantineColours()
                                          : ColoursOf(state);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.ground);
    palette.setColor(QPalette::WindowText, colours.ink);
    setPalette(palette);
    // Sets only the text colour, so the two details labels still take their other colours from the
    // panel. They need their own palette because the panel's ink would otherwise reach them
    // undimmed.
    QPalette muted;
    muted.setColor(QPalette::WindowText, MutedInk(colours));
    detailsTitle_->setPalette(muted);
    details_->setPalette(muted);
}

} // namespace benchmode
