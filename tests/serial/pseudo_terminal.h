#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <memory>

// A fresh pseudo-terminal pair standing in for the box's serial port: the
// program opens the slave by name; the test plays the box on the master.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return master_ >= 0 && slave_ >= 0; }
    // Full device path, e.g. "/dev/pts/3".
    QString SlaveName() const { return slaveName_; }
    // A descriptor of the slave kept by the test, for reading its settings.
    int SlaveFd() const { return slave_; }

    // Queues bytes to send from the master; they go out from the event loop
    // as the reader of the slave takes them.
    void Send(const QByteArray& bytes);
    bool AllSent() const { return queued_.isEmpty(); }
    // Bytes sent that have reached the slave and wait there to be read.
    int Unread() const;
    // What the slave side sent so far, without waiting.
    QByteArray ReadAvailable();
    // Ends the box's side, as an unplugged box would.
    void CloseMaster();

private:
    void WriteSome();

    int master_ = -1;
    int slave_ = -1;
    QString slaveName_;
    QByteArray queued_;
    std::unique_ptr<QSocketNotifier> writable_;
};
