#pragma once

#include "benchmode/bench_panel.h"
#include "records/check_record.h"
#include "station/day_summary.h"

#include <QWidget>
#include <cstddef>
#include <string>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace benchmode {

// What bench mode shows in place of the reading controls: who works and the
// line where a name, a badge or a box's label is typed or scanned, the
// day's counters, one panel per box being or just checked, side by side,
// and the recent checks from the record, newest first.
class BenchStation : public QWidget {
    Q_OBJECT
public:
    // Rows of the table of recent checks.
    static constexpr std::size_t RecentChecks = 50;

    explicit BenchStation(QWidget* parent = nullptr);

    // A new panel, placed after the others.
    BenchPanel* AddPanel(const QString& serialNumber, const QString& started);
    void RemovePanel(BenchPanel* panel);
    std::vector<BenchPanel*> Panels() const;

    // The counters of today's checks (date "yyyy-MM-dd") and the recent
    // checks, newest first; a record that cannot be read is said below the
    // table.
    void ShowRecord(const std::vector<records::CheckRecord>& todays,
                    const std::vector<records::CheckRecord>& recent, const std::string& today,
                    const QString& readError);
    station::DayCounters Counters() const { return counters_; }

    // The sound at the end of each check, as the operator set it.
    bool SoundOn() const;
    void SetSoundOn(bool on);

    // Who works: the name in the top line and the entry taking labels; none
    // asks for a name or a badge.
    void ShowOperator(const QString& name);
    // What the bench waits for or just read, in a line above the panels;
    // empty hides it. warning shows it in red.
    void ShowNotice(const QString& text, bool warning = false);
    // "Réimprimer" for the last label, shown when labels are printed.
    void ShowReprint(bool shown);
    // Gives the entry the keyboard, where a scanner types.
    void FocusEntry();

Q_SIGNALS:
    void SoundToggled(bool on);
    // A line typed or scanned, then Enter: a name before sign-in, a label
    // after.
    void Entered(const QString& text);
    void ChangeOperatorAsked();
    void ReprintAsked();

private:
    station::DayCounters counters_;
    QLabel* tested_ = nullptr;
    QLabel* good_ = nullptr;
    QLabel* failed_ = nullptr;
    QLabel* cancelled_ = nullptr;
    QLabel* firstPassYield_ = nullptr;
    QLabel* operator_ = nullptr;
    QLabel* entryCaption_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QPushButton* changeOperator_ = nullptr;
    QPushButton* reprint_ = nullptr;
    QLabel* notice_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QWidget* panels_ = nullptr;
    QHBoxLayout* panelRow_ = nullptr;
    QLabel* idle_ = nullptr;
    QTableWidget* history_ = nullptr;
    QLabel* recordNote_ = nullptr;
};

} // namespace benchmode
