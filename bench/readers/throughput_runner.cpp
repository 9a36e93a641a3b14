// End-to-end throughput of a serial reader fed through a pseudo-terminal as
// fast as it takes bytes: this program's reading (terminal view and frame log
// on) against picocom logging to a file, alternating in the same run.
//
// Usage: throughput_runner <subject> <captures folder> [megabytes] [runs]
//   subject: the program's bench subject (bench_throughput_subject), which
//   opens the pseudo-terminal named on its command line and prints
//   "ready <log file>" once it reads.
//
// The stream is the complete frames of the captures, repeated: every byte
// belongs to a frame, so both logs must end up equal to the stream. A run
// ends when the log holds the whole stream; CPU time is the reader's own
// (user + system) from its readiness to that moment, peak memory its VmHWM.

#include "mixed_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
    bool logEqualsStream = false;
};

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "throughput_runner: %s (%s)\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// User + system CPU seconds of a live process, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto afterName = text.rfind(')');
    if (afterName == std::string::npos) {
        Die("cannot read the reader's CPU time");
    }
    // Fields after the name, from field 3 (state): utime is field 14, stime 15.
    std::vector<std::string> fields;
    std::size_t at = afterName + 2;
    while (at < text.size()) {
        const auto end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / ticks;
}

long PeakKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::uintmax_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

bool FileEquals(const std::string& path, const std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return content == bytes;
}

// Reads from fd until the text appears (or the reader ends); returns what
// follows it on its line.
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
            const auto end = seen.find_first_of("\r\n", at);
            if (end != std::string::npos) {
                return seen.substr(at + text.size(), end - at - text.size());
            }
        }
    }
    Die("the reader never said \"" + text + "\"; it said: " + seen);
}

// Pushes the stream into the line's master side, blocking as the pty fills.
void Push(int master, const std::string& stream) {
    std::size_t at = 0;
    while (at < stream.size()) {
        const ssize_t put =
            ::write(master, stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        at += static_cast<std::size_t>(put);
    }
}

// Starts the reader on the line's slave; console is its stdin, stdout and
// stderr. Returns its pid.
pid_t Start(const std::vector<std::string>& arguments, int console) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        Die("fork");
    }
    if (pid == 0) {
        ::setsid();
        ::dup2(console, 0);
        ::dup2(console, 1);
        ::dup2(console, 2);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    return pid;
}

