// Cost of the simulated box's work per simulated second: frames built and
// paced, and the bit-level receiver used when the speeds differ.
#include "sim/historique_meter.h"
#include "sim/line_receiver.h"
#include "sim/meter_line.h"
#include "sim/standard_meter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

const sim::MeterTime Start{std::chrono::sys_days{std::chrono::year{2024} / 5 / 6}};

sim::MeterLine StandardLine() {
    return sim::MeterLine(std::make_unique<sim::StandardMeter>(sim::StandardMeterSettings{}),
                          {.start = Start});
}

void StandardFrame(benchmark::State& state) {
    sim::StandardMeter meter({});
    sim::MeterTime now = Start;
    for (auto _ : state) {
        now += std::chrono::milliseconds{1500};
        benchmark::DoNotOptimize(meter.NextFrame(now));
    }
}
BENCHMARK(StandardFrame);

void StandardLineSecond(benchmark::State& state) {
    sim::MeterLine line = StandardLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(line.Advance(std::chrono::seconds{1}));
}
BENCHMARK(StandardLineSecond);

// A 9600 bit/s meter read at 1200 bit/s, one simulated second per iteration.
void MismatchedReceiverSecond(benchmark::State& state) {
    sim::MeterLine line = StandardLine();
    sim::LineReceiver receiver(9600, 1200);
    for (auto _ : state) {
        const auto segments = line.Advance(std::chrono::seconds{1});
        benchmark::DoNotOptimize(receiver.Receive(segments));
    }
}
BENCHMARK(MismatchedReceiverSecond);

} // namespace

BENCHMARK_MAIN();
