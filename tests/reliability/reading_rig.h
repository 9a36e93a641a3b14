#pragma once

#include "adapter/sim_driver.h"
#include "window/Unit_a_propos.h"
#include "window/unit_principal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QPushButton;

namespace reliability {

// The box's end of a pseudo-terminal, written from a thread of its own so
// that the window's thread only reads, as with a real port. Writes block
// while the pseudo-terminal is full, which paces the writer at the speed the
// reader takes bytes.
class LineWriter {
public:
    // Opens a fresh pseudo-terminal pair; throws std::system_error.
    LineWriter();
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Full device path of the side the program opens, e.g. "/dev/pts/3".
    QString SlaveName() const { return slaveName_; }

    // Queues bytes; they are written in order.
    void Send(std::string bytes);
    // Writes unit again and again until StopRepeating; bytes stop at a unit's end.
    void Repeat(std::string unit);
    void StopRepeating();
    // True when everything queued has been written (taken by the pty).
    bool Idle() const;
    std::uint64_t BytesWritten() const { return written_.load(); }

    // Closes the box's side, as an unplugged box would. Pending bytes are dropped.
    void Unplug();
    // What the program sent to the box so far and was not taken yet.
    std::string TakeReceived();

private:
    void Run();
    void WriteAll(const std::string& bytes);

    int master_ = -1;
    QString slaveName_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::string repeating_;
    bool busy_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> unplug_{false};
    std::atomic<bool> repeat_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

// The real main window in a temporary program folder, its box detected on a
// simulated chip driver whose port is the writer's pseudo-terminal. The
// application error box only records its texts, unless the real boxes are
// asked for.
class ReadingRig {
public:
    enum class ErrorBoxes { Recorded, Real };

    explicit ReadingRig(ErrorBoxes errorBoxes = ErrorBoxes::Recorded);
    ~ReadingRig();

    LineWriter& Line() { return *line_; }
    TForm1& Window() { return *window_; }
    const QStringList& Errors() const { return errors_; }

    QPushButton* Lecture();
    // Clicks a control as the operator would (through the handler's guard).
    void Click(const char* name);
    bool Reading() { return window_->ComPort1().Connected(); }

    QString LogFolder() const;
    QString LogPath(const QString& fileName) const;
    QByteArray Log(const QString& fileName) const;
    qint64 LogSize(const QString& fileName) const;
    // True when a row of the terminal view holds text.
    bool ScreenShows(const QString& text) const;

private:
    QTemporaryDir programFolder_;
    std::unique_ptr<LineWriter> line_;
    adapter::SimDriver driver_;
    QStringList errors_;
    TForm_a_propos about_;
    std::unique_ptr<TForm1> window_;
};

// A frame of one Historique group whose text shows on the terminal, to tell
// when the window has taken everything sent before it.
std::string MarkerFrame(int number);
QString MarkerText(int number);

} // namespace reliability
