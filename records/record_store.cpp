/*
 * Filters and sorts lists of records already in memory, and words their count. The lists come by
 * value, so the caller's copy keeps its order unless it is moved in.
 */
#include "record_store.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace records {

namespace {

// Compares the day first and the time only within one day: 2026-03-09 at 23:00 comes before
// 2026-03-10 at 08:00.
bool Earlier(const CheckRecord& a, const CheckRecord& b) {
    return std::tie(a.date, a.time) < std::tie(b.date, b.time);
}

} // namespace

std::string RecordCountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " bilan" : " bilans");
}

std::vector<CheckRecord> NewestFirst(std::vector<CheckRecord> records, std::size_t count) {
    // Stable, so that checks of the same second keep their order of arrival.
    std::stable_sort(records.begin(), records.end(),
                     [](const CheckRecord& a, const CheckRecord& b) { return Earlier(b, a); });
    // The cut follows the sort, so the oldest records are the ones dropped. Without the test,
    // resize would add blank records to a shorter list.
    if (records.size() > count)
        records.resize(count);
    return records;
}

std::vector<CheckRecord> OfDay(std::vector<CheckRecord> records, const std::string& date) {
    std::erase_if(records, [&](const CheckRecord& record) { return record.date != date; });
    std::stable_sort(records.begin(), records.end(), Earlier);
    return records;
}

std::vector<CheckRecord> OfSerialNumber(std::vector<CheckRecord> records,
                                        const std::string& serialNumber) {
    std::erase_if(records,
                  [&](const CheckRecord& record) { return record.serialNumber != serialNumber; });
    std::stable_sort(records.begin(), records.end(), Earlier);
    return records;
}

} // namespace records
