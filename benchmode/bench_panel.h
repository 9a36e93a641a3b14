#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace benchmode {

// How a box's check stands, as its panel shows it.
enum class PanelState {
    Running,
    Good,      // green
    Failed,    // red, with the failing step
    Cancelled, // stopped before its verdict
    NotRun,    // no box found, port busy: the check could not run
};

// One box on the bench, large enough to be read from two metres: its USB
// serial number and the time, whether it was already tested today, the
// steps as they finish, then the verdict on a green or red ground with the
// failing step in plain words.
class BenchPanel : public QFrame {
    Q_OBJECT
public:
    BenchPanel(const QString& serialNumber, const QString& started, QWidget* parent = nullptr);

    const QString& SerialNumber() const { return serialNumber_; }
    PanelState State() const { return state_; }

    // "déjà testée à 10:42 : CONFORME"; empty hides it.
    void ShowEarlierCheck(const QString& text);
    void AddStep(const QString& line);
    // word: the verdict in the operator's words; reason: the failing step,
    // empty for a good box.
    void ShowVerdict(PanelState state, const QString& word, const QString& reason);
    // The box was taken away during its check; the verdict that follows
    // keeps saying so.
    void ShowRemoved();

private:
    void Paint(PanelState state);

    QString serialNumber_;
    PanelState state_ = PanelState::Running;
    bool removed_ = false;
    QLabel* verdict_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* earlier_ = nullptr;
    QLabel* steps_ = nullptr;
};

} // namespace benchmode
