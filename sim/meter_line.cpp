/*
 * Plays a meter's frames onto a simulated line, counting time in bits. Advance turns elapsed time
 * into whole bits and spends them on silence and characters in turn; when a frame and its gap are
 * over, StartFrame fetches the next one and AddBitErrors may alter it. The position in the frame,
 * character and gap is kept between calls, so a step may end anywhere.
 */
#include "meter_line.h"

#include "line_pacing.h"

#include <algorithm>

namespace sim {

// The meter must not be null: its mode is read here, after meter_ has taken it over, so meter_
// must stay declared before mode_.
MeterLine::MeterLine(std::unique_ptr<Meter> meter, MeterLineSettings settings)
    : meter_(std::move(meter))
    , mode_(meter_->Mode())
    , settings_(settings)
    , rng_(settings.seed)
    , noise_(settings.seed ^ 0x9E3779B9u) {}

MeterTime MeterLine::Now() const {
    // Computed from the total bit count, so rounding to milliseconds does not add up: 1200 bits at
    // 1200 bit/s make 1000 ms.
    const auto elapsed = std::chrono::milliseconds(
        static_cast<std::int64_t>(bitClock_ * 1000u / static_cast<std::uint64_t>(BitsPerSecond())));
    return settings_.start + elapsed;
}

void MeterLine::StartFrame() {
    frame_ = meter_->NextFrame(Now());
    sent_ = 0;
    bitsIntoCharacter_ = 0;
    // With more than 2 bytes the range 1 to size - 2 is valid: the first byte stays and at least
    // the last two give way to EOT.
    if (mode_ == tic::Mode::Historique && frame_.size() > 2 &&
        std::bernoulli_distribution(settings_.eotProbability)(rng_)) {
        const std::size_t cut =
            std::uniform_int_distribution<std::size_t>(1, frame_.size() - 2)(rng_);
        frame_.resize(cut);
        frame_ += Eot;
    }
    AddBitErrors();
}

void MeterLine::AddBitErrors() {
    if (settings_.bitErrorRate <= 0.0)
        return;
    std::bernoulli_distribution flips(settings_.bitErrorRate);
    std::uniform_int_distribution<int> dataBit(0, 6);
    for (char& byte : frame_) {
        if (flips(noise_))
            byte = static_cast<char>(byte ^ (1 << dataBit(noise_)));
    }
}

std::vector<LineSegment> MeterLine::Advance(std::chrono::nanoseconds elapsed) {
    std::vector<LineSegment> segments;
    if (elapsed.count() <= 0)
        return segments;
    const auto speed = static_cast<std::uint64_t>(BitsPerSecond());
    // 1 ms at 1200 bit/s gives 1,200,000,000: one bit now, and 200,000,000 carried to the next
    // step.
    const std::uint64_t scaled = carry_ + static_cast<std::uint64_t>(elapsed.count()) * speed;
    std::uint64_t bits = scaled / 1'000'000'000u;
    carry_ = scaled % 1'000'000'000u;

    while (bits > 0) {
        if (gapLeft_ > 0) {
            const std::uint64_t idle = std::min(bits, gapLeft_);
            // Within a segment silence comes before the bytes, so a gap that follows bytes needs a
            // new segment.
            if (segments.empty() || !segments.back().bytes.empty())
                segments.emplace_back();
            segments.back().idleBits += idle;
            gapLeft_ -= idle;
            bits -= idle;
            bitClock_ += idle;
            continue;
        }
        if (sent_ == frame_.size())
            StartFrame();
        if (segments.empty())
            segments.emplace_back();
        const auto needed = static_cast<std::uint64_t>(BitsPerCharacter - bitsIntoCharacter_);
        // The bits of an unfinished character are remembered, and its byte is handed out by the
        // call that completes it.
        if (bits < needed) {
            bitsIntoCharacter_ += static_cast<int>(bits);
            bitClock_ += bits;
            break;
        }
        bits -= needed;
        bitClock_ += needed;
        bitsIntoCharacter_ = 0;
        segments.back().bytes += frame_[sent_++];
        if (sent_ == frame_.size()) {
            const auto gapMicros = std::uniform_int_distribution<std::int64_t>(
                ShortestFrameGap.count(), LongestFrameGap.count())(rng_);
            // The shortest gap, 16.7 ms, makes 20 bits at 1200 bit/s. At least one bit keeps two
            // frames from touching.
            gapLeft_ = std::max<std::uint64_t>(
                1, BitTimes(std::chrono::microseconds(gapMicros), BitsPerSecond()));
        }
    }
    return segments;
}

} // namespace sim
