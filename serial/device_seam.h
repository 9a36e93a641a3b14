#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

namespace serial {

// What the line asks of the port when it opens.
struct LineSettings {
    qint32 baudRate = QSerialPort::Baud1200;
    QSerialPort::DataBits dataBits = QSerialPort::Data7;
    QSerialPort::Parity parity = QSerialPort::OddParity;
    // Received characters whose parity bit does not match are delivered
    // unchanged, never dropped, marked or replaced.
    bool parityChecked = false;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    bool dataTerminalReady = false;
    bool requestToSend = false;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

struct LineTimeouts {
    // Reads return at once with what has been received.
    bool readReturnsAtOnce = true;
    // Time allowed for sending: perByteMs for each byte plus constantMs.
    int writePerByteMs = 100;
    int writeConstantMs = 1000;

    friend bool operator==(const LineTimeouts&, const LineTimeouts&) = default;
};

// The serial port as the line drives it, one step of the opening per call so
// that a failure is known by the step it comes from. Each call returns false
// when its step failed; the line then closes the port itself.
class SerialDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the port by name for reading and writing, exclusively. A name
    // without '/' is a device under /dev on POSIX systems.
    virtual bool Open(const QString& portName) = 0;
    // What the operator should know beyond "the port did not open" after a
    // failed Open, such as a lock file that could not be removed; empty when
    // there is nothing more to say, else starting with ": ".
    virtual QString OpenFailureNote() const { return {}; }
    virtual bool SetBufferSizes(qint64 receiveBytes, qint64 sendBytes) = 0;
    virtual bool ApplySettings(const LineSettings& settings) = 0;
    virtual bool ApplyTimeouts(const LineTimeouts& timeouts) = 0;
    // Aborts pending transfers and drops what the driver holds, both ways.
    virtual bool Purge() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // What the driver holds now; never waits.
    virtual QByteArray ReadAll() = 0;
    // Queues one byte to send and returns at once: nothing waits here, so no
    // notification can run inside the caller. False when the byte cannot be
    // queued; a queued byte that the port refuses, or does not take within
    // the write timeout, is reported through WriteFailed.
    virtual bool Write(char byte) = 0;

Q_SIGNALS:
    void Received();
    // The device went away while open (unplugged, other end closed).
    void Lost();
    // Received bytes could not be read; the device is still there.
    void ReadFailed();
    // Queued bytes were refused or not taken within the write timeout; those
    // still waiting have been dropped. The device stays open.
    void WriteFailed();
};

} // namespace serial
