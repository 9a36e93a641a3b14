#pragma once

#include "serial/device_seam.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// A serial device that records what the line asks of it, step by step, and
// fails the step it is told to fail. Received bytes are handed in by the test.
class FakeSerialDevice final : public serial::SerialDevice {
public:
    enum class Step { None, Open, BufferSizes, Settings, Timeouts, Purge, Write };

    void FailAt(Step step) { failing_ = step; }

    // Queues bytes as if the driver had received them and signals them.
    void Receive(const QByteArray& bytes) {
        pending_ += bytes;
        Q_EMIT Received();
    }

    // Gives up on the bytes written so far, as a port that does not take them.
    void FailPendingWrites() { Q_EMIT WriteFailed(); }

    QStringList steps;
    QString portName;
    qint64 receiveBufferSize = 0;
    qint64 sendBufferSize = 0;
    std::optional<serial::LineSettings> settings;
    std::optional<serial::LineTimeouts> timeouts;
    QByteArray written;

    bool Open(const QString& name) override {
        steps.append(QStringLiteral("open"));
        portName = name;
        open_ = failing_ != Step::Open;
        return open_;
    }
    bool SetBufferSizes(qint64 receiveBytes, qint64 sendBytes) override {
        steps.append(QStringLiteral("buffer sizes"));
        receiveBufferSize = receiveBytes;
        sendBufferSize = sendBytes;
        return failing_ != Step::BufferSizes;
    }
    bool ApplySettings(const serial::LineSettings& asked) override {
        steps.append(QStringLiteral("settings"));
        settings = asked;
        return failing_ != Step::Settings;
    }
    bool ApplyTimeouts(const serial::LineTimeouts& asked) override {
        steps.append(QStringLiteral("timeouts"));
        timeouts = asked;
        return failing_ != Step::Timeouts;
    }
    bool Purge() override {
        steps.append(QStringLiteral("purge"));
        if (failing_ == Step::Purge) {
            return false;
        }
        pending_.clear();
        return true;
    }
    void Close() override {
        steps.append(QStringLiteral("close"));
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    QByteArray ReadAll() override { return std::exchange(pending_, {}); }
    bool Write(char byte) override {
        if (failing_ == Step::Write) {
            return false;
        }
        written.append(byte);
        return true;
    }

private:
    Step failing_ = Step::None;
    bool open_ = false;
    QByteArray pending_;
};
