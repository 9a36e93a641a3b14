/*
 * Reads the check records to produce a day's counters, the first-pass yield and the last verdict
 * of one box, along with the French texts that show them. Nothing is kept between calls: each one
 * walks the whole list again and leaves the records unchanged.
 */
#include "station/day_summary.h"

#include <algorithm>
#include <set>

namespace station {

DayCounters CountDay(const std::vector<records::CheckRecord>& checks, std::string_view date) {
    DayCounters counters;
    // A box twice at its first try in the record (the same check kept by two
    // programs) is one box.
    std::set<std::string_view> firstTries;
    // Both sets hold views into the records, so they copy no text but rely on the list staying as
    // it is during the call.
    std::set<std::string_view> firstTryGood;
    for (const records::CheckRecord& check : checks) {
        if (check.date != date)
            continue;
        if (!check.benchCheck.empty()) {
            ++counters.benchChecks;
            continue;
        }
        const bool verdict = check.verdict == Conforme || check.verdict == NonConforme;
        // A box without a serial number counts among the tested but not in the yield. If two first
        // tries of one box disagree, the good one wins, as both sets then hold it.
        if (verdict && check.attempt == 1 && !check.serialNumber.empty()) {
            firstTries.insert(check.serialNumber);
            if (check.verdict == Conforme)
                firstTryGood.insert(check.serialNumber);
        }
        // These count records, not boxes: a box that fails its first try and passes its second
        // adds one to failed and one to good.
        if (check.verdict == Conforme) {
            ++counters.good;
        } else if (check.verdict == NonConforme) {
            ++counters.failed;
        } else if (check.verdict == Cancelled) {
            ++counters.cancelled;
        }
    }
    counters.tested = counters.good + counters.failed;
    counters.firstTries = static_cast<int>(firstTries.size());
    counters.firstTryGood = static_cast<int>(firstTryGood.size());
    return counters;
}

// 199 good boxes out of 200 give 19900 / 200 = 99, not 100. The test for zero also keeps the
// division valid.
std::string FirstPassYieldText(const DayCounters& counters) {
    if (counters.firstTries == 0)
        return "1er essai : –";
    // Rounded down: a yield shown as 100 % has no failure behind it.
    const int percent = counters.firstTryGood * 100 / counters.firstTries;
    return "1er essai : " + std::to_string(percent) + " % (" +
           std::to_string(counters.firstTryGood) + "/" + std::to_string(counters.firstTries) + ")";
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
        // Comparing the times as text works because zero-padded "HH:mm:ss" sorts in time order:
        // "09:05:00" comes before "10:42:00".
        if (latest == nullptr || check.time >= latest->time)
            latest = &check;
    }
    if (latest == nullptr)
        return std::nullopt;
    return *latest;
}

// "10:42:07" has eight characters and a colon at index 5, so it becomes "10:42"; a time of another
// length is shown whole.
std::string AlreadyTestedText(const records::CheckRecord& earlier) {
    // "HH:mm" of "HH:mm:ss"; a damaged time is shown as it stands.
    const std::string hoursMinutes = earlier.time.size() == 8 && earlier.time[5] == ':'
                                         ? earlier.time.substr(0, 5)
                                         : earlier.time;
    return "déjà testée à " + hoursMinutes + " : " + earlier.verdict;
}

} // namespace station
