#pragma once

// What the end-to-end runners share: a serial reader started on a
// pseudo-terminal with its console on another one, and what /proc says of it.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace readers {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what);

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_;
};

// CPU seconds of a live process: the sum over its threads, as the scheduler
// accounts them.
double CpuSeconds(pid_t pid);
// The same over the process and all its descendants (a terminal and the
// reader it runs).
double TreeCpuSeconds(pid_t pid);
// Peak (VmHWM) and current (VmRSS) resident memory of a live process.
long PeakKilobytes(pid_t pid);
long ResidentKilobytes(pid_t pid);
// The 1-minute load average of the machine.
double LoadAverage();

std::uintmax_t FileSize(const std::string& path);
bool FileEquals(const std::string& path, const std::string& bytes);

// Reads from fd until the text appears (or the reader ends); returns what
// follows it on its line. Dies after 30 s.
std::string WaitFor(int fd, const std::string& text);

// Waits until the terminal whose master side is fd has been set raw (no
// canonical input) by its reader; dies after 30 s.
void WaitUntilRaw(int fd);

// Starts arguments as a new session whose stdin, stdout and stderr are
// console. Every argument "{line}" is replaced by line. Returns the pid.
pid_t Start(std::vector<std::string> arguments, const std::string& line, int console);

// A reader on a fresh pseudo-terminal pair: the line, whose master side the
// runner writes, and the console, whose master side the runner reads.
struct ReaderLine {
    Fd lineMaster;
    Fd lineSlave;
    Fd consoleMaster;
    std::string lineName;
    pid_t pid = -1;

    // Opens both pseudo-terminals and starts the reader on them.
    explicit ReaderLine(const std::vector<std::string>& command);
    ReaderLine(const ReaderLine&) = delete;
    ReaderLine& operator=(const ReaderLine&) = delete;
    ~ReaderLine() { Stop(); }

    // Terminates the reader and waits for it; does nothing the second time.
    void Stop();
};

// An X server of the runner's own (Xvfb), stopped when it goes out of scope.
class XServer {
public:
    // display: the display number, or -1 for the first free one.
    explicit XServer(int display);
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();
    // ":N"
    const std::string& Display() const { return display_; }
    pid_t Pid() const { return pid_; }

private:
    std::string display_;
    pid_t pid_ = -1;
};

} // namespace readers
