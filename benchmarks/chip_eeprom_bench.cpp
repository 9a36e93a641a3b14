// What the check's chip step costs: the EEPROM read, its decoding and the
// comparison, on the simulated driver and on the libftdi backend against the
// FT232R emulated under umockdev (run under umockdev-wrapper, or with
// LD_PRELOAD=libumockdev-preload.so.0, for the latter).
#include "adapter/chip_configuration.h"
#include "adapter/libftdi_driver.h"
#include "adapter/sim_driver.h"
#include "tests/adapter/emulated_ftdi_box.h"

#include <benchmark/benchmark.h>

namespace {

const std::string BoxDescription = "Interface USB -> Compteur";

// Open, read, close: what the box does for the step.
void ReadThrough(benchmark::State& state, adapter::FtDriver& driver) {
    for (auto _ : state) {
        adapter::FtHandle handle = 0;
        std::vector<std::uint8_t> image;
        if (driver.OpenByDescription(BoxDescription.c_str(), handle) != adapter::ft::Ok ||
            driver.ReadEeprom(handle, image) != adapter::ft::Ok) {
            state.SkipWithError("the EEPROM could not be read");
            return;
        }
        driver.Close(handle);
        benchmark::DoNotOptimize(image.data());
    }
}

void SimulatedEepromRead(benchmark::State& state) {
    adapter::SimDriver driver({{BoxDescription, "pts/1", {}, "SIM00001"}});
    ReadThrough(state, driver);
}
BENCHMARK(SimulatedEepromRead);

void EmulatedFt232rEepromRead(benchmark::State& state) {
    if (!adapter::testing::EmulatedFtdiBox::Available()) {
        state.SkipWithError("needs the USB emulation: run under umockdev-wrapper");
        return;
    }
    adapter::testing::EmulatedFtdiBox box(BoxDescription, "ttyUSB0");
    adapter::LibftdiDriver driver;
    ReadThrough(state, driver);
}
BENCHMARK(EmulatedFt232rEepromRead)->Unit(benchmark::kMillisecond);

void DecodeAndCompare(benchmark::State& state) {
    const std::vector<std::uint8_t> image = adapter::BoxEepromImage(BoxDescription, "SIM00001");
    const adapter::ExpectedChipConfiguration expected;
    for (auto _ : state) {
        const adapter::ChipConfiguration chip = adapter::DecodeFt232rEeprom(image);
        benchmark::DoNotOptimize(adapter::ChipFaults(chip, expected, BoxDescription, 2));
    }
}
BENCHMARK(DecodeAndCompare);

} // namespace

BENCHMARK_MAIN();
