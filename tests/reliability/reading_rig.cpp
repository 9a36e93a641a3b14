/*
 * Drives the main window through a pseudo-terminal and reads back what it shows and logs.
 * LineWriter feeds the master side from its own thread, taking queued bytes first and the repeated
 * unit when the queue is empty; a mutex and one condition variable join it to its callers.
 * ReadingRig gives the slave's name to a simulated driver, builds the window on it and presses the
 * meter button. Tests then send bytes, click controls, and inspect the log files and terminal
 * rows.
 */
#include "reading_rig.h"

#include "terminal/terminal_view.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <system_error>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace reliability {

LineWriter::LineWriter() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "openpty");
    }
    // The program opens the slave by its name; this end is not needed.
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slaveName_ = QString::fromLocal8Bit(name);
    // Started last, because Run uses master_ as soon as there is work.
    thread_ = std::thread(&LineWriter::Run, this);
}

LineWriter::~LineWriter() {
    {
        // Setting the flag under the mutex keeps it from slipping between the writer's check and
        // its wait, which would leave join hanging.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    repeat_ = false;
    wake_.notify_all();
    thread_.join();
    if (master_ >= 0) {
        ::close(master_);
    }
}

void LineWriter::Send(std::string bytes) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(bytes));
    }
    wake_.notify_all();
}

void LineWriter::Repeat(std::string unit) {
    {
        const std::lock_guard lock(mutex_);
        repeating_ = std::move(unit);
        repeat_ = true;
    }
    wake_.notify_all();
}

void LineWriter::StopRepeating() {
    // No wake-up is needed: a writer that is repeating is not waiting, and it sees the flag after
    // finishing the current unit.
    repeat_ = false;
}

bool LineWriter::Idle() const {
    const std::lock_guard lock(mutex_);
    // busy_ covers bytes already taken off the queue but still being written.
    return queue_.empty() && !busy_ && !repeat_;
}

void LineWriter::Unplug() {
    std::unique_lock lock(mutex_);
    queue_.clear();
    repeat_ = false;
    unplug_ = true;
    wake_.notify_all();
    // The wait releases the mutex so that Run can close the master. On return the descriptor is
    // closed.
    wake_.wait(lock, [this] { return master_ < 0; });
}

std::string LineWriter::TakeReceived() {
    const std::lock_guard lock(mutex_);
    std::string received;
    char buffer[256];
    ssize_t count = 0;
    // The master is non-blocking, so the loop ends when nothing is left to read. Holding the mutex
    // keeps Run from closing the descriptor meanwhile.
    while (master_ >= 0 && (count = ::read(master_, buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

void LineWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Checked in order of urgency: stopping beats unplugging, which beats queued bytes, which
        // beat the repeated unit.
        wake_.wait(lock, [this] { return stopping_ || unplug_ || !queue_.empty() || repeat_; });
        if (stopping_) {
            return;
        }
        if (unplug_) {
            ::close(master_);
            master_ = -1;
            wake_.notify_all();
            // After an unplug the thread only waits for the destructor; bytes sent later stay in
            // the queue.
            wake_.wait(lock, [this] { return stopping_.load(); });
            return;
        }
        std::string bytes;
        if (!queue_.empty()) {
            bytes = std::move(queue_.front());
            queue_.pop_front();
        } else {
            // Copied, since Repeat may replace the unit while the mutex is released for writing.
            bytes = repeating_;
        }
        busy_ = true;
        // Released so that Send, Idle and Unplug need not wait for a slow reader.
        lock.unlock();
        WriteAll(bytes);
        lock.lock();
        busy_ = false;
    }
}

// Runs on the writer's thread, the only one that touches the master while it
// is open; gives up when told to unplug or stop.
void LineWriter::WriteAll(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !unplug_ && !stopping_) {
        const ssize_t put = ::write(master_, bytes.data() + at, bytes.size() - at);
        if (put < 0) {
            if (errno == EAGAIN) {
                // The pseudo-terminal is full. The 50 ms limit brings the loop back to check the
                // stop and unplug flags even if nobody reads.
                pollfd writable{master_, POLLOUT, 0};
                ::poll(&writable, 1, 50);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A write may take only part: after 600 of 1000 bytes, the next one offers the remaining
        // 400.
        at += static_cast<std::size_t>(put);
        written_ += static_cast<std::uint64_t>(put);
    }
}

ReadingRig::ReadingRig(ErrorBoxes errorBoxes)
    : line_(std::make_unique<LineWriter>())
    , driver_({adapter::SimDevice{
          "Interface USB -> Compteur", line_->SlaveName().toStdString(), {}, {}}}) {
    window::ErrorBoxPresenter recorder;
    if (errorBoxes == ErrorBoxes::Recorded) {
        // The lambda holds this, and errors_ is declared before window_, so the list outlives the
        // window that reports into it.
        recorder = [this](const QString& text) {
            errors_.append(text);
        };
    }
    window_ = std::make_unique<TForm1>(TForm1Services{&driver_, [](const std::string&) {}, recorder,
                                                      programFolder_.path().toStdString()},
                                       about_);
    window_->show();
    window_->Panel1Enter();
    Click("Buttoncpt1on");
}

ReadingRig::~ReadingRig() {
    // The line closes before the pseudo-terminal goes, as at quit.
    window_.reset();
}

QPushButton* ReadingRig::Lecture() {
    return window_->findChild<QPushButton*>(u"Button_connecter"_s);
}

void ReadingRig::Click(const char* name) {
    // The name must belong to an existing button, as the result is used unchecked. Qt's click()
    // does nothing on a disabled button.
    window_->findChild<QAbstractButton*>(QLatin1StringView(name))->click();
}

QString ReadingRig::LogFolder() const {
    return programFolder_.filePath(u"enregistrements"_s);
}

QString ReadingRig::LogPath(const QString& fileName) const {
    return LogFolder() + u'/' + fileName;
}

QByteArray ReadingRig::Log(const QString& fileName) const {
    QFile file(LogPath(fileName));
    // A log that cannot be opened gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 ReadingRig::LogSize(const QString& fileName) const {
    return QFileInfo(LogPath(fileName)).size();
}

bool ReadingRig::ScreenShows(const QString& text) const {
    const auto* view = window_->findChild<terminal::TerminalView*>(u"ComTerminal1"_s);
    const terminal::TerminalScreen& screen = view->Screen();
    const QByteArray wanted = text.toLatin1();
    for (int row = 0; row < screen.Rows(); ++row) {
        // Each row is searched alone, so text wrapped onto a second row is not found.
        QByteArray line;
        for (int column = 0; column < screen.Columns(); ++column) {
            line += static_cast<char>(screen.Cell(column, row).character);
        }
        if (line.contains(wanted)) {
            return true;
        }
    }
    return false;
}

std::string MarkerFrame(int number) {
    // The closing X ends the number: a search for "MARK 1 X" does not match "MARK 12 X".
    // MarkerText must keep the same wording.
    const std::string text = "\nMARK " + std::to_string(number) + " X\r";
    return "\x02" + text + "\x03";
}

QString MarkerText(int number) {
    return u"MARK %1 X"_s.arg(number);
}

} // namespace reliability
