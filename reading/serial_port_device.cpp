/*
 * Drives a serial port of the system through QSerialPort behind the SerialDevice interface. Open
 * notes whether the port is a pseudo-terminal, and ApplySettings and Purge then forgive what such
 * a terminal refuses. Incoming bytes are announced by Received and fetched with ReadAll, while
 * port errors are sorted into Lost and ReadFailed. The class is local to this file, so callers get
 * one from the factory function.
 */
#include "serial_device.h"
#include "serial_line_device.h"

namespace reading {

namespace {

class SystemSerialDevice final : public SerialDevice {
public:
    SystemSerialDevice() {
        connect(&port_, &QSerialPort::readyRead, this, &SerialDevice::Received);
        connect(&port_, &QSerialPort::errorOccurred, this, &SystemSerialDevice::OnPortError);
    }

    bool Open(const QString& portName) override {
        pseudoTerminal_ = detail::IsPseudoTerminal(detail::SystemLocation(portName));
        port_.setPortName(portName);
        return port_.open(QIODevice::ReadWrite);
    }

    bool SetBufferSizes(qint64 receiveBytes, qint64 /*sendBytes*/) override {
        // Sending goes straight to the driver; only reception is bounded here.
        port_.setReadBufferSize(receiveBytes);
        return true;
    }

    bool ApplySettings(const LineSettings& settings) override {
        const bool speedAndFraming = port_.setBaudRate(settings.baudRate) &&
                                     port_.setStopBits(settings.stopBits) &&
                                     port_.setFlowControl(settings.flowControl);
        // A pseudo-terminal has no character format and no modem lines:
        // refusing them is no fault there.
        bool format = port_.setDataBits(settings.dataBits) && port_.setParity(settings.parity);
        bool modemLines = port_.setDataTerminalReady(settings.dataTerminalReady) &&
                          port_.setRequestToSend(settings.requestToSend);
        bool parity = settings.parityChecked || detail::KeepParityUnchecked(port_.handle());
        if (pseudoTerminal_) {
            format = modemLines = parity = true;
        }
        // Drops the error a refused setting may have left on the port; the result is already held
        // in the four flags.
        port_.clearError();
        return speedAndFraming && format && modemLines && parity;
    }

    bool ApplyTimeouts(const LineTimeouts& timeouts) override {
        // Reads never wait: they take what readyRead announced.
        writeTimeoutMs_ = timeouts.writePerByteMs + timeouts.writeConstantMs;
        return timeouts.readReturnsAtOnce;
    }

    bool Purge() override { return port_.clear(QSerialPort::AllDirections) || pseudoTerminal_; }

    void Close() override { port_.close(); }

    bool IsOpen() const override { return port_.isOpen(); }

    QByteArray ReadAll() override { return port_.readAll(); }

    bool Write(char byte) override {
        // One byte at a time, so one per-byte share plus the constant is the whole allowance.
        return port_.write(&byte, 1) == 1 && port_.waitForBytesWritten(writeTimeoutMs_);
    }

private:
    void OnPortError(QSerialPort::SerialPortError error) {
        // A failed opening is told by the return value of Open, not by a signal.
        if (!port_.isOpen()) {
            return;
        }
        // A read error counts as a lost line only if the line has hung up; otherwise it is cleared
        // and reading can go on.
        if (error == QSerialPort::ResourceError ||
            (error == QSerialPort::ReadError && detail::HasHungUp(port_.handle()))) {
            Q_EMIT Lost();
        } else if (error == QSerialPort::ReadError) {
            port_.clearError();
            Q_EMIT ReadFailed();
        }
    }

    QSerialPort port_;
    bool pseudoTerminal_ = false;
    int writeTimeoutMs_ = 1100;
};

} // namespace

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
    return std::make_unique<SystemSerialDevice>();
}

} // namespace reading
