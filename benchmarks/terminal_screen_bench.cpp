// Bytes per second of the terminal's character screen on the real captures,
// fed in chunks of at most 1024 bytes with the changes cleared after each
// chunk, as the view does.

#include "bench_captures.h"
#include "terminal/terminal_screen.h"

#include <benchmark/benchmark.h>

namespace {

void FeedChunks(benchmark::State& state, const std::string& stream) {
    if (stream.empty()) {
        state.SkipWithError("capture not found");
        return;
    }
    const auto chunks = bench::Chunks(stream, terminal::TerminalScreen::MaxChunkSize);
    terminal::TerminalScreen screen;
    for (auto _ : state) {
        for (const std::string_view chunk : chunks) {
            screen.ReceiveChunk(chunk);
            screen.ClearChanges();
        }
        benchmark::DoNotOptimize(screen.CaretRow());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

void BM_ScreenOnCapture(benchmark::State& state) {
    const char* name = bench::CaptureNames[state.range(0)];
    state.SetLabel(name);
    FeedChunks(state, bench::ReadCapture(name));
}
BENCHMARK(BM_ScreenOnCapture)->DenseRange(0, std::size(bench::CaptureNames) - 1);

// All four captures back to back: the figure for the model as a whole.
void BM_ScreenOnAllCaptures(benchmark::State& state) {
    std::string stream;
    for (const char* name : bench::CaptureNames) {
        stream += bench::ReadCapture(name);
    }
    FeedChunks(state, stream);
}
BENCHMARK(BM_ScreenOnAllCaptures);

// The worst case for scrolling: a line feed per byte on the last row.
void BM_ScreenLineFeedsOnly(benchmark::State& state) {
    FeedChunks(state, std::string(1024, '\n'));
}
BENCHMARK(BM_ScreenLineFeedsOnly);

} // namespace

BENCHMARK_MAIN();
