// The day's counters and the box already tested today, on records as a
// bench's store gives them back: several days, repeated boxes, damaged lines.
#include "row_name.h"
#include "station/day_summary.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using records::CheckRecord;
using station::DayCounters;

// Fills just the fields that the verdict counts and the search for a box read. The id matters only
// where a test must tell which of several records was returned.
CheckRecord Check(std::string date, std::string time, std::string serial, std::string verdict,
                  std::string id = {}) {
    CheckRecord check;
    check.id = std::move(id);
    check.date = std::move(date);
    check.time = std::move(time);
    check.serialNumber = std::move(serial);
    check.verdict = std::move(verdict);
    return check;
}

const std::string Today = "2026-12-15";

// A day at the bench, with the day before and a damaged line in between.
std::vector<CheckRecord> Day() {
    // In file order, which is also time order. Box A has a verdict and then a cancelled check, B
    // fails and then passes, and C carries an empty verdict as a damaged line would; b2 and d1
    // share a second but belong to different boxes.
    return {
        Check("2026-12-14", "17:59:59", "A", "NON CONFORME", "yesterday"),
        Check(Today, "10:42:05", "A", "CONFORME", "a1"),
        Check(Today, "10:43:10", "B", "NON CONFORME", "b1"),
        Check(Today, "10:44:00", "A", "annulé", "a2"),
        Check(Today, "10:45:30", "C", "", "damaged"),
        Check(Today, "10:46:00", "B", "CONFORME", "b2"),
        Check(Today, "10:46:00", "D", "CONFORME", "d1"),
    };
}

// The records to count, the day asked for and the counters due. Empty braces for expected mean
// that nothing at all was counted.
struct CountRow {
    std::string name;
    std::vector<CheckRecord> checks;
    std::string date;
    DayCounters expected;
};

class CountDay : public testing::TestWithParam<CountRow> {};

TEST_P(CountDay, CountsOnlyThatDaysVerdicts) {
    EXPECT_EQ(station::CountDay(GetParam().checks, GetParam().date), GetParam().expected);
}

// For Today, a1, b2 and d1 are good and b1 failed, which makes 4 tested, 3 good and 1 failed; a2
// is the 1 cancelled check and stays out of the tested count. The damaged line adds to none of
// them. Verdict words must match exactly, so "conforme" in lower case counts no more than "PASS"
// does.
INSTANTIATE_TEST_SUITE_P(Records, CountDay,
                         testing::Values(CountRow{"empty record", {}, Today, {}},
                                         CountRow{"a day at the bench", Day(), Today, {4, 3, 1, 1}},
                                         CountRow{
                                             "the day before", Day(), "2026-12-14", {1, 0, 1, 0}},
                                         CountRow{"a day with nothing", Day(), "2026-12-16", {}},
                                         CountRow{"old words are not counted",
                                                  {Check(Today, "08:00:00", "A", "PASS"),
                                                   Check(Today, "08:01:00", "A", "conforme")},
                                                  Today,
                                                  {}}),
                         RowName<CountRow>);

// All tries share one date and time, so the results can depend only on the verdict, the attempt
// number and the bench check mark.
CheckRecord Try(std::string serial, std::string verdict, int attempt, bool benchCheck = false) {
    CheckRecord check = Check(Today, "11:00:00", std::move(serial), std::move(verdict));
    check.attempt = attempt;
    // Left unset for a production box: a filled benchCheck is what sets a reference box's record
    // apart.
    if (benchCheck)
        check.benchCheck = "vérification du banc";
    return check;
}

// A shift's first tries: a box good at once, one failing then passing, one
// failing three times, one first seen yesterday, a reference box, a check
// cancelled at its first try and retried, and a record older than tries.
TEST(CountDay, FirstPassYieldCountsEachBoxAtItsFirstTryOnly) {
    // Of the 11 records, the reference box and the cancelled check are left out, which leaves 9
    // tested: 5 good (A, B's second try, D, E's retry, F) and 4 failed (B once, C three times).
    // First tries are those with attempt 1 and a verdict: A, B, C and E, of which A and E are
    // good, hence 2/4. D starts at attempt 2 and F has 0, so neither enters the yield.
    const std::vector<CheckRecord> checks = {
        Try("A", "CONFORME", 1),     Try("B", "NON CONFORME", 1),     Try("B", "CONFORME", 2),
        Try("C", "NON CONFORME", 1), Try("C", "NON CONFORME", 2),     Try("C", "NON CONFORME", 3),
        Try("D", "CONFORME", 2),     Try("REF", "CONFORME", 1, true), Try("E", "annulé", 1),
        Try("E", "CONFORME", 1),     Try("F", "CONFORME", 0),
    };
    const DayCounters counters = station::CountDay(checks, Today);
    EXPECT_EQ(counters.tested, 9);
    EXPECT_EQ(counters.good, 5);
    EXPECT_EQ(counters.benchChecks, 1);
    EXPECT_EQ(counters.firstTries, 4);
    EXPECT_EQ(counters.firstTryGood, 2);
    EXPECT_EQ(station::FirstPassYieldText(counters), "1er essai : 50 % (2/4)");
}

