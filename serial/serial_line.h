#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace serial {

class SerialDevice;

// A failure of the serial line; what() is the text for the operator, e.g.
// "COM Port Error: Unable to open com port on ttyUSB0".
class SerialLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The line to the box's serial port: 7 data bits, odd parity not checked,
// 1 stop bit, no flow control, DTR and RTS inactive. Each chunk of received
// bytes (at most MaxChunkSize bytes) is handed, whole and unchanged, to
// every link in the order in which the links were added, on the thread that
// owns the line, when the port signals received bytes (no polling). A read
// of more than MaxChunkSize bytes is handed out as several chunks, in order.
//
// The port is opened exclusively: QSerialPort's lock file, and TIOCEXCL
// where the system has it. A lock file left by a process that has ended does
// not keep the port closed; when it cannot be removed, the opening error
// names it.
class SerialLine : public QObject {
    Q_OBJECT
public:
    using Link = std::function<void(std::string_view chunk)>;

    static constexpr qint64 ReceiveBufferSize = 2048;
    // What the terminal view shows of one chunk: what gathered while the
    // window was busy is handed out in pieces of at most this size, one after
    // the other, instead of one chunk that the view would drop whole.
    static constexpr std::size_t MaxChunkSize = 1024;

    // On the system's serial port.
    explicit SerialLine(QObject* parent = nullptr);
    // On the device given; must not be null.
    explicit SerialLine(std::unique_ptr<SerialDevice> device, QObject* parent = nullptr);
    ~SerialLine() override;

    // "COM1" until set. A name without '/' is a device under /dev on POSIX
    // systems ("ttyUSB0", "pts/3"); a full path is used as it is.
    QString Port() const;
    void SetPort(const QString& name);
    // Recorded while closed; takes effect at the next opening.
    qint32 BaudRate() const;
    void SetBaudRate(qint32 bitsPerSecond);

    bool Connected() const;
    // Opens or closes the line; setting the value it has does nothing.
    // Throws SerialLineError.
    void SetConnected(bool connected);

    // A link that throws does not keep the chunk from the links after it; the
    // failure is reported through DeliveryFailed.
    void AddLink(Link link);

    // Sends one byte typed by the operator. It goes out from the event loop:
    // nothing waits here, so no delivery can run inside the caller. Throws
    // SerialLineError ("WriteFile function failed") when the byte cannot be
    // queued; a byte that the port refuses, or does not take within
    // WriteTimeoutMs, is reported through WriteFailed.
    void WriteByte(char byte);

    // Time allowed for one typed byte to go out: 100 ms per byte plus 1000 ms.
    static constexpr int WriteTimeoutMs = 100 + 1000;

Q_SIGNALS:
    // The line was lost while open (device unplugged, other end closed); it
    // has been closed. Emitted once per loss, with the text for the operator.
    void LineLost(const QString& text);
    // A chunk could not be read, or a link failed on it, without the line
    // being lost. Emitted once per episode: the next chunk delivered without
    // failure ends it. Reading goes on.
    void DeliveryFailed(const QString& text);
    // Typed bytes could not be sent; those still waiting are dropped. The
    // line stays open.
    void WriteFailed(const QString& text);

private:
    void Open();
    void Close();
    void Deliver();
    void OnDeviceLost();
    void ReleaseLostLine();
    void ReportDeliveryFailure(const QString& text);

    class Private;
    std::unique_ptr<Private> d_;
};

} // namespace serial
