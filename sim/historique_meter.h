#pragma once

#include "load_model.h"
#include "meter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

enum class HistoriqueOption { Hc, Tempo };

struct HistoriqueMeterSettings {
    HistoriqueOption option = HistoriqueOption::Hc;
    std::string adco = "031328187235";
    // Subscribed current, A.
    int subscribedAmps = 30;
    std::uint32_t seed = 1;
};

// A single-phase meter in Historique mode, with the off-peak (HC) or the
// Tempo option: frames of about 170 (HC) to 260 (Tempo) bytes.
class HistoriqueMeter final : public Meter {
public:
    explicit HistoriqueMeter(HistoriqueMeterSettings settings);

    tic::Mode Mode() const override { return tic::Mode::Historique; }
    std::string NextFrame(MeterTime now) override;

private:
    // Index of the energy register that counts at this instant: 0 off-peak, 1
    // peak for HC; HCJB, HPJB, HCJW, HPJW, HCJR, HPJR for Tempo.
    std::size_t RegisterAt(const FrenchLocalTime& local) const;

    HistoriqueMeterSettings settings_;
    LoadModel load_;
    std::array<double, 6> registersWh_{};
    std::optional<MeterTime> last_;
};

} // namespace sim