// With no first try there is nothing to divide by, and a dash takes the place of the percentage.
TEST(FirstPassYieldText, RoundsDownAndSaysNothingBeforeTheFirstBox) {
    EXPECT_EQ(station::FirstPassYieldText({}), "1er essai : –");
    DayCounters counters;
    counters.firstTries = 3;
    counters.firstTryGood = 2;
    EXPECT_EQ(station::FirstPassYieldText(counters), "1er essai : 66 % (2/3)");
    // 199 of 200 is 99.5 %, shown as 99: rounding to nearest would announce 100 % on a day when a
    // box failed its first try.
    counters.firstTries = 200;
    counters.firstTryGood = 199;
    EXPECT_EQ(station::FirstPassYieldText(counters), "1er essai : 99 % (199/200)");
}

// expectedId names the record due from Day(), or is nullopt when the box has no verdict on that
// date.
struct LastRow {
    std::string name;
    std::string serial;
    std::string date;
    std::optional<std::string> expectedId;
};

class LastVerdictOfDay : public testing::TestWithParam<LastRow> {};

TEST_P(LastVerdictOfDay, FindsTheLatestVerdictOfThatBox) {
    const std::optional<CheckRecord> last =
        station::LastVerdictOfDay(Day(), GetParam().serial, GetParam().date);
    // An assertion that stops the test here, because the comparison below dereferences expectedId
    // and relies on both being present together.
    ASSERT_EQ(last.has_value(), GetParam().expectedId.has_value());
    if (last) {
        EXPECT_EQ(last->id, *GetParam().expectedId);
    }
}

// Box A's latest record is a2 at 10:44:00, but it was cancelled, so a1 at 10:42:05 stands. B has
// two verdicts, and b2 at 10:46:00 replaces the failure at 10:43:10. A is also asked for on
// 2026-12-16, where its verdicts of the days before must not be found.
INSTANTIATE_TEST_SUITE_P(
    Records, LastVerdictOfDay,
    testing::Values(LastRow{"a cancelled check is not a verdict", "A", Today, "a1"},
                    LastRow{"the later of two", "B", Today, "b2"},
                    LastRow{"a damaged verdict is not one", "C", Today, std::nullopt},
                    LastRow{"never seen", "E", Today, std::nullopt},
                    LastRow{"only yesterday", "A", "2026-12-16", std::nullopt},
                    LastRow{"no serial number tells no box", "", Today, std::nullopt}),
    RowName<LastRow>);

TEST(LastVerdictOfDay, SameSecondTheLaterLineWins) {
    // The times have a resolution of one second, so two verdicts can tie; the order of the records
    // then decides, and the opposite verdicts show that neither result is preferred.
    const std::vector<CheckRecord> checks = {
        Check(Today, "09:00:00", "A", "CONFORME", "first"),
        Check(Today, "09:00:00", "A", "NON CONFORME", "second")};
    EXPECT_EQ(station::LastVerdictOfDay(checks, "A", Today)->id, "second");
}

struct TextRow {
    std::string name;
    CheckRecord earlier;
    std::string expected;
};

class AlreadyTestedText : public testing::TestWithParam<TextRow> {};

TEST_P(AlreadyTestedText, NamesTheTimeAndVerdict) {
    EXPECT_EQ(station::AlreadyTestedText(GetParam().earlier), GetParam().expected);
}

// The seconds are cut off, not rounded: 08:05:59 reads 08:05, not 08:06. A time that does not have
// the usual shape, such as "9h", is shown whole.
INSTANTIATE_TEST_SUITE_P(
    Texts, AlreadyTestedText,
    testing::Values(TextRow{"good", Check(Today, "10:42:05", "A", "CONFORME"),
                            "déjà testée à 10:42 : CONFORME"},
                    TextRow{"failed", Check(Today, "08:05:59", "A", "NON CONFORME"),
                            "déjà testée à 08:05 : NON CONFORME"},
                    TextRow{"a time of another shape stands as it is",
                            Check(Today, "9h", "A", "CONFORME"), "déjà testée à 9h : CONFORME"}),
    RowName<TextRow>);

} // namespace
