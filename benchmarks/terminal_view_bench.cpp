// Time for the terminal view to handle one 1024-byte chunk of TIC text: the
// screen update and the repaint it causes, on the offscreen platform, with the
// view at its size in the main window.

#include "bench_captures.h"
#include "terminal/terminal_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

void HandleChunks(benchmark::State& state, bool originAtBottom) {
    const std::string stream = bench::ReadCapture("std_mono_lains.bin");
    if (stream.empty()) {
        state.SkipWithError("capture not found");
        return;
    }
    const auto chunks = bench::Chunks(stream, terminal::TerminalScreen::MaxChunkSize);

    terminal::TerminalView view;
    view.resize(view.sizeHint());
    view.show();
    view.verticalScrollBar()->setValue(originAtBottom ? view.verticalScrollBar()->maximum() : 0);
    QCoreApplication::processEvents();

    std::size_t next = 0;
    std::int64_t bytes = 0;
    const int paintsBefore = view.PaintCount();
    for (auto _ : state) {
        const std::string_view chunk = chunks[next];
        next = (next + 1) % chunks.size();
        if (chunk.size() < terminal::TerminalScreen::MaxChunkSize) {
            // The capture's tail: keep every timed chunk at 1024 bytes.
            state.PauseTiming();
            view.ReceiveChunk(chunk);
            QCoreApplication::processEvents();
            state.ResumeTiming();
            continue;
        }
        view.ReceiveChunk(chunk);
        QCoreApplication::processEvents(); // the paint the chunk asked for
        bytes += static_cast<std::int64_t>(chunk.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["paints"] =
        benchmark::Counter(view.PaintCount() - paintsBefore, benchmark::Counter::kAvgIterations);
}

void BM_ViewChunkOriginAtTop(benchmark::State& state) {
    HandleChunks(state, false);
}
BENCHMARK(BM_ViewChunkOriginAtTop)->Unit(benchmark::kMicrosecond);

// The rows being written are in sight: every chunk's text is drawn.
void BM_ViewChunkOriginAtBottom(benchmark::State& state) {
    HandleChunks(state, true);
}
BENCHMARK(BM_ViewChunkOriginAtBottom)->Unit(benchmark::kMicrosecond);

// For comparison: a paint of the whole view, as when it is uncovered.
void BM_ViewFullRepaint(benchmark::State& state) {
    terminal::TerminalView view;
    view.resize(view.sizeHint());
    view.show();
    const std::string stream = bench::ReadCapture("std_mono_lains.bin");
    for (const std::string_view chunk : bench::Chunks(stream, 1024)) {
        view.ReceiveChunk(chunk);
    }
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_ViewFullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/fixedsys.ttf"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
