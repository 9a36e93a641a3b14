// Serial readers fed at a line's own pace, one at a time, alternating, in the
// same run: this program (the real main window with its terminal view, frame
// splitter and frame log), offscreen ("qualven") or drawn on an X server of
// its own with the xcb platform ("qualven-x"); picocom logging to a file
// inside xterm on another X server of its own ("xterm"); and picocom alone
// logging to a file with its console on a pseudo-terminal that the runner
// drains ("picocom"). For the readers that draw, the X server's CPU time over
// the run is measured too.
//
// Usage: paced_runner [--readers r1,r2,...] [--displays N,M] <subject>
//                     <captures folder> [seconds per run] [runs] [case ...]
//   --readers: default qualven,picocom.
//   --displays: the X display numbers for qualven-x and xterm; by default
//   the first free ones.
//   subject: the program's bench subject (bench_reader_subject).
//   case: <bytes per second>/<delivery>, the delivery being "1ms" or "16ms"
//   (the bytes due every millisecond or every 16 ms, as the chip's latency
//   timer hands them out) or "1k" (1024-byte writes at that rate). By default
//   960, 30000 and 300000 bytes per second, each with the three deliveries.
//
// The stream is the complete frames of the captures, repeated: every byte
// belongs to a frame, so both logs must end up equal to it. A run ends when the
// log holds the whole stream. For each run it gives the reader's CPU time
// over that time as a share of one core, that CPU time per write of the
// runner, the bytes logged, the bytes the program's view placed and the
// chunks it dropped, the 99th percentile of the delay from the write of a
// frame's last byte to the moment the log holds the frame, and the reader's
// peak resident memory.

#include "mixed_stream.h"
#include "reader_process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using readers::Clock;

struct Case {
    double bytesPerSecond = 0;
    std::string delivery; // "1ms", "16ms" or "1k"

    std::string Name() const {
        std::ostringstream name;
        name << bytesPerSecond << "/" << delivery;
        return name.str();
    }
    // Seconds between two writes.
    double Period() const {
        if (delivery == "1k") {
            return 1024.0 / bytesPerSecond;
        }
        return delivery == "16ms" ? 0.016 : 0.001;
    }
};

Case ParseCase(const std::string& text) {
    const auto slash = text.find('/');
    Case parsed{std::stod(text.substr(0, slash)),
                slash == std::string::npos ? "1ms" : text.substr(slash + 1)};
    if (parsed.bytesPerSecond <= 0 ||
        (parsed.delivery != "1ms" && parsed.delivery != "16ms" && parsed.delivery != "1k")) {
        readers::Die("a case is <bytes per second>/<1ms|16ms|1k>, not " + text);
    }
    return parsed;
}

// The stream of one run and where each of its frames ends.
struct Stream {
    std::string bytes;
    std::vector<std::size_t> frameEnds;
};

Stream MakeStream(const std::vector<std::string>& frames, std::size_t atLeast) {
    Stream stream;
    while (stream.bytes.size() < atLeast) {
        for (const auto& frame : frames) {
            stream.bytes += frame;
            stream.frameEnds.push_back(stream.bytes.size());
            if (stream.bytes.size() >= atLeast) {
                break;
            }
        }
    }
    return stream;
}

// The view's counters, as the subject reports them.
struct ViewCounters {
    long long deliveries = -1;
    long long placed = -1;
    long long dropped = -1;
};

ViewCounters ParseCounters(const std::string& text) {
    ViewCounters counters;
    std::istringstream in(text);
    std::string field;
    while (in >> field) {
        const auto equals = field.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = field.substr(0, equals);
        const long long value = std::stoll(field.substr(equals + 1));
        if (name == "deliveries") {
            counters.deliveries = value;
        } else if (name == "placed") {
            counters.placed = value;
        } else if (name == "dropped") {
            counters.dropped = value;
        }
    }
    return counters;
}

