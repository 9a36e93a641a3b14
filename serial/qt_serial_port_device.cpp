#include "qt_serial_port_device.h"

#include "port_system_calls.h"
#include "serial/receive_rest.h"

#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

namespace serial {

namespace {

class SystemSerialDevice final : public SerialDevice {
public:
    explicit SystemSerialDevice(ReceivePacing pacing)
        : pacing_(pacing) {
        connect(&port_, &QSerialPort::readyRead, this, &SerialDevice::Received);
        connect(&port_, &QSerialPort::errorOccurred, this, &SystemSerialDevice::OnPortError);
        connect(&port_, &QSerialPort::bytesWritten, this, &SystemSerialDevice::OnBytesWritten);
        writeDeadline_.setSingleShot(true);
        connect(&writeDeadline_, &QTimer::timeout, this, &SystemSerialDevice::FailPendingWrites);
        receiveRest_.setSingleShot(true);
        connect(&receiveRest_, &QTimer::timeout, this, [this] { WatchReceived(true); });
    }

    bool Open(const QString& portName) override {
        pseudoTerminal_ = detail::IsPseudoTerminal(detail::SystemLocation(portName));
        port_.setPortName(portName);
        openFailureNote_.clear();
        if (port_.open(QIODevice::ReadWrite)) {
            return true;
        }
        if (port_.error() != QSerialPort::PermissionError) {
            return false;
        }
        // A lock file left by a process that has ended does not keep the
        // port closed.
        const detail::StaleLock lock = detail::RemoveStaleLock(detail::SystemLocation(portName));
        if (lock.path.isEmpty()) {
            return false;
        }
        if (lock.removed) {
            return port_.open(QIODevice::ReadWrite);
        }
        openFailureNote_ =
            u": fichier de verrou %1 laissé par le processus %2, qui n'existe plus, "
            "impossible à retirer : %3"_s.arg(lock.path, QString::number(lock.pid), lock.reason);
        return false;
    }

    QString OpenFailureNote() const override { return openFailureNote_; }

    bool SetBufferSizes(qint64 receiveBytes, qint64 /*sendBytes*/) override {
        // Sending goes straight to the driver; only reception is bounded here.
        port_.setReadBufferSize(receiveBytes);
        receiveBufferBytes_ = static_cast<std::size_t>(receiveBytes);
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
        port_.clearError();
        return speedAndFraming && format && modemLines && parity;
    }

    bool ApplyTimeouts(const LineTimeouts& timeouts) override {
        // Reads never wait: they take what readyRead announced.
        writeTimeoutMs_ = timeouts.writePerByteMs + timeouts.writeConstantMs;
        return timeouts.readReturnsAtOnce;
    }

    bool Purge() override { return port_.clear(QSerialPort::AllDirections) || pseudoTerminal_; }

    void Close() override {
        writeDeadline_.stop();
        receiveRest_.stop();
        lastRead_.reset();
        port_.close();
    }

    bool IsOpen() const override { return port_.isOpen(); }

    QByteArray ReadAll() override {
        QByteArray bytes = port_.readAll();
        RestAfterRead(static_cast<std::size_t>(bytes.size()));
        return bytes;
    }

    bool Write(char byte) override {
        if (port_.write(&byte, 1) != 1) {
            return false;
        }
        if (!writeDeadline_.isActive()) {
            writeDeadline_.start(writeTimeoutMs_);
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;

    void RestAfterRead(std::size_t bytes) {
        if (bytes == 0 || pacing_ == ReceivePacing::EachArrival) {
            return;
        }
        const Clock::time_point now = Clock::now();
        const auto sinceLastRead =
            lastRead_ ? std::chrono::duration_cast<std::chrono::microseconds>(now - *lastRead_)
                      : std::chrono::microseconds(LongestReceiveRest);
        lastRead_ = now;
        const std::chrono::microseconds rest =
            ReceiveRest(bytes, sinceLastRead, receiveBufferBytes_);
        if (rest <= std::chrono::microseconds::zero()) {
            return;
        }
        WatchReceived(false);
        receiveRest_.start(std::chrono::ceil<std::chrono::milliseconds>(rest));
    }

    // QSerialPort has no call to stop watching the port for a while: its read
    // notifier is its own child, which it enables again at each read. On
    // Windows it reads through overlapped I/O with no such notifier, and the
    // port is read at each arrival as before.
    void WatchReceived(bool watched) {
        for (QSocketNotifier* notifier :
             port_.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
            if (notifier->type() == QSocketNotifier::Read) {
                notifier->setEnabled(watched);
            }
        }
    }

    void OnPortError(QSerialPort::SerialPortError error) {
        if (!port_.isOpen()) {
            return;
        }
        if (error == QSerialPort::ResourceError ||
            (error == QSerialPort::ReadError && detail::HasHungUp(port_.handle()))) {
            Q_EMIT Lost();
        } else if (error == QSerialPort::ReadError) {
            port_.clearError();
            Q_EMIT ReadFailed();
        } else if (error == QSerialPort::WriteError) {
            port_.clearError();
            FailPendingWrites();
        }
    }

    // Each byte taken gives the rest the whole timeout again.
    void OnBytesWritten() {
        if (port_.bytesToWrite() == 0) {
            writeDeadline_.stop();
        } else {
            writeDeadline_.start(writeTimeoutMs_);
        }
    }

    void FailPendingWrites() {
        writeDeadline_.stop();
        if (!port_.isOpen()) {
            return;
        }
        port_.clear(QSerialPort::Output);
        Q_EMIT WriteFailed();
    }

    QSerialPort port_;
    ReceivePacing pacing_;
    bool pseudoTerminal_ = false;
    int writeTimeoutMs_ = 1100;
    // Runs while written bytes wait to go out.
    QTimer writeDeadline_;
    // Runs while the port rests after a read.
    QTimer receiveRest_;
    std::optional<Clock::time_point> lastRead_;
    std::size_t receiveBufferBytes_ = 2048;
    QString openFailureNote_;
};

} // namespace

std::unique_ptr<SerialDevice> MakeSystemSerialDevice(ReceivePacing pacing) {
    return std::make_unique<SystemSerialDevice>(pacing);
}

} // namespace serial
