/*
 * Runs a serial port on Qt's event loop, passing received bytes to a list of callbacks and typed
 * bytes to the port. Failures of opening, closing or queueing a byte are thrown to the caller;
 * later ones come from the port's signals or the write timer and are emitted as signals. The
 * methods share their state in Private: opening mutes port errors while Open deals with them,
 * lossPending allows one queued closing, and deliveryFailing limits reports to one per episode.
 * Name and speed must be set before the opening that is to use them.
 */
#include "serial_line.h"

#include "serial_line_device.h"

#include <QByteArray>
#include <QTimer>
#include <exception>
#include <string>

using namespace Qt::StringLiterals;

namespace reading {

namespace {

// Failure texts of the line's steps, as the operator knows them.
constexpr char OpenFailed[] = "Unable to open com port";
constexpr char SettingsFailed[] = "SetCommState function failed";
constexpr char PurgeFailed[] = "PurgeComm function failed";
constexpr char WriteFileFailed[] = "WriteFile function failed";
constexpr char ReadFailed[] = "ReadFile function failed";

// Separates a port that could not be opened from one that failed at a later step, such as its
// settings. Open chooses its message by this, and whether a pseudo-terminal gets a second try.
bool IsOpeningFailure(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return true;
    default:
        return false;
    }
}

} // namespace

class SerialLine::Private {
public:
    QSerialPort port;
    QString name = u"COM1"_s;
    qint32 baudRate = QSerialPort::Baud1200;
    std::vector<Link> links;
    bool virtualPort = false;
    bool opening = false;
    bool lossPending = false;
    bool deliveryFailing = false;
    // Runs while typed bytes wait to go out; restarted as each one goes.
    QTimer writeDeadline;
    // What the last opening found of a lock file it could not remove.
    QString lockNote;

    SerialLineError Error(const char* failure) const {
        return SerialLineError("COM Port Error: " + std::string(failure) + " on " +
                               name.toStdString() + lockNote.toStdString());
    }

    // Opens the port; a lock file left by a process that has ended is
    // removed and the opening tried again.
    bool OpenPort() {
        if (port.open(QIODevice::ReadWrite)) {
            return true;
        }
        // Only a permission error leads to the search for a stale lock; once that lock is removed
        // the port is tried just one more time.
        if (port.error() != QSerialPort::PermissionError) {
            return false;
        }
        const detail::StaleLock lock = detail::RemoveStaleLock(detail::SystemLocation(name));
        if (lock.path.isEmpty()) {
            return false;
        }
        if (lock.removed) {
            return port.open(QIODevice::ReadWrite);
        }
        // Kept for Error, which appends it to the text that Open throws.
        lockNote =
            u": fichier de verrou %1 laissé par le processus %2, qui n'existe plus, "
            "impossible à retirer : %3"_s.arg(lock.path, QString::number(lock.pid), lock.reason);
        return false;
    }

