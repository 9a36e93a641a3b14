// End-to-end throughput of a serial reader fed through a pseudo-terminal as
// fast as it takes bytes: this program's reading (terminal view and frame log
// on) against picocom logging to a file, alternating in the same run.
//
// Usage: throughput_runner <subject> <captures folder> [megabytes] [runs]
//   subject: the program's bench subject (bench_reader_subject), which
//   opens the pseudo-terminal named on its command line and prints
//   "ready <log file>" once it reads, and its delivery and view counters when
//   asked.
//
// The stream is the complete frames of the captures, repeated: every byte
// belongs to a frame, so both logs must end up equal to the stream. A run
// ends when the log holds the whole stream; CPU time is the reader's own
// (user + system) from its readiness to that moment, peak memory its VmHWM.

#include "mixed_stream.h"
#include "reader_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using readers::Clock;

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
    bool logEqualsStream = false;
    // The program's own report of its deliveries and its view ("counters ..."
    // on its console), empty for picocom.
    std::string counters;
};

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

Measure RunOnce(const std::vector<std::string>& command, bool isProgram, const std::string& logFile,
                const std::string& stream) {
    readers::ReaderLine reader(command);
    std::string log =
        readers::WaitFor(reader.consoleMaster.get(), isProgram ? "ready" : "Terminal ready");
    log.erase(0, log.find_first_not_of(' '));
    if (!isProgram) {
        log = logFile;
    }
    // The reader has set the line raw; the runner's own slave end is not needed.
    reader.lineSlave.reset();

    Measure measure;
    const double cpuAtStart = readers::CpuSeconds(reader.pid);
    const auto started = Clock::now();
    std::thread writer(Push, reader.lineMaster.get(), std::cref(stream));
    auto lastProgress = Clock::now();
    std::uintmax_t logged = 0;
    while (logged < stream.size()) {
        pollfd poller{reader.consoleMaster.get(), POLLIN, 0};
        if (::poll(&poller, 1, 1) > 0) {
            char sink[65536];
            if (::read(reader.consoleMaster.get(), sink, sizeof sink) <= 0) {
                break;
            }
        }
        const auto now = readers::FileSize(log);
        if (now != logged) {
            logged = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(20)) {
            break;
        }
    }
    measure.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    measure.cpuSeconds = readers::CpuSeconds(reader.pid) - cpuAtStart;
    measure.peakKilobytes = readers::PeakKilobytes(reader.pid);
    if (isProgram) {
        const std::string query = "counters\n";
        if (::write(reader.consoleMaster.get(), query.data(), query.size()) ==
            static_cast<ssize_t>(query.size())) {
            measure.counters = readers::WaitFor(reader.consoleMaster.get(), "counters ");
        }
    }
    reader.Stop();
    // Unblocks a writer still waiting on a full pty when the reader stalled.
    reader.lineMaster.reset();
    writer.join();
    measure.logEqualsStream = readers::FileEquals(log, stream);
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
                    ? RunOnce({subject, "{line}", (work / "program").string()}, true, {}, stream)
                    : RunOnce({"picocom", "-b", "9600", "-d", "7", "-p", "o", "-f", "n",
                               "--logfile", picocomLog, "{line}"},
                              false, picocomLog, stream);
            Peer& peer = oursNow ? ours : picocom;
            peer.measures.push_back(measure);
            std::printf("%-8s %3d %10.2f %12.4f %10.1f %6s\n", peer.name, run + 1,
                        mb / measure.seconds, measure.cpuSeconds / mb,
                        static_cast<double>(measure.peakKilobytes) / 1024.0,
                        measure.logEqualsStream ? "yes" : "NO");
            if (!measure.counters.empty()) {
                std::printf("             %s\n", measure.counters.c_str());
            }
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
