#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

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
// failing step in plain words. The adapter's own texts go to a small
// "Détails" section under the steps. Once its box is unplugged, the panel
// turns grey and says so, so that it is not read as the next box's.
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
    // The box was unplugged: "débranchée" under its serial number and every
    // colour greyed, the verdict still readable, in whatever state. During
    // its check, the panel also says that the box went then, and the
    // verdict that follows keeps saying so.
    void ShowUnplugged();
    bool Unplugged() const { return unplugged_; }
    // Keeps a technical text (the chip library's words) in the details,
    // below the steps: the steps and the verdict speak the operator's words.
    void AddDetail(const QString& technicalText);

    // "Vérification du banc" over the serial number: a reference box.
    void ShowBenchVerification();
    // The box's label as scanned, and its lot.
    void ShowLabel(const QString& label);
    // "Essai 2" beside the time; nothing for 0.
    void ShowAttempt(int attempt);
    // The box is to be put in quarantine: said in its own colour, over any
    // verdict.
    void ShowQuarantine(const QString& text);
    bool Quarantine() const { return quarantine_; }
    // The failed box must be confirmed put in the reject bin: a button until
    // Acknowledged() is answered with ShowAcknowledged.
    void AskAcknowledgement();
    bool AwaitingAcknowledgement() const { return awaitingAcknowledgement_; }
    // The confirmation is kept: "Mise au rebut confirmée à 10:42:05".
    void ShowAcknowledged(const QString& time);
    // Why the confirmation could not be kept; the button stays.
    void ShowAcknowledgementFailed(const QString& text);
    // What became of the box's label: printing, printed, or why not.
    void ShowPrinting(const QString& text);

Q_SIGNALS:
    // The operator confirmed that the box went to the reject bin.
    void Acknowledged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Paint(PanelState state);
    // The verdict and the button take the largest face that fits the
    // panel's width, so that three boxes side by side still read whole.
    void FitWideTexts();

    QString serialNumber_;
    QString started_;
    PanelState state_ = PanelState::Running;
    bool removed_ = false;
    bool unplugged_ = false;
    bool quarantine_ = false;
    bool awaitingAcknowledgement_ = false;
    QLabel* benchVerification_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* quarantineMark_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    QLabel* acknowledgement_ = nullptr;
    QLabel* printing_ = nullptr;
    QLabel* unpluggedMark_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* earlier_ = nullptr;
    QLabel* steps_ = nullptr;
    QLabel* detailsTitle_ = nullptr;
    QLabel* details_ = nullptr;
};

} // namespace benchmode
