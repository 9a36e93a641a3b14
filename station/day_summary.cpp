#include "station/day_summary.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace station {

DayCounters CountDay(const std::vector<records::CheckRecord>& checks, std::string_view date) {
    DayCounters counters;
    for (const records::CheckRecord& check : checks) {
        if (check.date != date)
            continue;
        if (check.verdict == Conforme) {
            ++counters.good;
        } else if (check.verdict == NonConforme) {
            ++counters.failed;
        } else if (check.verdict == Cancelled) {
            ++counters.cancelled;
        }
    }
    counters.tested = counters.good + counters.failed;
    return counters;
}

std::optional<records::CheckRecord>
LastVerdictOfDay(const std::vector<records::CheckRecord>& checks, std::string_view serialNumber,
                 std::string_view date) {
    if (serialNumber.empty())
        return std::nullopt;
    const records::CheckRecord* latest = nullptr;
    for (const records::CheckRecord& check : checks) {
        if (check.serialNumber != serialNumber || check.date != date ||
            (check.verdict != Conforme && check.verdict != NonConforme))
            continue;
        if (latest == nullptr || check.time >= latest->time)
            latest = &check;
    }
    if (latest == nullptr)
        return std::nullopt;
    return *latest;
}

std::string AlreadyTestedText(const records::CheckRecord& earlier) {
    // "HH:mm" of "HH:mm:ss"; a damaged time is shown as it stands.
    const std::string hoursMinutes = earlier.time.size() == 8 && earlier.time[5] == ':'
                                         ? earlier.time.substr(0, 5)
                                         : earlier.time;
    return "déjà testée à " + hoursMinutes + " : " + earlier.verdict;
}

std::vector<records::CheckRecord> NewestFirst(std::vector<records::CheckRecord> checks,
                                              std::size_t count) {
    std::vector<std::size_t> order(checks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key = [&checks](std::size_t index) {
        return std::tuple<const std::string&, const std::string&, std::size_t>(
            checks[index].date, checks[index].time, index);
    };
    std::sort(order.begin(), order.end(),
              [&key](std::size_t a, std::size_t b) { return key(a) > key(b); });
    order.resize(std::min(count, order.size()));
    std::vector<records::CheckRecord> newest;
    newest.reserve(order.size());
    for (const std::size_t index : order)
        newest.push_back(std::move(checks[index]));
    return newest;
}

} // namespace station
