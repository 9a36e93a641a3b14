#pragma once

#include <limits>
#include <string_view>

// Values that a check measures, judged against limits with a marginal band.
// Plain C++, header only: the station profile that holds the limits is read
// before anything of the check exists.
namespace boxcheck {

// The bounds of a measured value. A value passes from low to high, both
// included; a passing value is marginal when it lies less than margin inside
// a finite bound, so a margin of 0 makes none marginal. An infinite bound is
// no bound.
struct ValueLimit {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    double margin = 0;

    bool HasLow() const { return low > -std::numeric_limits<double>::infinity(); }
    bool HasHigh() const { return high < std::numeric_limits<double>::infinity(); }
    bool operator==(const ValueLimit&) const = default;
};

enum class MeasurementOutcome { Passed, Marginal, Failed };

inline MeasurementOutcome Judge(double value, const ValueLimit& limit) {
    if (!(value >= limit.low && value <= limit.high)) // NaN fails too
        return MeasurementOutcome::Failed;
    if ((limit.HasLow() && value < limit.low + limit.margin) ||
        (limit.HasHigh() && value > limit.high - limit.margin))
        return MeasurementOutcome::Marginal;
    return MeasurementOutcome::Passed;
}

// As the record and the spreadsheet copy say it.
inline std::string_view OutcomeText(MeasurementOutcome outcome) {
    switch (outcome) {
    case MeasurementOutcome::Passed:
        return "conforme";
    case MeasurementOutcome::Marginal:
        return "limite";
    case MeasurementOutcome::Failed:
        break;
    }
    return "non conforme";
}

// What each meter's reading gives, measured per meter.
struct MeterLimits {
    // From the opening of the meter's line to its first byte, and to its
    // first frame that checks.
    ValueLimit firstByteMs;
    ValueLimit firstValidFrameMs;
    ValueLimit framesRead;
    ValueLimit framesFailing;
    // Bytes per second from the first byte to the last, against the mode's
    // nominal rate (120 B/s in Historique, 960 B/s in Standard), in percent.
    ValueLimit ratePercent;
    bool operator==(const MeterLimits&) const = default;
};

// Every limit of the check's measurements; by default only the silence is
// bounded, as the check always was.
struct MeasurementLimits {
    MeterLimits meter;
    // Bytes received while no meter is routed: none.
    ValueLimit silenceBytes{-std::numeric_limits<double>::infinity(), 0, 0};
    // How long the chip takes a switching request.
    ValueLimit switchingMs;
    bool operator==(const MeasurementLimits&) const = default;
};

} // namespace boxcheck
