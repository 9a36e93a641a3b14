#pragma once

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace report {

// The day that "yyyy-MM-dd" names, as the records write their dates; none
// for any other text or a day that does not exist.
inline std::optional<std::chrono::year_month_day> DayOf(std::string_view text) {
    int year = 0;
    unsigned month = 0, day = 0;
    const char* begin = text.data();
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        std::from_chars(begin, begin + 4, year).ptr != begin + 4 ||
        std::from_chars(begin + 5, begin + 7, month).ptr != begin + 7 ||
        std::from_chars(begin + 8, begin + 10, day).ptr != begin + 10)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok())
        return std::nullopt;
    return date;
}

} // namespace report
