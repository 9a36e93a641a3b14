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
class QTableWidget;

namespace benchmode {

// What bench mode shows in place of the reading controls: the day's
// counters, one panel per box being or just checked, side by side, and the
// recent checks from the record, newest first.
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

Q_SIGNALS:
    void SoundToggled(bool on);

private:
    station::DayCounters counters_;
    QLabel* tested_ = nullptr;
    QLabel* good_ = nullptr;
    QLabel* failed_ = nullptr;
    QLabel* cancelled_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QWidget* panels_ = nullptr;
    QHBoxLayout* panelRow_ = nullptr;
    QLabel* idle_ = nullptr;
    QTableWidget* history_ = nullptr;
    QLabel* recordNote_ = nullptr;
};

} // namespace benchmode
