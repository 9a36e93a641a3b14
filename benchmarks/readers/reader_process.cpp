/*
 * Starts the readers being measured, wires them to pseudo-terminals and an optional X server, and
 * samples their resource use from /proc. A ReaderLine opens one pseudo-terminal as the serial line
 * and another as the console, then launches the command on them through Start. The caller then
 * waits with WaitFor or WaitUntilRaw before feeding the line, and takes its CPU and memory figures
 * before Stop, because the /proc entries vanish once the process is reaped. Failures that would
 * spoil a run end the program through Die.
 */
#include "reader_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace readers {

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives 0 when the process is gone or has no such field. The colon in the prefix keeps a longer
// field name from matching, and stol skips the padding and stops at the unit, so "VmRSS:   5120
// kB" gives 5120.
long StatusKilobytes(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return 0;
}

// In a forked child: runs the command, or ends the child when it cannot.
[[noreturn]] void Exec(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    // execvp finds the end of the list by this null pointer. The other entries point into the
    // strings of arguments, which must stay alive and unchanged until the call.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // Skips the exit handlers and stdio buffers inherited from the runner, which would otherwise
    // run or be flushed a second time in the child.
    std::_Exit(127);
}

} // namespace

void Die(const std::string& what) {
    std::fprintf(stderr, "runner: %s (%s)\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void Fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

double CpuSeconds(pid_t pid) {
    // The scheduler's own account, in nanoseconds per thread: the clock ticks
    // of /proc/<pid>/stat are too coarse for a reader that idles most of the time.
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        // A thread that ended after the listing has no file left to read, so it adds nothing.
        if (in >> nanoseconds) {
            seconds += nanoseconds / 1e9;
        }
    }
    if (error) {
        Die("cannot read the reader's CPU time");
    }
    return seconds;
}

// Adds the descendants by recursion, since each thread's "children" file lists the processes it
// started. With picocom inside xterm, the sum covers both.
double TreeCpuSeconds(pid_t pid) {
    double seconds = CpuSeconds(pid);
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child) {
            seconds += TreeCpuSeconds(child);
        }
    }
    return seconds;
}

long PeakKilobytes(pid_t pid) {
    return StatusKilobytes(pid, "VmHWM");
}

long ResidentKilobytes(pid_t pid) {
    return StatusKilobytes(pid, "VmRSS");
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// A missing file counts as 0 bytes, so a log can be polled before its reader creates it.
std::uintmax_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

bool FileEquals(const std::string& path, const std::string& bytes) {
    return ReadWhole(path) == bytes;
}

// Returns what follows text on its line: for "ready", the output "ready /tmp/a.log\r\n" gives "
// /tmp/a.log", leading space included. Whatever was read beyond that line is dropped.
std::string WaitFor(int fd, const std::string& text) {
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(got));
        const auto at = seen.find(text);
        if (at != std::string::npos) {
            // A read may stop in the middle of the line, so the text alone is not enough: reading
            // goes on until the line end arrives.
            const auto end = seen.find_first_of("\r\n", at);
            if (end != std::string::npos) {
                return seen.substr(at + text.size(), end - at - text.size());
            }
        }
    }
    Die("the reader never said \"" + text + "\"; it said: " + seen);
}

void WaitUntilRaw(int fd) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        termios mode{};
        // A new pseudo-terminal starts in canonical mode, so the cleared flag shows that the
        // reader has configured the line.
        if (::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0) {
            return;
        }
        ::usleep(20'000);
    }
    Die("the reader never set its line raw");
}

pid_t Start(std::vector<std::string> arguments, const std::string& line, int console) {
    for (auto& argument : arguments) {
        if (argument == "{line}") {
            argument = line;
        }
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        Die("fork");
    }
    // The child gets a session of its own, apart from the runner's terminal, and the console as
    // its standard input, output and error.
    if (pid == 0) {
        ::setsid();
        ::dup2(console, 0);
        ::dup2(console, 1);
        ::dup2(console, 2);
        Exec(arguments);
    }
    return pid;
}

ReaderLine::ReaderLine(const std::vector<std::string>& command) {
    int master = -1;
    int slave = -1;
    int console = -1;
    int consoleSlave = -1;
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0 ||
        ::openpty(&console, &consoleSlave, nullptr, nullptr, nullptr) != 0) {
        Die("openpty");
    }
    lineMaster.reset(master);
    // Stays open in the runner until the caller resets it, so the line has a slave end even before
    // the reader opens it.
    lineSlave.reset(slave);
    consoleMaster.reset(console);
    lineName = name;
    // Closes the runner's copy when the constructor ends. After that only the reader's side holds
    // the console open, so reads on consoleMaster fail once it exits instead of waiting.
    const Fd consoleSide(consoleSlave);
    pid = Start(command, lineName, consoleSide.get());
}

void ReaderLine::Stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Makes a second Stop do nothing, so a reused process number is never signalled.
        pid = -1;
    }
}

XServer::XServer(int display) {
    int ready[2];
    if (::pipe(ready) != 0) {
        Die("pipe");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        Die("fork");
    }
    if (pid_ == 0) {
        ::setsid();
        ::close(ready[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> arguments{"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                           "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        // A negative display leaves the choice to Xvfb; 5 puts ":5" right after the program name.
        if (display >= 0) {
            // Appended rather than ":" + ...: GCC 12 warns falsely on that
            // concatenation once inlined here (-Wrestrict).
            std::string name = ":";
            name += std::to_string(display);
            arguments.insert(arguments.begin() + 1, std::move(name));
        }
        Exec(arguments);
    }
    ::close(ready[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char byte = 0;
    // Reads up to the newline, so "99\n" gives display ":99". If Xvfb exits first, the pipe's last
    // write end closes, the read returns 0 and number stays empty.
    while (::read(ready[0], &byte, 1) == 1 && byte != '\n') {
        number += byte;
    }
    ::close(ready[0]);
    if (number.empty()) {
        Die("Xvfb did not start (scripts/install-deps.sh)");
    }
    display_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace readers
