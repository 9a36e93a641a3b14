// Bytes per second of the frame checker, and of the reading statistics that
// run it, on the frames the splitter cuts from the real captures; and the
// allocations each makes once running, counted by a replaced operator new.

#include "bench_captures.h"
#include "checking/frame_checker.h"
#include "checking/reading_statistics.h"
#include "frames/frame_splitter.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {

std::size_t allocations = 0;

} // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

struct Frames {
    std::vector<std::string> frames;
    std::size_t bytes = 0;
};

// Cut by the program's splitter, in chunks of at most 1024 bytes as the line
// delivers them.
Frames CutFrames(const std::string& stream) {
    Frames cut;
    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    splitter.SetStopString("\r\x03");
    splitter.SetOnPacket([&cut](std::string_view frame) {
        cut.frames.emplace_back(frame);
        cut.bytes += frame.size();
    });
    for (const std::string_view chunk : bench::Chunks(stream, 1024)) {
        splitter.HandleChunk(chunk);
    }
    return cut;
}

// Runs check over every frame, once untimed so that reused buffers reach
// their size, then timed; reports bytes and allocations per frame.
template <typename Check>
void RunOverFrames(benchmark::State& state, const Frames& cut, Check check) {
    if (cut.frames.empty()) {
        state.SkipWithError("no frame in the capture");
        return;
    }
    for (const std::string& frame : cut.frames) {
        check(frame);
    }
    const std::size_t before = allocations;
    for (auto _ : state) {
        for (const std::string& frame : cut.frames) {
            check(frame);
        }
    }
    const std::size_t made = allocations - before;
    const auto frames =
        static_cast<double>(state.iterations()) * static_cast<double>(cut.frames.size());
    state.counters["allocs_per_frame"] = static_cast<double>(made) / frames;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(cut.bytes));
}

void CheckEachFrame(benchmark::State& state, const Frames& cut) {
    checking::FrameCheck result;
    RunOverFrames(state, cut, [&result](std::string_view frame) {
        checking::CheckFrame(frame, result);
        benchmark::DoNotOptimize(result.groups);
    });
}

std::string AllCaptures() {
    std::string stream;
    for (const char* name : bench::CaptureNames) {
        stream += bench::ReadCapture(name);
    }
    return stream;
}

void BM_CheckerOnCapture(benchmark::State& state) {
    const char* name = bench::CaptureNames[state.range(0)];
    state.SetLabel(name);
    CheckEachFrame(state, CutFrames(bench::ReadCapture(name)));
}
BENCHMARK(BM_CheckerOnCapture)->DenseRange(0, std::size(bench::CaptureNames) - 1);

// All four captures: the figure held against the target.
void BM_CheckerOnAllCaptures(benchmark::State& state) {
    CheckEachFrame(state, CutFrames(AllCaptures()));
}
BENCHMARK(BM_CheckerOnAllCaptures);

// What a delivery adds for the status line: each frame checked and counted.
void BM_StatisticsOnAllCaptures(benchmark::State& state) {
    checking::ReadingStatistics statistics;
    const auto now = checking::ReadingStatistics::TimePoint{};
    statistics.Reset(now);
    RunOverFrames(state, CutFrames(AllCaptures()), [&](std::string_view frame) {
        statistics.CountBytes(frame.size(), now);
        benchmark::DoNotOptimize(statistics.CountFrame(frame, now).groups);
    });
}
BENCHMARK(BM_StatisticsOnAllCaptures);

// The whole delivery path behind the view: chunks of 1024 bytes through the
// splitter to the statistics. The splitter hands each frame out as a copy of
// its own, so this one allocates once per frame longer than the short-string
// buffer: the figure also shows that the allocation count sees allocations.
void BM_SplitterAndStatisticsOnAllCaptures(benchmark::State& state) {
    const std::string stream = AllCaptures();
    const auto chunks = bench::Chunks(stream, 1024);
    const auto now = checking::ReadingStatistics::TimePoint{};
    checking::ReadingStatistics statistics;
    statistics.Reset(now);
    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    splitter.SetStopString("\r\x03");
    splitter.SetOnPacket([&](std::string_view frame) { statistics.CountFrame(frame, now); });
    const auto feed = [&] {
        for (const std::string_view chunk : chunks) {
            statistics.CountBytes(chunk.size(), now);
            splitter.HandleChunk(chunk);
        }
    };
    feed();
    const std::uint64_t framesBefore = statistics.Frames();
    const std::size_t before = allocations;
    for (auto _ : state) {
        feed();
    }
    const std::size_t made = allocations - before;
    state.counters["allocs_per_frame"] =
        static_cast<double>(made) / static_cast<double>(statistics.Frames() - framesBefore);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_SplitterAndStatisticsOnAllCaptures);

} // namespace

BENCHMARK_MAIN();
