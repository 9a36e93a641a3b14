/*
 * Opens and closes a serial port through a SerialDevice and hands what it receives to the
 * registered links. Device signals drive it: received bytes go through Deliver to the links, a
 * read or write failure becomes a signal with a text, and a loss is handled later from the event
 * loop by ReleaseLostLine. Opening is a fixed series of steps, and a step that fails closes the
 * device and throws. The flags in Private are shared by these paths and decide which notifications
 * are passed on.
 */
#include "serial_line.h"

#include "qt_serial_port_device.h"

#include <QByteArray>
#include <exception>
#include <string>

using namespace Qt::StringLiterals;

namespace serial {

namespace {

// Failure texts of the line's steps, as the operator knows them.
constexpr char OpenFailed[] = "Unable to open com port";
constexpr char BufferSizesFailed[] = "SetupComm function failed";
constexpr char SettingsFailed[] = "SetCommState function failed";
constexpr char TimeoutsFailed[] = "SetCommTimeouts failed";
constexpr char PurgeFailed[] = "PurgeComm function failed";
constexpr char WriteFileFailed[] = "WriteFile function failed";
constexpr char ReadFailed[] = "ReadFile function failed";

constexpr qint64 SendBufferSize = 1024;

// The write timeout that the line asks of the device is the one it documents.
static_assert(LineTimeouts{}.writePerByteMs + LineTimeouts{}.writeConstantMs ==
              SerialLine::WriteTimeoutMs);

} // namespace

class SerialLine::Private {
public:
    explicit Private(std::unique_ptr<SerialDevice> device_)
        : device(std::move(device_)) {}

    std::unique_ptr<SerialDevice> device;
    QString name = u"COM1"_s;
    qint32 baudRate = 1200;
    std::vector<Link> links;
    // True only while Open() runs. Read failures and losses signalled in that time are ignored,
    // because Open() reports its own failure by throwing.
    bool opening = false;
    // Set by the first loss notification and cleared by ReleaseLostLine() or by the next
    // successful opening, so repeated notifications lead to one closing.
    bool lossPending = false;
    // True from the first reported failure until a read reaches the links without any failure;
    // while it is set, further failures are not signalled.
    bool deliveryFailing = false;

    // Builds the exception without throwing it, so the signal handlers can take its text from
    // what(). With the default port a failed purge reads "COM Port Error: PurgeComm function
    // failed on COM1". The note is appended without a separator.
    SerialLineError Error(const char* failure, const QString& note = {}) const {
        return SerialLineError("COM Port Error: " + std::string(failure) + " on " +
                               name.toStdString() + note.toStdString());
    }
};

SerialLine::SerialLine(QObject* parent)
    : SerialLine(MakeSystemSerialDevice(), parent) {}

SerialLine::SerialLine(std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent)
    , d_(std::make_unique<Private>(std::move(device))) {
    SerialDevice* port = d_->device.get();
    connect(port, &SerialDevice::Received, this, &SerialLine::Deliver);
    connect(port, &SerialDevice::Lost, this, &SerialLine::OnDeviceLost);
    connect(port, &SerialDevice::ReadFailed, this, [this] {
        if (d_->device->IsOpen() && !d_->opening) {
            ReportDeliveryFailure(QString::fromUtf8(d_->Error(ReadFailed).what()));
        }
    });
    connect(port, &SerialDevice::WriteFailed, this, [this] {
        if (d_->device->IsOpen()) {
            Q_EMIT WriteFailed(QString::fromUtf8(d_->Error(WriteFileFailed).what()));
        }
    });
}

SerialLine::~SerialLine() = default;

QString SerialLine::Port() const {
    return d_->name;
}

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
    return d_->device->IsOpen();
}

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
    SerialDevice& device = *d_->device;
    d_->opening = true;
    // Clears the flag on every way out of Open(), the throws included; left set, it would silence
    // later losses and read failures.
    const struct OpeningDone {
        bool& opening;
        ~OpeningDone() { opening = false; }
    } openingDone{d_->opening};

    if (!device.Open(d_->name)) {
        device.Close();
        // The note is fetched after the device has been closed, so closing must not erase it.
        throw d_->Error(OpenFailed, device.OpenFailureNote());
    }
    LineSettings settings;
    settings.baudRate = d_->baudRate;
    // The steps run in this order and stop at the first that fails, so the text names that step.
    const char* failure = nullptr;
    if (!device.SetBufferSizes(ReceiveBufferSize, SendBufferSize)) {
        failure = BufferSizesFailed;
    } else if (!device.ApplySettings(settings)) {
        failure = SettingsFailed;
    } else if (!device.ApplyTimeouts(LineTimeouts{})) {
        failure = TimeoutsFailed;
    }
    // Closed before throwing, so that a half-configured port does not count as connected.
    if (failure != nullptr) {
        device.Close();
        throw d_->Error(failure);
    }
    // A ReleaseLostLine() call still queued from the previous opening now finds no pending loss
    // and leaves the new line alone.
    d_->lossPending = false;
    d_->deliveryFailing = false;
}

void SerialLine::Close() {
    if (!d_->device->Purge()) {
        throw d_->Error(PurgeFailed);
    }
    d_->device->Close();
}

void SerialLine::WriteByte(char byte) {
    // A byte typed while the line is closed is dropped without an error.
    if (!Connected()) {
        return;
    }
    if (!d_->device->Write(byte)) {
        throw d_->Error(WriteFileFailed);
    }
}

void SerialLine::Deliver() {
    const QByteArray chunk = d_->device->ReadAll();
    if (chunk.isEmpty()) {
        return;
    }
    // The pieces are views into chunk, which ends with this call; a link that keeps the bytes must
    // copy them.
    const std::string_view all(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    bool failed = false;
    // A read of 2500 bytes goes out as 1024, 1024 and 452, since substr shortens the last piece.
    for (std::size_t at = 0; at < all.size(); at += MaxChunkSize) {
        const std::string_view bytes = all.substr(at, MaxChunkSize);
        for (const Link& link : d_->links) {
            try {
                link(bytes);
            } catch (const std::exception& error) {
                failed = true;
                ReportDeliveryFailure(QString::fromUtf8(error.what()));
            }
        }
    }
    // Decided for the whole read: if the first of three pieces fails, the episode goes on even
    // when the other two pass.
    if (!failed) {
        d_->deliveryFailing = false;
    }
}

void SerialLine::ReportDeliveryFailure(const QString& text) {
    if (d_->deliveryFailing) {
        return;
    }
    // Set before the signal, so a failure caused by a receiver is not signalled again.
    d_->deliveryFailing = true;
    Q_EMIT DeliveryFailed(text);
}

void SerialLine::OnDeviceLost() {
    // Closed from the event loop, not from inside the device's own
    // notification, and only once however often the device repeats it.
    if (d_->opening || !d_->device->IsOpen() || d_->lossPending) {
        return;
    }
    d_->lossPending = true;
    QMetaObject::invokeMethod(this, &SerialLine::ReleaseLostLine, Qt::QueuedConnection);
}

void SerialLine::ReleaseLostLine() {
    if (!d_->lossPending) {
        return;
    }
    d_->lossPending = false;
    // The line may have been closed between the notification and this call; then there is nothing
    // to report.
    if (!d_->device->IsOpen()) {
        return;
    }
    // Closed first, so receivers of LineLost already see Connected() return false.
    d_->device->Close();
    Q_EMIT LineLost(u"Liaison perdue avec le port %1, lecture arrêtée"_s.arg(d_->name));
}

} // namespace serial
