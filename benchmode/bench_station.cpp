/*
 * Builds the bench-mode screen and keeps it up to date: the constructor lays out, from top to
 * bottom, the operator's line, the notice, the day's counters, the row of box panels and the table
 * of recent checks. After that the Show methods rewrite their widgets from what they are given,
 * while typed lines and clicks leave as signals without being interpreted here. The panel row is
 * itself the list of panels: AddPanel and RemovePanel edit it, Panels reads it back, and the idle
 * hint shows when it holds none.
 */
#include "benchmode/bench_station.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace benchmode {

namespace {

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The label is made without a parent and gets one when its row joins the widget's layout, so a row
// must end up there or nothing owns its labels.
QLabel* Counter(QHBoxLayout& row, const QString& name, const QColor& ink, int pixelSize = 32) {
    auto* label = new QLabel;
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    row.addWidget(label);
    return label;
}

// Verdicts are compared as whole text with the station's two constants; one that equals neither
// takes the orange ink.
QColor VerdictInk(const std::string& verdict) {
    if (verdict == station::Conforme)
        return QColor(0x1b, 0x7f, 0x3b);
    if (verdict == station::NonConforme)
        return QColor(0xc6, 0x28, 0x28);
    return QColor(0xb0, 0x60, 0x00);
}

} // namespace

BenchStation::BenchStation(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"benchStation"_s);
    auto* layout = new QVBoxLayout(this);

    auto* shift = new QHBoxLayout;
    operator_ = new QLabel;
    operator_->setObjectName(u"operatorName"_s);
    operator_->setTextFormat(Qt::PlainText);
    QFont operatorFont = operator_->font();
    operatorFont.setPixelSize(24);
    operatorFont.setBold(true);
    operator_->setFont(operatorFont);
    shift->addWidget(operator_);
    entryCaption_ = new QLabel;
    entryCaption_->setObjectName(u"entryCaption"_s);
    QFont entryFont = entryCaption_->font();
    entryFont.setPixelSize(20);
    entryCaption_->setFont(entryFont);
    shift->addWidget(entryCaption_);
    entry_ = new QLineEdit;
    entry_->setObjectName(u"entry"_s);
    entry_->setFont(entryFont);
    entry_->setMinimumWidth(260);
    // A scanner types a few dozen characters; more is no name or label.
    entry_->setMaxLength(200);
    // The line is copied and cleared before the signal, so that whatever a receiver does, the next
    // scan starts on an empty line. Enter on an empty line still emits Entered, with an empty
    // text.
    connect(entry_, &QLineEdit::returnPressed, this, [this] {
        const QString text = entry_->text();
        entry_->clear();
        Q_EMIT Entered(text);
    });
    shift->addWidget(entry_, 1);
    changeOperator_ = new QPushButton(u"Changer d'opérateur"_s);
    changeOperator_->setObjectName(u"changeOperator"_s);
    // Without focus, a click leaves the keyboard to the entry, and the Enter that ends a scan
    // cannot press the button. The reprint button and the sound box do the same.
    changeOperator_->setFocusPolicy(Qt::NoFocus);
    connect(changeOperator_, &QPushButton::clicked, this, &BenchStation::ChangeOperatorAsked);
    shift->addWidget(changeOperator_);
    reprint_ = new QPushButton(u"Réimprimer"_s);
    reprint_->setObjectName(u"reprint"_s);
    reprint_->setFocusPolicy(Qt::NoFocus);
    reprint_->hide();
    connect(reprint_, &QPushButton::clicked, this, &BenchStation::ReprintAsked);
    shift->addWidget(reprint_);
    // On the top line, so that the counters have the whole width.
    sound_ = new QCheckBox(u"Son en fin de test"_s);
    sound_->setObjectName(u"sound"_s);
    // Set before the connection, so that the default sends no SoundToggled.
    sound_->setChecked(true);
    sound_->setFocusPolicy(Qt::NoFocus);
    connect(sound_, &QCheckBox::toggled, this, &BenchStation::SoundToggled);
    shift->addWidget(sound_);
    layout->addLayout(shift);
    notice_ = new QLabel;
    notice_->setObjectName(u"notice"_s);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    QFont noticeFont = notice_->font();
    noticeFont.setPixelSize(22);
    noticeFont.setBold(true);
    notice_->setFont(noticeFont);
    notice_->hide();
    layout->addWidget(notice_);

    auto* counters = new QHBoxLayout;
    counters->setSpacing(28);
    tested_ = Counter(*counters, u"testedCount"_s, Qt::black);
    good_ = Counter(*counters, u"goodCount"_s, QColor(0x1b, 0x7f, 0x3b));
    failed_ = Counter(*counters, u"failedCount"_s, QColor(0xc6, 0x28, 0x28));
    cancelled_ = Counter(*counters, u"cancelledCount"_s, QColor(0xb0, 0x60, 0x00));
    // A ratio beside the counts, smaller so that the row holds on a
    // 1280-pixel screen.
    firstPassYield_ = Counter(*counters, u"firstPassYield"_s, QColor(0x1f, 0x3a, 0x93), 24);
    counters->addStretch();
    layout->addLayout(counters);

    panels_ = new QWidget;
    panels_->setObjectName(u"panels"_s);
    panelRow_ = new QHBoxLayout(panels_);
    panelRow_->setContentsMargins(0, 0, 0, 0);
    // Stays in the panel row for good, hidden while there are panels, so not every item of that
    // row is a panel.
    idle_ = new QLabel(u"Branchez une interface : son test démarre tout seul."_s);
    idle_->setObjectName(u"idle"_s);
    idle_->setAlignment(Qt::AlignCenter);
    QFont idleFont = idle_->font();
    idleFont.setPixelSize(30);
    idle_->setFont(idleFont);
    panelRow_->addWidget(idle_);
    layout->addWidget(panels_, 3);

    // Five columns: the headers below, and the cells and loop in ShowRecord, must change together
    // with this number.
    history_ = new QTableWidget(0, 5);
    history_->setObjectName(u"history"_s);
    history_->setHorizontalHeaderLabels(
        {u"Heure"_s, u"N° de série"_s, u"Modèle"_s, u"Verdict"_s, u"Raison"_s});
    history_->horizontalHeader()->setStretchLastSection(true);
    history_->verticalHeader()->hide();
    history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    history_->setSelectionMode(QAbstractItemView::NoSelection);
    history_->setFocusPolicy(Qt::NoFocus);
    QFont tableFont = history_->font();
    tableFont.setPixelSize(16);
    history_->setFont(tableFont);
    layout->addWidget(history_, 2);
    recordNote_ = new QLabel;
    recordNote_->setObjectName(u"recordNote"_s);
    recordNote_->hide();
    layout->addWidget(recordNote_);
    // Last, since both write to widgets made above. They set the starting state: no checks, no
    // note, nobody signed in.
    ShowRecord({}, {}, {}, {});
    ShowOperator({});
}

