/*
 * Produces the successive frames of a simulated meter from a load model and a set of energy
 * registers. NextFrame first adds the energy used since the previous call to the register active
 * now, then writes the groups of the chosen option from that same instant and power. RegisterAt
 * picks the register from the tariff calendar, and its index also selects the period label.
 */
#include "historique_meter.h"

#include "tariff_calendar.h"

#include <cmath>
#include <vector>

namespace sim {

namespace {

constexpr double Volts = 230.0;
constexpr double PowerFactor = 0.95;

// Both tables follow the index from RegisterAt, twice the colour plus 1 for peak, so their order
// and the values of TempoColour must change together.
constexpr std::array<const char*, 6> TempoRegisterLabels = {"BBRHCJB", "BBRHPJB", "BBRHCJW",
                                                            "BBRHPJW", "BBRHCJR", "BBRHPJR"};
constexpr std::array<const char*, 6> TempoPeriods = {"HCJB", "HPJB", "HCJW",
                                                     "HPJW", "HCJR", "HPJR"};

const char* TomorrowText(TempoColour colour) {
    switch (colour) {
    case TempoColour::Blue:
        return "BLEU";
    case TempoColour::White:
        return "BLAN";
    case TempoColour::Red:
        return "ROUG";
    }
    return "----";
}

} // namespace

// The load has a base of 150 VA and a ceiling of 90 % of the subscribed power: 0.9 * 230 * 30 =
// 6210 VA for 30 A, so IINST stays within 27 A. load_ is built from settings_, which must
// therefore stay declared before it.
HistoriqueMeter::HistoriqueMeter(HistoriqueMeterSettings settings)
    : settings_(std::move(settings))
    , load_(settings_.seed, 150.0, 0.9 * Volts * settings_.subscribedAmps) {
    // An installation some years old: millions of Wh on each register.
    for (std::size_t i = 0; i < registersWh_.size(); ++i)
        registersWh_[i] =
            1'000'000.0 * static_cast<double>(7 - i) + 123'456.0 * static_cast<double>(i);
}

std::size_t HistoriqueMeter::RegisterAt(const FrenchLocalTime& local) const {
    const std::size_t peak = IsOffPeak(local) ? 0 : 1;
    if (settings_.option == HistoriqueOption::Hc)
        return peak;
    // A peak hour on a white day gives 2 * 1 + 1 = 3, the HPJW register.
    return 2 * static_cast<std::size_t>(TempoColourOf(TempoDay(local))) + peak;
}

std::string HistoriqueMeter::NextFrame(MeterTime now) {
    const FrenchLocalTime local = ToFrenchLocalTime(now);
    const std::size_t active = RegisterAt(local);
    // The first call only records the time, so it adds no energy.
    if (last_ && now > *last_) {
        const std::chrono::duration<double> elapsed = now - *last_;
        // Read before Advance() changes it: the energy uses the mean of the powers at both ends.
        // From 2000 to 2200 VA over 3.6 s this adds 2100 * 0.95 * 3.6 / 3600 = 1.995 Wh, all to
        // the register active at the end of the interval.
        const double before = load_.Va();
        const double after = load_.Advance(elapsed);
        registersWh_[active] += 0.5 * (before + after) * PowerFactor * elapsed.count() / 3600.0;
    }
    last_ = now;

    const double va = load_.Va();
    // Rounded to the nearest 10 VA: 1234 VA is sent as 1230, with a current of 5 A.
    const long long papp = std::llround(va / 10.0) * 10;
    const long long iinst = std::llround(va / Volts);
    // Only full watt-hours show; the fraction stays in the register and counts later.
    const auto wh = [&](std::size_t i) {
        return Digits(std::llround(std::floor(registersWh_[i])), 9);
    };

    std::vector<TicGroup> groups;
    groups.push_back({"ADCO", {}, settings_.adco});
    if (settings_.option == HistoriqueOption::Hc) {
        groups.push_back({"OPTARIF", {}, "HC.."});
        groups.push_back({"ISOUSC", {}, Digits(settings_.subscribedAmps, 2)});
        groups.push_back({"HCHC", {}, wh(0)});
        groups.push_back({"HCHP", {}, wh(1)});
        groups.push_back({"PTEC", {}, active == 0 ? "HC.." : "HP.."});
    } else {
        groups.push_back({"OPTARIF", {}, "BBR("});
        groups.push_back({"ISOUSC", {}, Digits(settings_.subscribedAmps, 2)});
        for (std::size_t i = 0; i < TempoRegisterLabels.size(); ++i)
            groups.push_back({TempoRegisterLabels[i], {}, wh(i)});
        groups.push_back({"PTEC", {}, TempoPeriods[active]});
        // Tomorrow's colour is announced in the evening.
        const auto hour = std::chrono::floor<std::chrono::hours>(
                              local.time - std::chrono::floor<std::chrono::days>(local.time))
                              .count();
        // The announcement runs past midnight, from 20:00 to 05:59, hence the "or".
        const bool announced = hour >= 20 || hour < 6;
        groups.push_back({"DEMAIN",
                          {},
                          announced
                              ? TomorrowText(TempoColourOf(TempoDay(local) + std::chrono::days{1}))
                              : "----"});
    }
    groups.push_back({"IINST", {}, Digits(iinst, 3)});
    groups.push_back({"IMAX", {}, "090"});
    groups.push_back({"PAPP", {}, Digits(papp, 5)});
    groups.push_back({"HHPHC", {}, settings_.option == HistoriqueOption::Hc ? "A" : "Y"});
    groups.push_back({"MOTDETAT", {}, "000000"});
    return EncodeFrame(tic::Mode::Historique, groups);
}

} // namespace sim
