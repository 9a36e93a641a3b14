// Feeds arbitrary bytes to the station profile's reader: a text is either
// refused with where and why, or gives a profile that keeps every rule the
// reader stands for, and nothing else.

#include "station/station_profile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "station profile property broken: %s\n", what);
    std::abort();
}

void CheckLimit(const station::ValueLimit& limit) {
    // NaN is tested by name because low > high is false when either side is NaN.
    if (std::isnan(limit.low) || std::isnan(limit.high) || limit.low > limit.high)
        Fail("a limit's low above its high");
    // An open side is allowed, as low at minus infinity or high at plus infinity. Both bounds at
    // plus infinity would pass the order test above, so the wrong-sided infinities are refused
    // here.
    if (limit.low == std::numeric_limits<double>::infinity() ||
        limit.high == -std::numeric_limits<double>::infinity())
        Fail("a bound infinite on the other side");
    // isfinite also refuses NaN, which margin < 0 would let through.
    if (!std::isfinite(limit.margin) || limit.margin < 0)
        Fail("a margin that is not a finite number, positive or nil");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const station::ProfileParse parse = station::ParseStationProfile(text);
    if (!parse.profile) {
        if (parse.error.message.empty() || parse.error.line < 1)
            Fail("a refusal that says neither why nor where");
        return 0;
    }
    const station::StationProfile& profile = *parse.profile;
    if (profile.frames < 1 || profile.frames > 1000)
        Fail("frames out of range");
    // A limit is checked only if it is listed here, so one added to the profile needs an entry
    // too.
    for (const station::ValueLimit* limit :
         {&profile.meter.firstByteMs, &profile.meter.firstValidFrameMs, &profile.meter.framesRead,
          &profile.meter.framesFailing, &profile.meter.ratePercent, &profile.silenceBytes,
          &profile.switchingMs})
        CheckLimit(*limit);
    // This bound is stricter than CheckLimit: an open high side, allowed for the other limits,
    // fails here as above 600000, and so does a fraction such as 1.5.
    const double firstByte = profile.meter.firstByteMs.high;
    if (firstByte < 1 || firstByte > 600000 || firstByte != std::floor(firstByte))
        Fail("a first byte limit that the check cannot time");
    if (profile.models.empty())
        Fail("no model");
    std::size_t descriptions = 0;
    for (const station::BoxModel& model : profile.models) {
        if (model.usbDescriptions.empty() || model.meters < 1 || model.meters > 2)
            Fail("a model without description or with neither 1 nor 2 meters");
        descriptions += model.usbDescriptions.size();
    }
    // Only the totals are compared, not the texts: models with one and two descriptions need three
    // in the chip's list.
    if (profile.chip.descriptions.size() != descriptions)
        Fail("the chip's descriptions are not the models'");
    return 0;
}
