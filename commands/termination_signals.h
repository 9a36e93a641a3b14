#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace commands {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal delivered in the event
// loop of the thread that made it, so that a stop asked by the operator, a
// logout or a supervisor ends the program as its own "Quitter" does: the
// serial line closed (its lock file gone) and the meter lines released.
// One instance per process. On POSIX the handlers only write the signal's
// number into a pipe that a QSocketNotifier watches; elsewhere nothing is
// caught yet.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // restores the previous handlers

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

Q_SIGNALS:
    void Received(int signalNumber);

private:
    void Deliver();

    QSocketNotifier* notifier_ = nullptr;
};

// Exit status after a signal: 128 + the signal's number (130 for SIGINT, 143
// for SIGTERM, 129 for SIGHUP).
constexpr int ExitStatusAfterSignal(int signalNumber) {
    return 128 + signalNumber;
}

// The reason recorded for a check that a signal stopped: "arrêté par SIGTERM".
QString StoppedBySignalReason(int signalNumber);

} // namespace commands