struct Result {
    double cpuPercent = 0;
    double microsecondsPerWrite = 0;
    long writes = 0;
    std::uintmax_t logged = 0;
    bool logEqualsStream = false;
    ViewCounters view;
    double p99Milliseconds = 0;
    double maxMilliseconds = 0;
    long peakKilobytes = 0;
    // The X server's CPU time over the run, for the readers that draw.
    double xCpuPercent = 0;
    long residentEarlyKilobytes = 0;
    long residentEndKilobytes = 0;
    double load = 0;
};

// Writes the stream into the line at the case's pace, noting for each frame
// the moment just before the write that carries its last byte.
class PacedWriter {
public:
    PacedWriter(int master, const Stream& stream, const Case& pace)
        : master_(master)
        , stream_(stream)
        , pace_(pace)
        , writeTimes_(stream.frameEnds.size()) {}

    void Run(Clock::time_point start) {
        std::size_t written = 0;
        std::size_t frame = 0;
        const double period = pace_.Period();
        for (long tick = 1; written < stream_.bytes.size(); ++tick) {
            const double due = static_cast<double>(tick) * period;
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(due)));
            const auto target = std::min(
                stream_.bytes.size(),
                static_cast<std::size_t>(std::llround(std::floor(pace_.bytesPerSecond * due))));
            if (target <= written) {
                continue;
            }
            const auto now = Clock::now();
            while (frame < stream_.frameEnds.size() && stream_.frameEnds[frame] <= target) {
                writeTimes_[frame++] = now;
            }
            published_.store(frame, std::memory_order_release);
            while (written < target) {
                const ssize_t put =
                    ::write(master_, stream_.bytes.data() + written, target - written);
                if (put < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return;
                }
                written += static_cast<std::size_t>(put);
            }
            ++writes_;
        }
    }

    // Frames whose write time is known.
    std::size_t Published() const { return published_.load(std::memory_order_acquire); }
    Clock::time_point WriteTime(std::size_t frame) const { return writeTimes_[frame]; }
    long Writes() const { return writes_; }

private:
    int master_;
    const Stream& stream_;
    Case pace_;
    std::vector<Clock::time_point> writeTimes_;
    std::atomic<std::size_t> published_{0};
    long writes_ = 0;
};

// Watches the log's folder and notes when each frame has reached the log.
class LogWatcher {
public:
    LogWatcher(const std::string& folder, std::string log, const Stream& stream,
               const PacedWriter& writer)
        : log_(std::move(log))
        , stream_(stream)
        , writer_(writer)
        , inotify_(::inotify_init1(IN_CLOEXEC)) {
        if (inotify_.get() < 0 ||
            ::inotify_add_watch(inotify_.get(), folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            readers::Die("inotify on " + folder);
        }
    }

    void Run() {
        while (!stop_.load()) {
            pollfd poller{inotify_.get(), POLLIN, 0};
            if (::poll(&poller, 1, 50) > 0) {
                char events[4096];
                if (::read(inotify_.get(), events, sizeof events) < 0 && errno != EINTR) {
                    return;
                }
            }
            const auto now = Clock::now();
            const auto size = readers::FileSize(log_);
            const std::size_t published = writer_.Published();
            while (frame_ < published && stream_.frameEnds[frame_] <= size) {
                delays_.push_back(
                    std::chrono::duration<double, std::milli>(now - writer_.WriteTime(frame_))
                        .count());
                ++frame_;
            }
            logged_.store(size);
        }
    }

    void Stop() { stop_.store(true); }
    std::uintmax_t Logged() const { return logged_.load(); }
    std::vector<double> Delays() const { return delays_; }

private:
    std::string log_;
    const Stream& stream_;
    const PacedWriter& writer_;
    readers::Fd inotify_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uintmax_t> logged_{0};
    std::size_t frame_ = 0;
    std::vector<double> delays_;
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())) - 1);
    return values[std::min(index, values.size() - 1)];
}

