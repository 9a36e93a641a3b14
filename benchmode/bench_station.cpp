#include "benchmode/bench_station.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace benchmode {

namespace {

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QLabel* Counter(QHBoxLayout& row, const QString& name, const QColor& ink) {
    auto* label = new QLabel;
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(32);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    row.addWidget(label);
    return label;
}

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

    auto* counters = new QHBoxLayout;
    counters->setSpacing(40);
    tested_ = Counter(*counters, u"testedCount"_s, Qt::black);
    good_ = Counter(*counters, u"goodCount"_s, QColor(0x1b, 0x7f, 0x3b));
    failed_ = Counter(*counters, u"failedCount"_s, QColor(0xc6, 0x28, 0x28));
    cancelled_ = Counter(*counters, u"cancelledCount"_s, QColor(0xb0, 0x60, 0x00));
    counters->addStretch();
    sound_ = new QCheckBox(u"Son en fin de test"_s);
    sound_->setObjectName(u"sound"_s);
    sound_->setChecked(true);
    connect(sound_, &QCheckBox::toggled, this, &BenchStation::SoundToggled);
    counters->addWidget(sound_);
    layout->addLayout(counters);

    panels_ = new QWidget;
    panels_->setObjectName(u"panels"_s);
    panelRow_ = new QHBoxLayout(panels_);
    panelRow_->setContentsMargins(0, 0, 0, 0);
    idle_ = new QLabel(u"Branchez une interface : son test démarre tout seul."_s);
    idle_->setObjectName(u"idle"_s);
    idle_->setAlignment(Qt::AlignCenter);
    QFont idleFont = idle_->font();
    idleFont.setPixelSize(30);
    idle_->setFont(idleFont);
    panelRow_->addWidget(idle_);
    layout->addWidget(panels_, 3);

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
    ShowRecord({}, {}, {}, {});
}

BenchPanel* BenchStation::AddPanel(const QString& serialNumber, const QString& started) {
    auto* panel = new BenchPanel(serialNumber, started);
    idle_->hide();
    panelRow_->addWidget(panel, 1);
    return panel;
}

void BenchStation::RemovePanel(BenchPanel* panel) {
    panelRow_->removeWidget(panel);
    delete panel;
    idle_->setVisible(Panels().empty());
}

std::vector<BenchPanel*> BenchStation::Panels() const {
    std::vector<BenchPanel*> panels;
    for (int i = 0; i < panelRow_->count(); ++i) {
        if (auto* panel = qobject_cast<BenchPanel*>(panelRow_->itemAt(i)->widget()))
            panels.push_back(panel);
    }
    return panels;
}

void BenchStation::ShowRecord(const std::vector<records::CheckRecord>& todays,
                              const std::vector<records::CheckRecord>& recent,
                              const std::string& today, const QString& readError) {
    counters_ = station::CountDay(todays, today);
    tested_->setText(u"Testées : %1"_s.arg(counters_.tested));
    good_->setText(u"Conformes : %1"_s.arg(counters_.good));
    failed_->setText(u"Non conformes : %1"_s.arg(counters_.failed));
    cancelled_->setText(u"Annulés : %1"_s.arg(counters_.cancelled));
    cancelled_->setVisible(counters_.cancelled > 0);

    history_->setRowCount(static_cast<int>(recent.size()));
    for (int row = 0; row < static_cast<int>(recent.size()); ++row) {
        const records::CheckRecord& check = recent[static_cast<std::size_t>(row)];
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

void BenchStation::SetSoundOn(bool on) {
    sound_->setChecked(on);
}

} // namespace benchmode
