#include "station/day_summary.h"

#include <algorithm>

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

} // namespace station
