#pragma once

#include "load_model.h"
#include "meter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct StandardMeterSettings {
    std::string adsc = "041876097236";
    std::string prm = "24157893211843";
    // Subscribed and cut-off apparent power, kVA.
    int subscribedKva = 12;
    // Peak power of the solar panels, W; 0 for none.
    double solarPeakWatts = 3000.0;
    std::uint32_t seed = 2;
};

// A three-phase Linky meter in Standard mode with the Tempo option, drawing
// from the grid and injecting a solar surplus: 63 groups, frames of about
// 1,440 bytes.
class StandardMeter final : public Meter {
public:
    explicit StandardMeter(StandardMeterSettings settings);

    tic::Mode Mode() const override { return tic::Mode::Standard; }
    std::string NextFrame(MeterTime now) override;

private:
    struct Peak {
        double va = 0;
        MeterTime at{};
    };
    // The mean of a quantity over fixed periods (load curve, mean voltage).
    struct PeriodMean {
        double sum = 0;
        double seconds = 0;
        double value = 0;
        MeterTime end{};
        double previousValue = 0;
        MeterTime previousEnd{};
    };

    void MoveOn(MeterTime now);
    void ClosePeriods(MeterTime now);
    double SolarWatts(MeterTime now) const;

    StandardMeterSettings settings_;
    std::array<LoadModel, 3> loads_;
    std::array<double, 3> volts_{232.0, 236.0, 240.0};
    std::array<double, 3> netVa_{};
    double injectedVa_ = 0;

    double eastWh_ = 11'604'109.0;
    double eaitWh_ = 671'631.0;
    std::array<double, 10> easfWh_{};
    std::array<double, 4> easdWh_{};
    std::array<double, 4> erqVarh_{2'970'842.0, 204'084.0, 84'948.0, 774'332.0};

    std::array<Peak, 4> drawnPeaks_{};
    std::array<Peak, 4> drawnPeaksYesterday_{};
    Peak injectedPeak_;
    Peak injectedPeakYesterday_;
    std::chrono::local_days peakDay_{};

    PeriodMean drawnCurve_;
    PeriodMean injectedCurve_;
    std::array<PeriodMean, 3> meanVolts_{};

    std::uint32_t noise_;
    std::optional<MeterTime> last_;
};

} // namespace sim
