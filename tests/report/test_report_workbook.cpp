// The quality report's workbook, end to end: written from a bench's database
// by the function both doors call, its charts found in the file, and each
// sheet read back through LibreOffice (headless, one CSV per sheet) to find
// the figures worked out by hand.
#include "quality_records.h"
#include "records/bench_database.h"
#include "report/quality_report.h"
#include "report/quality_workbook.h"
#include "scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

// Wraps text as one shell word. Within single quotes the shell gives meaning to nothing but the
// closing quote, so an embedded one closes the word, adds an escaped quote and reopens it: l'essai
// becomes 'l'\''essai'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs command through the shell; its standard output, and its status.
std::string OutputOf(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // No process was started. An exit status is never -1, so the callers' comparison with 0
        // fails instead of going on with empty output.
        status = -1;
        return output;
    }
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop; append takes the byte count,
    // so a zero byte does not cut the text short.
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    const int waited = pclose(pipe);
    // An exit code stands as it is; an end by a signal becomes 128 plus its number, as shells
    // report it, so signal 9 gives 137 and cannot pass for success.
    status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    return output;
}

// RFC 4180 as LibreOffice writes it: ',' between fields, '"' around those
// that need it, doubled inside.
Table ParseCsv(const std::string& text) {
    // One row is open from the start, because each finished field goes to rows.back().
    Table rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote is one character of the field: "a""b" gives a"b. The second is
            // skipped here, or the next turn would take it for the closing quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            // A carriage return outside quotes does not get here, so CRLF and LF line ends give
            // the same rows.
            field += c;
        }
    }
    // Text without a final newline still has its last field to hand over. After a final newline
    // the row just opened is empty and is dropped: "a,b\n" gives one row, and empty text gives
    // none.
    if (!field.empty() || !rows.back().empty())
        rows.back().push_back(field);
    else
        rows.pop_back();
    return rows;
}

// The first row whose first cells are these.
const std::vector<std::string>* RowStarting(const Table& table,
                                            const std::vector<std::string>& start) {
    // The result points into table and lives no longer than it does. The length is compared first,
    // which keeps std::equal from reading past the end of a short row.
    for (const std::vector<std::string>& row : table) {
        if (row.size() >= start.size() && std::equal(start.begin(), start.end(), row.begin()))
            return &row;
    }
    return nullptr;
}

// A number as LibreOffice exports it (a share as "42.8571428571429%").
double NumberIn(const std::vector<std::string>& row, std::size_t column) {
    // -1e300 stands for "no number": it is so far from the figures expected here that a missing
    // column, an empty cell or a word fails the comparison, where 0 might pass.
    if (column >= row.size())
        return -1e300;
    const std::string& text = row[column];
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return -1e300;
    if (std::string(end) == "%")
        return value / 100;
    // Text left after the number refuses the cell: strtod reads 2026 from "2026-03-09", but
    // "-03-09" remains.
    return *end == '\0' ? value : -1e300;
}

