// The shift at the bench: who may sign in, and when a production box must
// wait for a reference box to prove the bench.
#include "station/bench_shift.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using station::BenchShift;
using station::PlugDecision;

// A fixed instant, 06:00 on a set day: every decision below depends on offsets from it, not on the
// clock of the machine running the tests.
const BenchShift::Time Morning{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 6h};

// With hours at 0 a passed check does not expire with time, as the once_a_shift row shows; only a
// new sign-in asks for another.
station::ShiftRules Rules(int hours = 8) {
    return {
        .operators = {"Éloïse", "Marc"}, .referenceBoxes = {"REF00001"}, .benchCheckHours = hours};
}

TEST(BenchShift, SignInTakesOnlyAllowedNames) {
    BenchShift shift(Rules());
    // The missing operator is reported first, although the bench is not proven yet either.
    EXPECT_EQ(shift.Decide("SIM00001", Morning), PlugDecision::WaitForOperator);
    EXPECT_EQ(shift.SignIn("   "), "Nom d'opérateur vide");
    EXPECT_EQ(shift.SignIn("Paul"), "Opérateur « Paul » inconnu du profil du banc");
    EXPECT_EQ(shift.SignIn("Marc\x1b[2J"), "Nom d'opérateur refusé : caractère de contrôle");
    // The bytes C2 9B are the UTF-8 form of U+009B, a control character above the ASCII range, so
    // a test for bytes below 0x20 alone would let this name through.
    EXPECT_EQ(shift.SignIn("Marc\xc2\x9b"), "Nom d'opérateur refusé : caractère de contrôle");
    EXPECT_FALSE(shift.SignedIn());
    // Spaces around the name are dropped before it is compared with the list, and Operator() gives
    // back the trimmed form.
    EXPECT_EQ(shift.SignIn("  Éloïse "), "");
    EXPECT_EQ(shift.Operator(), "Éloïse");
    shift.SignOut();
    EXPECT_FALSE(shift.SignedIn());
}

TEST(BenchShift, AnyNameWhenTheProfileListsNone) {
    BenchShift shift({});
    EXPECT_EQ(shift.SignIn("Paul"), "");
    // No reference box: nothing to prove, production at once.
    EXPECT_EQ(shift.Decide("SIM00001", Morning), PlugDecision::Production);
}

TEST(BenchShift, ProductionWaitsForAPassedReferenceCheck) {
    BenchShift shift(Rules());
    ASSERT_EQ(shift.SignIn("Marc"), "");
    EXPECT_EQ(shift.Decide("SIM00001", Morning), PlugDecision::WaitForBenchProof);
    EXPECT_EQ(shift.Decide("REF00001", Morning), PlugDecision::BenchVerification);
    // A failed reference check proves nothing: a minute later the production box still waits.
    shift.BenchChecked(false, Morning);
    EXPECT_EQ(shift.Decide("SIM00001", Morning + 1min), PlugDecision::WaitForBenchProof);
    shift.BenchChecked(true, Morning + 2min);
    EXPECT_EQ(shift.Decide("SIM00001", Morning + 3min), PlugDecision::Production);
    // A reference box stays a bench check, never a production box.
    EXPECT_EQ(shift.Decide("REF00001", Morning + 3min), PlugDecision::BenchVerification);
}

// One moment at which the proof is looked at: after is counted from the passed check at Morning,
// and a negative value stands for a clock moved backwards.
struct IntervalRow {
    const char* name;
    int hours;
    std::chrono::seconds after;
    bool due;
};

class BenchProofInterval : public testing::TestWithParam<IntervalRow> {};

TEST_P(BenchProofInterval, ProvenUntilTheIntervalEnds) {
    BenchShift shift(Rules(GetParam().hours));
    ASSERT_EQ(shift.SignIn("Marc"), "");
    shift.BenchChecked(true, Morning);
    EXPECT_EQ(shift.BenchProofDue(Morning + GetParam().after), GetParam().due);
}

// The interval's end is exclusive: with 8 hours, a proof made at 06:00 still holds at 13:59:59 and
// is due at 14:00:00. A time before the proof itself, here 05:59, also makes it due, so setting
// the clock back cannot stretch a proof.
INSTANTIATE_TEST_SUITE_P(Hours, BenchProofInterval,
                         testing::Values(IntervalRow{"just_before", 8, 8h - 1s, false},
                                         IntervalRow{"at_the_hour", 8, 8h, true},
                                         IntervalRow{"once_a_shift", 0, 24h, false},
                                         IntervalRow{"clock_set_back", 8, -1min, true}),
                         [](const testing::TestParamInfo<IntervalRow>& row) {
                             return std::string(row.param.name);
                         });

TEST(BenchShift, ANewShiftProvesTheBenchAgain) {
    BenchShift shift(Rules(0));
    ASSERT_EQ(shift.SignIn("Marc"), "");
    shift.BenchChecked(true, Morning);
    // With hours at 0 and only a minute gone, time cannot have ended the proof; the second sign-in
    // is what discards it.
    ASSERT_EQ(shift.SignIn("Éloïse"), "");
    EXPECT_EQ(shift.Decide("SIM00001", Morning + 1min), PlugDecision::WaitForBenchProof);
}

} // namespace