Measure RunOnce(const std::vector<std::string>& command, const std::string& readyText,
                const std::string& logFile, const std::string& stream) {
    int lineMaster = -1;
    int lineSlave = -1;
    int consoleMaster = -1;
    int consoleSlave = -1;
    char lineName[256];
    if (::openpty(&lineMaster, &lineSlave, lineName, nullptr, nullptr) != 0 ||
        ::openpty(&consoleMaster, &consoleSlave, nullptr, nullptr, nullptr) != 0) {
        Die("openpty");
    }
    Fd master(lineMaster);
    Fd slave(lineSlave);
    Fd console(consoleMaster);
    Fd consoleSide(consoleSlave);

    std::vector<std::string> arguments = command;
    for (auto& argument : arguments) {
        if (argument == "{line}") {
            argument = lineName;
        }
    }
    const pid_t pid = Start(arguments, consoleSide.get());
    consoleSide.reset();

    std::string log = WaitFor(console.get(), readyText);
    log.erase(0, log.find_first_not_of(' '));
    if (!logFile.empty()) {
        log = logFile;
    }
    // The reader has set the line raw; the runner's own slave end is not needed.
    slave.reset();

    Measure measure;
    const double cpuAtStart = CpuSeconds(pid);
    const auto started = Clock::now();
    std::thread writer(Push, master.get(), std::cref(stream));
    auto lastProgress = Clock::now();
    std::uintmax_t logged = 0;
    while (logged < stream.size()) {
        pollfd poller{console.get(), POLLIN, 0};
        if (::poll(&poller, 1, 1) > 0) {
            char sink[65536];
            if (::read(console.get(), sink, sizeof sink) <= 0) {
                break;
            }
        }
        const auto now = FileSize(log);
        if (now != logged) {
            logged = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(20)) {
            break;
        }
    }
    measure.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    measure.cpuSeconds = CpuSeconds(pid) - cpuAtStart;
    measure.peakKilobytes = PeakKilobytes(pid);

    ::kill(pid, SIGTERM);
    // Unblocks a writer still waiting on a full pty when the reader stalled.
    master.reset();
    writer.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    measure.logEqualsStream = FileEquals(log, stream);
    return measure;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <subject> <captures folder> [megabytes] [runs]\n", argv[0]);
        return 2;
    }
    const std::string subject = argv[1];
    const std::size_t megabytes = argc > 3 ? std::stoul(argv[3]) : 32;
    const int runs = argc > 4 ? std::stoi(argv[4]) : 5;

    std::string unit;
    for (const auto& capture : reliability::LoadCaptures(argv[2])) {
        for (const auto& frame : reliability::CompleteFrames(capture)) {
            unit += frame;
        }
    }
    std::string stream;
    while (stream.size() < (megabytes << 20)) {
        stream += unit;
    }

    const auto work = std::filesystem::temp_directory_path() /
                      ("qualven-throughput-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    const std::string picocomLog = (work / "picocom.log").string();

    struct Peer {
        const char* name;
        std::vector<Measure> measures;
    };
    Peer ours{"qualven", {}};
    Peer picocom{"picocom", {}};
    const double mb = static_cast<double>(stream.size()) / 1e6;
    std::printf("stream: %.1f MB of complete frames, %d runs each, alternating\n", mb, runs);
    std::printf("%-8s %3s %10s %12s %10s %6s\n", "reader", "run", "MB/s", "CPU s/MB", "peak MB",
                "equal");
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (run + turn) % 2 == 0;
            std::filesystem::remove_all(work / "program");
            std::filesystem::remove(picocomLog);
            std::filesystem::create_directories(work / "program");
            const Measure measure =
                oursNow
                    ? RunOnce({subject, "{line}", (work / "program").string()}, "ready", {}, stream)
                    : RunOnce({"picocom", "-b", "9600", "-d", "7", "-p", "o", "-f", "n",
                               "--logfile", picocomLog, "{line}"},
                              "Terminal ready", picocomLog, stream);
            Peer& peer = oursNow ? ours : picocom;
            peer.measures.push_back(measure);
            std::printf("%-8s %3d %10.2f %12.4f %10.1f %6s\n", peer.name, run + 1,
                        mb / measure.seconds, measure.cpuSeconds / mb,
                        static_cast<double>(measure.peakKilobytes) / 1024.0,
                        measure.logEqualsStream ? "yes" : "NO");
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(work);

    auto summary = [mb](const Peer& peer, double& rate, double& cpu, double& peak) {
        std::vector<double> rates;
        std::vector<double> cpus;
        peak = 0;
        for (const auto& measure : peer.measures) {
            rates.push_back(mb / measure.seconds);
            cpus.push_back(measure.cpuSeconds / mb);
            peak = std::max(peak, static_cast<double>(measure.peakKilobytes) / 1024.0);
        }
        rate = Median(rates);
        cpu = Median(cpus);
    };
    double oursRate = 0, oursCpu = 0, oursPeak = 0;
    double peerRate = 0, peerCpu = 0, peerPeak = 0;
    summary(ours, oursRate, oursCpu, oursPeak);
    summary(picocom, peerRate, peerCpu, peerPeak);
    std::printf("\nmedian   %-10s %-10s %s\n", "qualven", "picocom", "qualven/picocom");
    std::printf("MB/s     %-10.2f %-10.2f %.2f\n", oursRate, peerRate, oursRate / peerRate);
    std::printf("CPU s/MB %-10.4f %-10.4f %.2f\n", oursCpu, peerCpu, oursCpu / peerCpu);
    std::printf("peak MB  %-10.1f %-10.1f %.2f\n", oursPeak, peerPeak, oursPeak / peerPeak);

    bool allEqual = true;
    for (const auto* peer : {&ours, &picocom}) {
        for (const auto& measure : peer->measures) {
            allEqual = allEqual && measure.logEqualsStream;
        }
    }
    return allEqual ? 0 : 1;
}