// The XML of one cell of a sheet's XML, as the workbook holds it.
std::string CellXml(const std::string& sheet, const std::string& cell) {
    // The closing quote is part of what is sought: without it, B3 would also match B30.
    const std::size_t start = sheet.find("<c r=\"" + cell + "\"");
    if (start == std::string::npos)
        return {};
    const std::size_t end = sheet.find("</c>", start);
    return sheet.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Makes the workbook once for the suite, so that LibreOffice runs once, and shares what was read
// back through static members that the tests only read. The steps build on each other: database,
// report, archive listing, raw XML, conversion, parsing. A failed assertion leaves SetUpTestSuite
// at once, and each test's SetUp then looks at sheets_ before its body runs.
class ReportWorkbook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(scratch::NewFolder("qualven-workbook-"));
        {
            // The inner scope destroys the database object before the report is made, so the
            // writer is gone by the time the records are read.
            records::BenchDatabase database(*folder_ / records::DatabaseFileName);
            ASSERT_EQ(database.OpenError(), "");
            ASSERT_EQ(database.Append(records::RecordTable::Bench, quality_sample::Records()), "");
        }
        // The space and the accent in the name put the shell quoting and the naming of the CSV
        // files to the test.
        const fs::path file = *folder_ / "rapport qualité.xlsx";
        ASSERT_EQ(report::MakeQualityReport(
                      {.file = file,
                       .period = {quality_sample::FirstDay, quality_sample::LastDay},
                       .storeLocation = {},
                       .logFolder = *folder_,
                       .madeAt = "2026-03-11 09:00:00"}),
                  "");
        int status = 0;
        listing_ = new std::string(OutputOf("unzip -l " + Quoted(file.native()), status));
        ASSERT_EQ(status, 0);
        // The raw XML is kept beside the CSV files because a CSV carries no cell types or styles,
        // which ChecksSheetTypedCells looks at.
        checksXml_ = new std::string(
            OutputOf("unzip -p " + Quoted(file.native()) + " xl/worksheets/sheet2.xml", status));
        ASSERT_EQ(status, 0);

        // Every sheet to a CSV of its own, numbers as they are held (not as
        // shown), in a LibreOffice profile of the test's own.
        const fs::path converted = *folder_ / "csv";
        // timeout turns a hung conversion into a non-zero status. In the filter options, 44 and 34
        // are the character codes of the comma and the double quote, the two that ParseCsv works
        // with.
        const std::string command =
            "timeout 300 soffice -env:UserInstallation=file://" + (*folder_ / "lo").native() +
            " --headless --norestore --convert-to " +
            Quoted(
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1") +
            " --outdir " + Quoted(converted.native()) + " " + Quoted(file.native()) +
            " >/dev/null 2>&1";
        OutputOf(command, status);
        ASSERT_EQ(status, 0) << command;
        // Created once the conversion has succeeded, so a null sheets_ tells SetUp that an earlier
        // step failed.
        sheets_ = new std::map<std::string, Table>;
        for (const char* sheet : {report::CoverSheet, report::ChecksSheet, report::YieldSheet,
                                  report::DefectsSheet, report::MeasurementsSheet}) {
            // Each CSV is named after the workbook, a hyphen and the sheet. A zero status alone
            // does not show that the file is there, hence the check before it is parsed.
            const fs::path csv = converted / (std::string("rapport qualité-") + sheet + ".csv");
            ASSERT_TRUE(fs::exists(csv)) << csv;
            (*sheets_)[sheet] = ParseCsv(scratch::Contents(csv));
        }
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a folder that cannot be removed from throwing out of the
        // clean-up. After a set-up that stopped early folder_ may be null, which delete accepts
        // but a dereference does not.
        std::error_code ignored;
        if (folder_ != nullptr)
            fs::remove_all(*folder_, ignored);
        delete folder_;
        delete listing_;
        delete checksXml_;
        delete sheets_;
        // Back to null, so that a repeated run in the same process does not take old pointers for
        // a workbook just made.
        folder_ = nullptr;
        listing_ = nullptr;
        checksXml_ = nullptr;
        sheets_ = nullptr;
    }
    // A fatal failure here keeps googletest from running the test body, which would dereference
    // the null sheets_.
    void SetUp() override {
        if (sheets_ == nullptr)
            GTEST_FAIL() << "the workbook could not be made or read back";
    }
    // at() throws for a sheet that was not read, where operator[] would add an empty table.
    static const Table& Sheet(const char* name) { return sheets_->at(name); }

    // Static because googletest makes a new fixture object for each test. The folder holds the
    // database, the workbook, the CSV files and the LibreOffice profile.
    static fs::path* folder_;
    static std::string* listing_;
    static std::string* checksXml_; // the Bilans sheet
    static std::map<std::string, Table>* sheets_;
};

fs::path* ReportWorkbook::folder_ = nullptr;
std::string* ReportWorkbook::listing_ = nullptr;
std::string* ReportWorkbook::checksXml_ = nullptr;
std::map<std::string, Table>* ReportWorkbook::sheets_ = nullptr;

TEST_F(ReportWorkbook, HoldsNativeCharts) {
    // The yield per day, the defects' columns and their cumulative line, the
    // histogram.
    for (const char* chart : {"xl/charts/chart1.xml", "xl/charts/chart2.xml",
                              "xl/charts/chart3.xml", "xl/charts/chart4.xml"})
        EXPECT_NE(listing_->find(chart), std::string::npos) << chart << "\n" << *listing_;
}

TEST_F(ReportWorkbook, LeavesNoTemporaryFile) {
    // Goes through the folder's own entries, not its subfolders, and takes a leading dot as the
    // mark of a temporary file; the iterator itself leaves out "." and "..".
    for (const fs::directory_entry& entry : fs::directory_iterator(*folder_))
        EXPECT_NE(entry.path().filename().native().front(), '.') << entry.path();
}