// An empty name means that nobody is signed in. The entry gets the focus in either case, so that
// the next scan lands there.
void BenchStation::ShowOperator(const QString& name) {
    const bool signedIn = !name.isEmpty();
    operator_->setText(signedIn ? u"Opérateur : "_s + name : u"Aucun opérateur"_s);
    entryCaption_->setText(signedIn ? u"Étiquette :"_s : u"Votre nom ou badge :"_s);
    changeOperator_->setVisible(signedIn);
    FocusEntry();
}

// The colour is set each time, so that the red of an earlier warning does not stay on a plain
// notice.
void BenchStation::ShowNotice(const QString& text, bool warning) {
    notice_->setText(text);
    QPalette palette = notice_->palette();
    palette.setColor(QPalette::WindowText,
                     warning ? QColor(0xc6, 0x28, 0x28) : QColor(0x1f, 0x3a, 0x93));
    notice_->setPalette(palette);
    notice_->setVisible(!text.isEmpty());
}

void BenchStation::ShowReprint(bool shown) {
    reprint_->setVisible(shown);
}

void BenchStation::FocusEntry() {
    entry_->setFocus(Qt::OtherFocusReason);
}

// Joining the row gives the panel its parent, which then owns it; the caller may use the pointer
// until RemovePanel. Equal stretches share the width among the panels.
BenchPanel* BenchStation::AddPanel(const QString& serialNumber, const QString& started) {
    auto* panel = new BenchPanel(serialNumber, started);
    idle_->hide();
    panelRow_->addWidget(panel, 1);
    return panel;
}

// Taken out of the row first, since Panels(), asked at the end, must no longer find it. The hidden
// widget lives on until the event loop deletes it.
void BenchStation::RemovePanel(BenchPanel* panel) {
    panelRow_->removeWidget(panel);
    // Later, not now: the panel may be the sender of what removes it.
    panel->hide();
    panel->deleteLater();
    idle_->setVisible(Panels().empty());
}

// The cast leaves out the idle label. The result follows the row from left to right, in the order
// the panels were added.
std::vector<BenchPanel*> BenchStation::Panels() const {
    std::vector<BenchPanel*> panels;
    for (int i = 0; i < panelRow_->count(); ++i) {
        if (auto* panel = qobject_cast<BenchPanel*>(panelRow_->itemAt(i)->widget()))
            panels.push_back(panel);
    }
    return panels;
}

// Replaces the counters and the whole table. Dates are compared as text, so today must be written
// exactly as in the records' date field.
void BenchStation::ShowRecord(const std::vector<records::CheckRecord>& todays,
                              const std::vector<records::CheckRecord>& recent,
                              const std::string& today, const QString& readError) {
    counters_ = station::CountDay(todays, today);
    tested_->setText(u"Testées : %1"_s.arg(counters_.tested));
    good_->setText(u"Conformes : %1"_s.arg(counters_.good));
    failed_->setText(u"Non conformes : %1"_s.arg(counters_.failed));
    cancelled_->setText(u"Annulés : %1"_s.arg(counters_.cancelled));
    cancelled_->setVisible(counters_.cancelled > 0);
    firstPassYield_->setText(Text(station::FirstPassYieldText(counters_)));

    history_->setRowCount(static_cast<int>(recent.size()));
    for (int row = 0; row < static_cast<int>(recent.size()); ++row) {
        const records::CheckRecord& check = recent[static_cast<std::size_t>(row)];
        // A check made today at 10:42:05 shows only that time; one of another day has its date in
        // front.
        const QString when =
            check.date == today ? Text(check.time) : Text(check.date) + u' ' + Text(check.time);
        const QString cells[] = {when, Text(check.serialNumber), Text(check.model),
                                 Text(check.verdict), Text(check.reason)};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 3)
                item->setForeground(VerdictInk(check.verdict));
            history_->setItem(row, column, item);
        }
    }
    history_->resizeColumnsToContents();

    recordNote_->setText(readError);
    recordNote_->setVisible(!readError.isEmpty());
}

bool BenchStation::SoundOn() const {
    return sound_->isChecked();
}

// Setting a new state emits SoundToggled just as a click does; setting the current one emits
// nothing.
void BenchStation::SetSoundOn(bool on) {
    sound_->setChecked(on);
}

} // namespace benchmode
