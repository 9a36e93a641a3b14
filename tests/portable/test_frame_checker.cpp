// The frame checker on every platform it builds for, on groups taken from
// real meter captures.
#include "checking/frame_checker.h"
#include "row_name.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds whole captured frames to the checker and compares the mode it recognises, the meter
// address and its verdict. Each row goes through one call that fills a fresh result. A frame fails
// on a bad checksum or on an interruption, and the rows show each of these alone.
struct CheckCase {
    const char* name;
    std::string frame;
    tic::Mode mode;
    std::string address;
    std::size_t badChecksums;
    bool interrupted;
    bool passes;
};

class CapturedFrames : public testing::TestWithParam<CheckCase> {};

TEST_P(CapturedFrames, Judged) {
    const CheckCase& row = GetParam();
    checking::FrameCheck result;

    checking::CheckFrame(row.frame, result);

    EXPECT_EQ(result.mode, row.mode);
    EXPECT_EQ(result.address, row.address);
    EXPECT_EQ(result.BadChecksums(), row.badChecksums);
    EXPECT_EQ(result.interrupted, row.interrupted);
    EXPECT_EQ(result.Passes(), row.passes);
}

// The character before each CR is the group's checksum: the low six bits of the sum of the
// characters before its separator, plus 0x20. "HCHC 006906827" sums to 780, which leaves 12 and
// gives the comma; ending in 8 it would need a hyphen. PTEC's checksum is itself a space, so both
// spaces there must stay.
const std::string Historique = "\x02\nADCO 031328187235 B\r\nOPTARIF HC.. <\r\nISOUSC 30 9\r\n"
                               "HCHC 006906827 ,\r\nPTEC HP..  \r\r\x03";
// Tabs separate the fields here. DATE has two in a row because its value is empty and only the
// timestamp is filled.
const std::string Standard =
    "\x02\nADSC\t064468368739\tM\r\nVTIC\t02\tJ\r\nDATE\tH230301091834\t\tC\r\n"
    "EAST\t011887649\t;\r\r\x03";

INSTANTIATE_TEST_SUITE_P(
    Checker, CapturedFrames,
    testing::Values(
        CheckCase{"historique", Historique, tic::Mode::Historique, "031328187235", 0, false, true},
        CheckCase{"standard", Standard, tic::Mode::Standard, "064468368739", 0, false, true},
        // One digit of the index changed: its checksum no longer matches.
        CheckCase{"historique, one digit wrong",
                  "\x02\nADCO 031328187235 B\r\nHCHC 006906828 ,\r\r\x03", tic::Mode::Historique,
                  "031328187235", 1, false, false},
        CheckCase{"standard, broken off", "\x02\nADSC\t064468368739\tM\r\nVTIC\t02\x04\r\x03",
                  tic::Mode::Standard, "064468368739", 0, true, false}),
    RowName<CheckCase>);

} // namespace