// A reader as the runner starts it.
struct Reader {
    std::string name;
    std::vector<std::string> command;
    // The program's bench subject, which reports its view's counters.
    bool isProgram = false;
    // The X server it draws on, if any.
    const readers::XServer* xServer = nullptr;
};

Result RunOnce(const Reader& subject, const std::string& folder, const std::string& picocomLog,
               const Stream& stream, const Case& pace, double plannedSeconds) {
    const bool isProgram = subject.isProgram;
    readers::ReaderLine reader(subject.command);
    std::string log = picocomLog;
    if (isProgram) {
        log = readers::WaitFor(reader.consoleMaster.get(), "ready");
        log.erase(0, log.find_first_not_of(' '));
    } else if (subject.xServer == nullptr) {
        readers::WaitFor(reader.consoleMaster.get(), "Terminal ready");
    } else {
        // picocom inside xterm talks to xterm's terminal, not to the console.
        readers::WaitUntilRaw(reader.lineMaster.get());
        while (!std::filesystem::exists(log)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The reader has set the line raw; the runner's own slave end is not needed.
    reader.lineSlave.reset();

    Result result;
    PacedWriter writer(reader.lineMaster.get(), stream, pace);
    LogWatcher watcher(folder, log, stream, writer);
    std::thread watching(&LogWatcher::Run, &watcher);
    const double loadAtStart = readers::LoadAverage();
    const double cpuAtStart = readers::TreeCpuSeconds(reader.pid);
    const double xCpuAtStart =
        subject.xServer != nullptr ? readers::CpuSeconds(subject.xServer->Pid()) : 0;
    const auto started = Clock::now();
    std::thread writing(&PacedWriter::Run, &writer, started);

    auto lastProgress = Clock::now();
    std::uintmax_t logged = 0;
    const auto early = started + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(plannedSeconds / 10));
    while (logged < stream.bytes.size()) {
        pollfd poller{reader.consoleMaster.get(), POLLIN, 0};
        if (::poll(&poller, 1, 20) > 0) {
            char sink[65536];
            if (::read(reader.consoleMaster.get(), sink, sizeof sink) <= 0) {
                break;
            }
        }
        if (result.residentEarlyKilobytes == 0 && Clock::now() >= early) {
            result.residentEarlyKilobytes = readers::ResidentKilobytes(reader.pid);
        }
        const auto now = watcher.Logged();
        if (now != logged) {
            logged = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(10) &&
                   Clock::now() - started > std::chrono::duration<double>(plannedSeconds)) {
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpuSeconds = readers::TreeCpuSeconds(reader.pid) - cpuAtStart;
    const double xCpuSeconds =
        subject.xServer != nullptr ? readers::CpuSeconds(subject.xServer->Pid()) - xCpuAtStart : 0;
    result.load = (loadAtStart + readers::LoadAverage()) / 2;
    result.peakKilobytes = readers::PeakKilobytes(reader.pid);
    result.residentEndKilobytes = readers::ResidentKilobytes(reader.pid);
    if (isProgram) {
        const std::string query = "counters\n";
        if (::write(reader.consoleMaster.get(), query.data(), query.size()) ==
            static_cast<ssize_t>(query.size())) {
            result.view = ParseCounters(readers::WaitFor(reader.consoleMaster.get(), "counters "));
        }
    }
    reader.Stop();
    // Unblocks a writer still waiting on a full line when the reader stalled.
    reader.lineMaster.reset();
    writing.join();
    watcher.Stop();
    watching.join();

    result.writes = writer.Writes();
    result.cpuPercent = 100 * cpuSeconds / seconds;
    result.xCpuPercent = 100 * xCpuSeconds / seconds;
    result.microsecondsPerWrite =
        result.writes > 0 ? 1e6 * cpuSeconds / static_cast<double>(result.writes) : 0;
    result.logged = readers::FileSize(log);
    result.logEqualsStream = readers::FileEquals(log, stream.bytes);
    const std::vector<double> delays = watcher.Delays();
    result.p99Milliseconds = Percentile(delays, 0.99);
    result.maxMilliseconds = Percentile(delays, 1.0);
    return result;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

std::string Show(const Spread& spread, const char* format) {
    char text[96];
    char low[32];
    char high[32];
    std::snprintf(text, sizeof text, format, spread.median);
    std::snprintf(low, sizeof low, format, spread.low);
    std::snprintf(high, sizeof high, format, spread.high);
    return std::string(text) + " [" + low + "-" + high + "]";
}

template <typename Field>
Spread Over(const std::vector<Result>& results, Field field) {
    std::vector<double> values;
    values.reserve(results.size());
    for (const auto& result : results) {
        values.push_back(field(result));
    }
    return SpreadOf(values);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

void PrintRun(const std::string& caseName, const std::string& name, int run, const Result& result,
              bool isProgram, double total) {
    std::printf(
        "%-13s %-9s %3d %6.2f %6.2f %8.1f %6ld %6s %7.2f %6s %8s %7s %7.2f %7.2f "
        "%7.1f %5.2f\n",
        caseName.c_str(), name.c_str(), run + 1, result.cpuPercent, result.xCpuPercent,
        result.microsecondsPerWrite, result.writes,
        isProgram ? std::to_string(result.view.deliveries).c_str() : "-",
        100.0 * static_cast<double>(result.logged) / total, result.logEqualsStream ? "yes" : "NO",
        isProgram ? std::to_string(100.0 * static_cast<double>(result.view.placed) / total)
                        .substr(0, 6)
                        .c_str()
                  : "-",
        isProgram ? std::to_string(result.view.dropped).c_str() : "-", result.p99Milliseconds,
        result.maxMilliseconds, static_cast<double>(result.peakKilobytes) / 1024.0, result.load);
    std::fflush(stdout);
}

void PrintMedians(const std::string& name, const std::vector<Result>& results, bool isProgram,
                  double total) {
    std::printf(
        "  %-9s CPU %% %s  X %% %s  us/write %s  p99 ms %s  peak MB %s  load %s\n", name.c_str(),
        Show(Over(results, [](const Result& r) { return r.cpuPercent; }), "%.2f").c_str(),
        Show(Over(results, [](const Result& r) { return r.xCpuPercent; }), "%.2f").c_str(),
        Show(Over(results, [](const Result& r) { return r.microsecondsPerWrite; }), "%.1f").c_str(),
        Show(Over(results, [](const Result& r) { return r.p99Milliseconds; }), "%.1f").c_str(),
        Show(Over(results,
                  [](const Result& r) { return static_cast<double>(r.peakKilobytes) / 1024.0; }),
             "%.1f")
            .c_str(),
        Show(Over(results, [](const Result& r) { return r.load; }), "%.1f").c_str());
    std::printf("            logged %% %s",
                Show(Over(results,
                          [total](const Result& r) {
                              return 100.0 * static_cast<double>(r.logged) / total;
                          }),
                     "%.2f")
                    .c_str());
    if (isProgram) {
        std::printf(
            "  shown %% %s  dropped chunks %s  resident MB early %s end %s",
            Show(Over(results,
                      [total](const Result& r) {
                          return 100.0 * static_cast<double>(r.view.placed) / total;
                      }),
                 "%.2f")
                .c_str(),
            Show(Over(results, [](const Result& r) { return static_cast<double>(r.view.dropped); }),
                 "%.0f")
                .c_str(),
            Show(Over(results,
                      [](const Result& r) {
                          return static_cast<double>(r.residentEarlyKilobytes) / 1024.0;
                      }),
                 "%.1f")
                .c_str(),
            Show(Over(results,
                      [](const Result& r) {
                          return static_cast<double>(r.residentEndKilobytes) / 1024.0;
                      }),
                 "%.1f")
                .c_str());
    }
    std::printf("\n");
}

// The reader's CPU plus its X server's, per run.
Spread DrawingCpu(const std::vector<Result>& results) {
    return Over(results, [](const Result& r) { return r.cpuPercent + r.xCpuPercent; });
}

double Ratio(double ours, double theirs) {
    return theirs > 0 ? ours / theirs : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> readerNames{"qualven", "picocom"};
    std::vector<int> displays{-1, -1};
    int first = 1;
    for (; first + 1 < argc && std::string(argv[first]).rfind("--", 0) == 0; first += 2) {
        const std::string option = argv[first];
        if (option == "--readers") {
            readerNames = SplitList(argv[first + 1]);
        } else if (option == "--displays") {
            const auto numbers = SplitList(argv[first + 1]);
            for (std::size_t index = 0; index < numbers.size() && index < 2; ++index) {
                displays[index] = std::stoi(numbers[index]);
            }
        } else {
            readers::Die("unknown option " + option);
        }
    }
    if (argc - first < 2) {
        std::fprintf(stderr,
                     "usage: %s [--readers r1,r2,...] [--displays N,M] <subject> <captures "
                     "folder> [seconds per run] [runs] [case ...]\n",
                     argv[0]);
        return 2;
    }
    const std::string subjectPath = argv[first];
    const std::string captures = argv[first + 1];
    const double seconds = argc > first + 2 ? std::stod(argv[first + 2]) : 10;
    const int runs = argc > first + 3 ? std::stoi(argv[first + 3]) : 3;
    std::vector<Case> cases;
    for (int index = first + 4; index < argc; ++index) {
        cases.push_back(ParseCase(argv[index]));
    }
    if (cases.empty()) {
        for (const double rate : {960.0, 30000.0, 300000.0}) {
            for (const char* delivery : {"1ms", "16ms", "1k"}) {
                cases.push_back(Case{rate, delivery});
            }
        }
    }

    std::vector<std::string> frames;
    for (const auto& capture : reliability::LoadCaptures(captures)) {
        for (auto& frame : reliability::CompleteFrames(capture)) {
            frames.push_back(std::move(frame));
        }
    }
    if (frames.empty()) {
        readers::Die("no frames in the captures");
    }

    const auto work =
        std::filesystem::temp_directory_path() / ("qualven-paced-" + std::to_string(::getpid()));
    const std::string programFolder = (work / "program").string();
    const std::string logFolder = (work / "program" / "enregistrements").string();
    const std::string picocomFolder = (work / "picocom").string();
    const std::string picocomLog = picocomFolder + "/picocom.log";
    const std::vector<std::string> picocom{"picocom", "-b",        "9600",     "-d",
                                           "7",       "-p",        "o",        "-f",
                                           "n",       "--logfile", picocomLog, "{line}"};

    std::unique_ptr<readers::XServer> programX;
    std::unique_ptr<readers::XServer> xtermX;
    std::vector<Reader> readerList;
    for (const auto& name : readerNames) {
        if (name == "qualven") {
            readerList.push_back(
                Reader{name,
                       {"env", "QT_QPA_PLATFORM=offscreen", subjectPath, "{line}", programFolder},
                       true,
                       nullptr});
        } else if (name == "qualven-x") {
            programX = std::make_unique<readers::XServer>(displays[0]);
            readerList.push_back(
                Reader{name,
                       {"env", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + programX->Display(), subjectPath,
                        "{line}", programFolder},
                       true,
                       programX.get()});
        } else if (name == "xterm") {
            xtermX = std::make_unique<readers::XServer>(displays[1]);
            std::vector<std::string> command{"xterm", "-display", xtermX->Display(), "-e"};
            command.insert(command.end(), picocom.begin(), picocom.end());
            readerList.push_back(Reader{name, command, false, xtermX.get()});
        } else if (name == "picocom") {
            readerList.push_back(Reader{name, picocom, false, nullptr});
        } else {
            readers::Die("unknown reader " + name + " (qualven, qualven-x, xterm, picocom)");
        }
    }

    std::printf("%d runs of about %.0f s per case and reader, alternating; load is the "
                "machine's 1-minute average\n",
                runs, seconds);
    std::printf("%-13s %-9s %3s %6s %6s %8s %6s %6s %7s %6s %8s %7s %7s %7s %7s %5s\n", "case",
                "reader", "run", "CPU%", "X CPU%", "us/write", "writes", "deliv", "logged%",
                "equal", "shown%", "dropped", "p99 ms", "max ms", "peak MB", "load");
    std::map<std::string, std::map<std::string, std::vector<Result>>> all;
    std::map<std::string, double> totals;
    bool allLogged = true;
    for (const Case& pace : cases) {
        const Stream stream =
            MakeStream(frames, static_cast<std::size_t>(pace.bytesPerSecond * seconds));
        const double total = static_cast<double>(stream.bytes.size());
        totals[pace.Name()] = total;
        for (int run = 0; run < runs; ++run) {
            for (std::size_t turn = 0; turn < readerList.size(); ++turn) {
                // Each run starts with the next reader, so none is always first.
                const Reader& subject =
                    readerList[(turn + static_cast<std::size_t>(run)) % readerList.size()];
                std::filesystem::remove_all(work);
                std::filesystem::create_directories(logFolder);
                std::filesystem::create_directories(picocomFolder);
                const Result result =
                    RunOnce(subject, subject.isProgram ? logFolder : picocomFolder, picocomLog,
                            stream, pace, seconds);
                all[pace.Name()][subject.name].push_back(result);
                allLogged = allLogged && result.logEqualsStream;
                PrintRun(pace.Name(), subject.name, run, result, subject.isProgram, total);
            }
        }
    }
    std::filesystem::remove_all(work);

    std::printf("\nmedians [ranges] over the runs\n");
    for (const Case& pace : cases) {
        auto& byReader = all[pace.Name()];
        std::printf("\n%s (%.0f bytes)\n", pace.Name().c_str(), totals[pace.Name()]);
        for (const Reader& subject : readerList) {
            PrintMedians(subject.name, byReader[subject.name], subject.isProgram,
                         totals[pace.Name()]);
        }
    }

    // The comparison against a reader that draws: each reader's CPU plus its X
    // server's; medians [ranges] of the runs, and the ratios of the medians.
    const bool drawing =
        all.begin()->second.count("qualven-x") != 0 && all.begin()->second.count("xterm") != 0;
    const std::string program = drawing ? "qualven-x" : "qualven";
    std::printf("\n| feed | this program (+ X server) | picocom in xterm (+ X server) | picocom "
                "alone | program+X / xterm+picocom+X | program / picocom alone |\n"
                "|---|---|---|---|---|---|\n");
    for (const Case& pace : cases) {
        auto& byReader = all[pace.Name()];
        const auto& ours = byReader[program];
        const auto& xterm = byReader["xterm"];
        const auto& alone = byReader["picocom"];
        const auto cpu = [](const std::vector<Result>& results) {
            return Over(results, [](const Result& r) { return r.cpuPercent; });
        };
        const auto xCpu = [](const std::vector<Result>& results) {
            return Over(results, [](const Result& r) { return r.xCpuPercent; });
        };
        std::printf("| %s | %s + %s | %s + %s | %s | %.2f | %.2f |\n", pace.Name().c_str(),
                    Show(cpu(ours), "%.2f").c_str(), Show(xCpu(ours), "%.2f").c_str(),
                    Show(cpu(xterm), "%.2f").c_str(), Show(xCpu(xterm), "%.2f").c_str(),
                    Show(cpu(alone), "%.2f").c_str(),
                    Ratio(DrawingCpu(ours).median, DrawingCpu(xterm).median),
                    Ratio(cpu(ours).median, cpu(alone).median));
    }
    return allLogged ? 0 : 1;
}