TEST_F(ReportWorkbook, CoverNamesPeriodStoreAndProfile) {
    const Table& cover = Sheet(report::CoverSheet);
    // A missing label comes back as "(absent)", so the comparison fails with a readable text
    // instead of dereferencing null.
    const auto value = [&](const std::string& label) {
        const std::vector<std::string>* row = RowStarting(cover, {label});
        return row != nullptr && row->size() > 1 ? (*row)[1] : std::string("(absent)");
    };
    EXPECT_EQ(value("Période"), "du 2026-03-09 au 2026-03-10");
    EXPECT_EQ(value("Base lue"), "base du banc " + (*folder_ / "bilan.sqlite").native());
    EXPECT_EQ(value("Fait le"), "2026-03-11 09:00:00");
    EXPECT_EQ(value("Contrôles"), "11");
    EXPECT_EQ(value("dont vérifications du banc"), "1");
    EXPECT_EQ(value("Boîtiers testés"), "7");
    // Wrapped as a row of one cell so that NumberIn can turn the percentage into a share: 3 of 7
    // boxes, about 0.4286.
    EXPECT_NEAR(NumberIn({value("Rendement du premier coup")}, 0), 3.0 / 7, 1e-9);
    const std::vector<std::string>* profile = RowStarting(
        cover, {"atelier", "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8"});
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ((*profile)[2], "11");
}

// Typed cells: the date and time are numbers with a format, serial numbers,
// labels and lots text that keeps its zeros.
TEST_F(ReportWorkbook, ChecksSheetTypedCells) {
    const Table& checks = Sheet(report::ChecksSheet);
    ASSERT_EQ(checks.size(), 12U); // headings and the 11 checks of the period
    const std::vector<std::string>& headings = checks[0];
    // Finds a column by its heading, so the comparisons on the CSV do not depend on the order of
    // the columns.
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(headings.begin(), headings.end(), name) -
                                        headings.begin());
    };
    const std::vector<std::string>* first = RowStarting(checks, {"ref"});
    const std::vector<std::string>* a1 = RowStarting(checks, {"a1"});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(checks[1], *first); // oldest first
    EXPECT_EQ((*a1)[column("date")], "2026-03-09");
    EXPECT_EQ(NumberIn(*a1, column("duree_s")), 13.3);
    EXPECT_EQ(NumberIn(*a1, column("essai")), 1);
    EXPECT_EQ(NumberIn(*a1, column("compteur1_trames")), 3);
    EXPECT_EQ((*a1)[column("numero_serie")], "00A1");
    EXPECT_EQ((*a1)[column("etiquette")], "0042-00A1");
    EXPECT_EQ((*a1)[column("lot")], "0117");
    EXPECT_EQ((*a1)[column("compteur1_adresse")], "031328187235");
    EXPECT_EQ((*a1)[column("operateur")], "Inès");

    // In the file, a1's row (the third): 2026-03-09 is day 46090 of the
    // spreadsheets, 08:00 a third of a day, both numbers with a format; the
    // serial number is text.
    const std::string date = CellXml(*checksXml_, "B3");
    EXPECT_NE(date.find("<v>46090</v>"), std::string::npos) << date;
    // A cell without a t attribute is a number, the default type; its s attribute points to the
    // style that makes it show as a date.
    EXPECT_EQ(date.find(" t=\""), std::string::npos) << date;
    EXPECT_NE(date.find(" s=\""), std::string::npos) << date;
    const std::string time = CellXml(*checksXml_, "C3");
    // A third has no finite decimal form, so its first digits are compared: 8 / 24 = 0.33333...
    EXPECT_NE(time.find("<v>0.33333"), std::string::npos) << time;
    const std::string serial = CellXml(*checksXml_, "L3");
    // An inline string lies in the cell itself, not in a shared table, so its text can be sought
    // here; the angle brackets make sure it is the whole text.
    EXPECT_NE(serial.find("t=\"inlineStr\""), std::string::npos) << serial;
    EXPECT_NE(serial.find(">00A1<"), std::string::npos) << serial;
}

