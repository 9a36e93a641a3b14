#pragma once

#include "records/check_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A test station's view of its record: what the operator at the bench wants
// to know at a glance. Dates are "yyyy-MM-dd" and times "HH:mm:ss", as the
// record keeps them.
namespace station {

inline constexpr char Conforme[] = "CONFORME";
inline constexpr char NonConforme[] = "NON CONFORME";
inline constexpr char Cancelled[] = "annulé";

struct DayCounters {
    // Checks that reached a verdict: good plus failed.
    int tested = 0;
    int good = 0;
    int failed = 0;
    // Checks stopped before their verdict (box removed, bench stopped); not
    // among the tested.
    int cancelled = 0;
    // Checks of a reference box proving the bench: counted apart, in none of
    // the above.
    int benchChecks = 0;
    // Boxes whose first try reached its verdict today, and those of them
    // good at that try: the first-pass yield is their ratio.
    int firstTries = 0;
    int firstTryGood = 0;

    bool operator==(const DayCounters&) const = default;
};

// The counters of the checks made on date. Records of other days, and
// records whose verdict is none of the three words (a damaged line), count
// nowhere.
DayCounters CountDay(const std::vector<records::CheckRecord>& checks, std::string_view date);

// "1er essai : 92 % (11/12)": the first-pass yield of the counters; "1er
// essai : –" before the first box's first try.
std::string FirstPassYieldText(const DayCounters& counters);

// The latest check of date that reached a verdict for the box of that USB
// serial number; none when there is none, or when serialNumber is empty (a
// box without one cannot be told from another). Of two checks at the same
// second, the later in the record wins.
std::optional<records::CheckRecord>
LastVerdictOfDay(const std::vector<records::CheckRecord>& checks, std::string_view serialNumber,
                 std::string_view date);

// "déjà testée à 10:42 : CONFORME" (UTF-8), from an earlier check.
std::string AlreadyTestedText(const records::CheckRecord& earlier);

} // namespace station