    void ApplySettings(QSerialPort::DataBits dataBits, QSerialPort::Parity parity) {
        port.setPortName(name);
        port.setBaudRate(baudRate);
        port.setDataBits(dataBits);
        port.setParity(parity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        port.setReadBufferSize(ReceiveBufferSize);
    }
};

SerialLine::SerialLine(QObject* parent)
    : QObject(parent)
    , d_(std::make_unique<Private>()) {
    connect(&d_->port, &QSerialPort::readyRead, this, &SerialLine::Deliver);
    connect(&d_->port, &QSerialPort::errorOccurred, this, &SerialLine::OnPortError);
    connect(&d_->port, &QSerialPort::bytesWritten, this, &SerialLine::OnBytesWritten);
    d_->writeDeadline.setSingleShot(true);
    d_->writeDeadline.setInterval(WriteTimeoutMs);
    connect(&d_->writeDeadline, &QTimer::timeout, this, &SerialLine::ReportWriteFailure);
}

// Defined here, where Private is a complete type, as unique_ptr needs in order to delete it.
SerialLine::~SerialLine() = default;

QString SerialLine::Port() const {
    return d_->name;
}

// Only stored, like the speed: ApplySettings hands both to the port during Open, so a change made
// while the line is open waits for the next opening.
void SerialLine::SetPort(const QString& name) {
    d_->name = name;
}

qint32 SerialLine::BaudRate() const {
    return d_->baudRate;
}

void SerialLine::SetBaudRate(qint32 bitsPerSecond) {
    d_->baudRate = bitsPerSecond;
}

bool SerialLine::Connected() const {
    return d_->port.isOpen();
}

// Asking for the present state does nothing: a second start neither reopens the port nor loses its
// buffered bytes.
void SerialLine::SetConnected(bool connected) {
    if (connected == Connected()) {
        return;
    }
    if (connected) {
        Open();
    } else {
        Close();
    }
}

void SerialLine::AddLink(Link link) {
    d_->links.push_back(std::move(link));
}

void SerialLine::Open() {
    QSerialPort& port = d_->port;
    d_->virtualPort = detail::IsPseudoTerminal(detail::SystemLocation(d_->name));
    d_->opening = true;
    d_->lockNote.clear();
    // Resets the flag on every way out, throws included; left set, it would make OnPortError
    // ignore all later errors.
    const struct OpeningDone {
        bool& opening;
        ~OpeningDone() { opening = false; }
    } openingDone{d_->opening};

    d_->ApplySettings(QSerialPort::Data7, QSerialPort::OddParity);
    bool opened = d_->OpenPort();
    if (!opened && d_->virtualPort && !IsOpeningFailure(port.error())) {
        // A pseudo-terminal may refuse the character format: it has none.
        d_->ApplySettings(QSerialPort::Data8, QSerialPort::NoParity);
        opened = d_->OpenPort();
    }
    if (!opened) {
        throw d_->Error(IsOpeningFailure(port.error()) ? OpenFailed : SettingsFailed);
    }

    // The box takes DTR or RTS as a request of its own: both stay inactive.
    const bool modemLinesCleared = port.setDataTerminalReady(false) && port.setRequestToSend(false);
    const bool parityUnchecked = detail::KeepParityUnchecked(port.handle());
    // On a real port both steps must succeed, else the port is closed again before the throw, so
    // that Connected stays false. A pseudo-terminal may fail either.
    if (!d_->virtualPort && !(modemLinesCleared && parityUnchecked)) {
        port.close();
        throw d_->Error(SettingsFailed);
    }
    // Drops errors left by the opening, such as steps a pseudo-terminal refused. Clearing
    // lossPending also disarms a release still queued from an earlier loss, which would otherwise
    // close the new connection.
    port.clearError();
    d_->lossPending = false;
    d_->deliveryFailing = false;
}

void SerialLine::Close() {
    QSerialPort& port = d_->port;
    // Throwing before the close leaves a real port open when its buffers cannot be emptied. Bytes
    // still waiting to go out are dropped, not sent.
    if (!port.clear(QSerialPort::AllDirections) && !d_->virtualPort) {
        throw d_->Error(PurgeFailed);
    }
    d_->writeDeadline.stop();
    port.close();
}

void SerialLine::WriteByte(char byte) {
    QSerialPort& port = d_->port;
    if (!port.isOpen()) {
        return;
    }
    if (port.write(&byte, 1) != 1) {
        throw d_->Error(WriteFileFailed);
    }
    // Started only when idle: typing on must not push back the deadline of a byte that is already
    // stuck.
    if (!d_->writeDeadline.isActive()) {
        d_->writeDeadline.start();
    }
}

void SerialLine::OnBytesWritten() {
    if (d_->port.bytesToWrite() == 0) {
        d_->writeDeadline.stop();
    } else {
        d_->writeDeadline.start();
    }
}

void SerialLine::ReportWriteFailure() {
    QSerialPort& port = d_->port;
    d_->writeDeadline.stop();
    if (!port.isOpen()) {
        return;
    }
    // Drops the stuck bytes, so that they cannot go out late, after their failure was reported.
    port.clear(QSerialPort::Output);
    Q_EMIT WriteFailed(QString::fromStdString(d_->Error(WriteFileFailed).what()));
}

void SerialLine::Deliver() {
    // The view given to the links points into chunk, so it is valid only during the call.
    const QByteArray chunk = d_->port.readAll();
    if (chunk.isEmpty()) {
        return;
    }
    const std::string_view bytes(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    bool failed = false;
    for (const Link& link : d_->links) {
        try {
            link(bytes);
        } catch (const std::exception& error) {
            failed = true;
            ReportDeliveryFailure(QString::fromUtf8(error.what()));
        }
    }
    // Only a chunk that every link took ends the episode: a link that throws on three chunks in a
    // row causes one DeliveryFailed, not three.
    if (!failed) {
        d_->deliveryFailing = false;
    }
}

void SerialLine::ReportDeliveryFailure(const QString& text) {
    if (d_->deliveryFailing) {
        return;
    }
    d_->deliveryFailing = true;
    Q_EMIT DeliveryFailed(text);
}

void SerialLine::OnPortError(QSerialPort::SerialPortError error) {
    QSerialPort& port = d_->port;
    // Errors during an opening are left to Open, which throws them.
    if (d_->opening || !port.isOpen()) {
        return;
    }
    // A read error counts as a loss only when the device has hung up too; otherwise it is reported
    // below and the line stays open.
    const bool lost = error == QSerialPort::ResourceError ||
                      (error == QSerialPort::ReadError && detail::HasHungUp(port.handle()));
    if (lost) {
        // Closed from the event loop, not from inside the port's own
        // notification, and only once however often the port repeats it.
        if (!d_->lossPending) {
            d_->lossPending = true;
            QMetaObject::invokeMethod(this, &SerialLine::ReleaseLostLine, Qt::QueuedConnection);
        }
        return;
    }
    if (error == QSerialPort::ReadError) {
        port.clearError();
        ReportDeliveryFailure(QString::fromStdString(d_->Error(ReadFailed).what()));
    } else if (error == QSerialPort::WriteError) {
        port.clearError();
        ReportWriteFailure();
    }
}

void SerialLine::ReleaseLostLine() {
    // The line may have been closed or reopened between the queueing and this run: Open clears the
    // flag, and a closed port needs no release or signal.
    if (!d_->lossPending) {
        return;
    }
    d_->lossPending = false;
    if (!d_->port.isOpen()) {
        return;
    }
    d_->writeDeadline.stop();
    // Closes the port directly, not through Close, whose purge could fail here and throw with the
    // port still open.
    d_->port.close();
    Q_EMIT LineLost(u"Liaison perdue avec le port %1, lecture arrêtée"_s.arg(d_->name));
}

} // namespace reading