TEST_F(ReportWorkbook, YieldSheet) {
    const Table& yield = Sheet(report::YieldSheet);
    struct Case {
        std::vector<std::string> start;
        std::vector<double> figures; // from the column after start
    };
    // The total adds up the boxes (3 + 1 + 3 = 7) and first passes (1 + 1 + 1 = 3) before
    // dividing, so its yield is 3/7 and not the mean of the three rates. The first day joins both
    // benches: 2 of 4 boxes, 0.5.
    const std::vector<Case> cases = {
        // boxes, first pass, first-pass yield, good in the end, retests, quarantined
        {{"2026-03-09", "banc-1", "Inès"}, {3, 1, 1.0 / 3, 2, 2, 1}},
        {{"2026-03-09", "banc-2", "Marc"}, {1, 1, 1, 1, 0, 0}},
        {{"2026-03-10", "banc-1", "Inès"}, {3, 1, 1.0 / 3, 2, 1, 0}},
        {{"Total", "", ""}, {7, 3, 3.0 / 7, 5, 3, 1}},
        // The table the chart draws: per day.
        {{"2026-03-09", "4"}, {2, 0.5}},
        {{"2026-03-10", "3"}, {1, 1.0 / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start[0] + " " + c.start[1]);
        const std::vector<std::string>* row = RowStarting(yield, c.start);
        ASSERT_NE(row, nullptr);
        for (std::size_t i = 0; i < c.figures.size(); ++i)
            EXPECT_NEAR(NumberIn(*row, c.start.size() + i), c.figures[i], 1e-9) << i;
    }
}

TEST_F(ReportWorkbook, DefectsParetoOrder) {
    const Table& defects = Sheet(report::DefectsSheet);
    // Headings, four causes and the total make six rows; the indexes below go up to 5.
    ASSERT_GE(defects.size(), 6U);
    // The most frequent cause comes first; the three that occur once follow in alphabetical order,
    // by the first cell and then the second.
    const std::vector<std::vector<std::string>> order = {
        {"Compteur 2", "aucune trame", "2"},
        {"Bilan", "bilan non enregistré", "1"},
        {"Compteur 1", "aucun octet", "1"},
        {"Compteur 1", "premier_octet_ms", "1"},
    };
    // Running sums over the 5 defects: 2/5, 3/5, 4/5, 5/5.
    const std::vector<double> cumulative = {0.4, 0.6, 0.8, 1.0};
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& row = defects[i + 1];
        ASSERT_GE(row.size(), 5U);
        EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 3), order[i]);
        EXPECT_NEAR(NumberIn(row, 4), cumulative[i], 1e-9);
    }
    EXPECT_EQ(defects[5][0], "Total");
    EXPECT_EQ(defects[5][2], "5");
}

TEST_F(ReportWorkbook, MeasurementsCpkAndHistogram) {
    const Table& measurements = Sheet(report::MeasurementsSheet);
    struct Case {
        std::vector<std::string> start;
        const char* cpk; // empty: no Cpk
    };
    // A negative Cpk means that the mean lies beyond a limit.
    const std::vector<Case> cases = {
        {{"Aucun compteur", "octets", "octets"}, "-0.23570226039551584"},
        {{"Compteur 1", "debit_octets_s", "o/s"}, "0.884535305839062"},
        {{"Compteur 1", "premier_octet_ms", "ms"}, "0.4109108781239709"},
        {{"Puce", "lecture_ms", "ms"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start[1]);
        const std::vector<std::string>* row = RowStarting(measurements, c.start);
        ASSERT_NE(row, nullptr);
        // The missing Cpk is compared as text, since NumberIn gives the same value for an empty
        // cell as for an unreadable one.
        if (std::string(c.cpk).empty()) {
            EXPECT_EQ((*row)[10], "");
        } else {
            EXPECT_NEAR(NumberIn(*row, 10), std::stod(c.cpk), 1e-9);
        }
    }
    const std::vector<std::string>* premier =
        RowStarting(measurements, {"Compteur 1", "premier_octet_ms"});
    ASSERT_NE(premier, nullptr);
    EXPECT_EQ(NumberIn(*premier, 9), 1000); // the latest check's limit

    // The histogram is the least capable measurement's.
    bool titled = false;
    // The title's row is not fixed, so each row's first cell is searched. The measurement expected
    // is the one with the lowest Cpk above, -0.2357 against 0.41 and 0.88.
    for (const std::vector<std::string>& row : measurements)
        titled =
            titled || (!row.empty() && row[0].find("Aucun compteur, octets") != std::string::npos);
    EXPECT_TRUE(titled);
}

} // namespace
