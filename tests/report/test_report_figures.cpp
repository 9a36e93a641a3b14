// The quality report's sums, as each store's SQL makes them, against figures
// worked out by hand from quality_records.h. Built twice: over the bench's
// database alone, and (QUALVEN_PG_STATE) over the tests' own PostgreSQL
// server too, which must give the bench's numbers.
#include "quality_records.h"
#include "records/bench_database.h"
#include "report/process_capability.h"
#include "report/quality_report.h"
#include "report/report_source.h"
#include "scratch_folder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#if defined(QUALVEN_PG_STATE)
#include "records/postgres_connection.h"

#include <fstream>
#include <libpq-fe.h>
#endif

namespace {

namespace fs = std::filesystem;
using report::DefectRow;
using report::MeasurementSummary;
using report::YieldRow;

const report::Period SamplePeriod{quality_sample::FirstDay, quality_sample::LastDay};

std::unique_ptr<report::ReportSource> Opened(const std::string& location, const fs::path& folder) {
    report::OpenedSource opened = report::OpenReportSource(location, folder);
    EXPECT_EQ(opened.error, "");
    return std::move(opened.source);
}

// The bench's database of the sample, written by the records' own code.
fs::path BenchFolderWithSample() {
    fs::path folder = scratch::NewFolder("qualven-report-");
    records::BenchDatabase database(folder / records::DatabaseFileName);
    EXPECT_EQ(database.OpenError(), "");
    EXPECT_EQ(database.Append(records::RecordTable::Bench, quality_sample::Records()), "");
    return folder;
}

#if defined(QUALVEN_PG_STATE)
constexpr char ReportDatabase[] = "qualven_rapport";

std::string ClusterUri(const std::string& database) {
    std::string socket, port;
    std::ifstream(QUALVEN_PG_STATE) >> socket >> port;
    return "postgresql:///" + database + "?host=" + socket + "&port=" + port + "&user=postgres";
}

// A database of its own on the tests' server, holding the sample.
std::string ServerWithSample() {
    PGconn* admin = PQconnectdb(ClusterUri("postgres").c_str());
    EXPECT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    for (const std::string& sql : {std::string("DROP DATABASE IF EXISTS ") + ReportDatabase,
                                   std::string("CREATE DATABASE ") + ReportDatabase}) {
        PGresult* result = PQexec(admin, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(admin);
        PQclear(result);
    }
    PQfinish(admin);
    std::string uri = ClusterUri(ReportDatabase);
    records::postgres::Connection connection;
    EXPECT_EQ(connection.Open(uri, 10), "");
    EXPECT_EQ(connection.Insert(quality_sample::Records()), "");
    return uri;
}
#endif

struct Store {
    std::string name;
    std::string location; // empty: the bench's database in folder
    fs::path folder;
};

// The bench's folder goes when the tests end.
struct FolderRemover {
    fs::path folder;
    ~FolderRemover() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

std::vector<Store> Stores() {
    static const FolderRemover bench{BenchFolderWithSample()};
    std::vector<Store> stores{{"banc", "", bench.folder}};
#if defined(QUALVEN_PG_STATE)
    stores.push_back({"serveur", ServerWithSample(), {}});
#endif
    return stores;
}

class ReportFigures : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        source_ = Opened(GetParam().location, GetParam().folder);
        ASSERT_NE(source_, nullptr);
    }
    std::unique_ptr<report::ReportSource> source_;
};

const std::vector<Store>& AllStores() {
    static const std::vector<Store> stores = Stores();
    return stores;
}

TEST_P(ReportFigures, CountsTheChecksOfThePeriodOnly) {
    report::Totals totals;
    ASSERT_EQ(source_->ReadTotals(SamplePeriod, totals), "");
    EXPECT_EQ(totals.checks, 11);
    EXPECT_EQ(totals.benchChecks, 1);
    EXPECT_EQ(totals.passed, 5);
    EXPECT_EQ(totals.failed, 5);
    EXPECT_EQ(totals.firstDay, "2026-03-09");
    EXPECT_EQ(totals.lastDay, "2026-03-10");

    // Open ends take every check.
    ASSERT_EQ(source_->ReadTotals({}, totals), "");
    EXPECT_EQ(totals.checks, 12);
    ASSERT_EQ(source_->ReadTotals({"2026-03-10", ""}, totals), "");
    EXPECT_EQ(totals.checks, 5);
}

// Each box counts once, where its first check of the period was: box e,
// retested at banc-2, stays with banc-1's day.
TEST_P(ReportFigures, YieldPerDayBenchAndOperator) {
    std::vector<YieldRow> rows;
    ASSERT_EQ(source_->ReadYield(SamplePeriod, rows), "");
    const std::vector<YieldRow> expected = {
        // day, bench, operator, boxes, first pass, good in the end, retests, quarantined
        {"2026-03-09", "banc-1", "Inès", 3, 1, 2, 2, 1},
        {"2026-03-09", "banc-2", "Marc", 1, 1, 1, 0, 0},
        {"2026-03-10", "banc-1", "Inès", 3, 1, 2, 1, 0},
    };
    EXPECT_EQ(rows, expected);

    // A period that starts after a box's first try: its retest is no first pass.
    ASSERT_EQ(source_->ReadYield({"2026-03-09", "2026-03-09"}, rows), "");
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].boxes, 3);
}

TEST_P(ReportFigures, DefectsMostFrequentFirst) {
    std::vector<DefectRow> rows;
    ASSERT_EQ(source_->ReadDefects(SamplePeriod, rows), "");
    const std::vector<DefectRow> expected = {
        {"Compteur 2", "aucune trame", 2},
        {"Bilan", "bilan non enregistré", 1},
        {"Compteur 1", "aucun octet", 1},
        {"Compteur 1", "premier_octet_ms", 1},
    };
    EXPECT_EQ(rows, expected);
}

struct MeasurementCase {
    const char* step;
    const char* name;
    long long count;
    double mean, sigma;
    std::optional<double> low, high;
    std::optional<double> cpk;
    long long marginal, failed;
};

TEST_P(ReportFigures, MeasurementsCapability) {
    std::vector<MeasurementSummary> rows;
    ASSERT_EQ(source_->ReadMeasurements(SamplePeriod, rows), "");
    // Worked out by hand (sample standard deviation, n - 1).
    const std::vector<MeasurementCase> cases = {
        // One-sided, above its limit: negative.
        {"Aucun compteur", "octets", 2, 2.5, 3.5355339059327378, std::nullopt, 0.0,
         -0.23570226039551584, 0, 1},
        // One-sided, below.
        {"Compteur 1", "debit_octets_s", 10, 123.6, 5.125101625008686, 110.0, std::nullopt,
         0.884535305839062, 1, 0},
        // The latest check's limit (1000), not the earlier checks' (1500).
        {"Compteur 1", "premier_octet_ms", 10, 540.0, 373.15471917750745, 0.0, 1000.0,
         0.4109108781239709, 0, 1},
        // Every value alike: no Cpk.
        {"Puce", "lecture_ms", 10, 20.0, 0.0, std::nullopt, 100.0, std::nullopt, 0, 0},
    };
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MeasurementCase& expected = cases[i];
        const MeasurementSummary& row = rows[i];
        SCOPED_TRACE(std::string(expected.step) + " " + expected.name);
        EXPECT_EQ(row.step, expected.step);
        EXPECT_EQ(row.name, expected.name);
        EXPECT_EQ(row.count, expected.count);
        ASSERT_TRUE(row.mean && row.sigma);
        EXPECT_NEAR(*row.mean, expected.mean, 1e-9);
        EXPECT_NEAR(*row.sigma, expected.sigma, 1e-9);
        EXPECT_EQ(row.low, expected.low);
        EXPECT_EQ(row.high, expected.high);
        const std::optional<double> cpk = report::Cpk(row.mean, row.sigma, row.low, row.high);
        ASSERT_EQ(cpk.has_value(), expected.cpk.has_value());
        if (cpk) {
            EXPECT_NEAR(*cpk, *expected.cpk, 1e-9);
        }
        EXPECT_EQ(row.marginal, expected.marginal);
        EXPECT_EQ(row.failed, expected.failed);
    }
}

// The highest value falls in the last class, not one past it.
TEST_P(ReportFigures, HistogramClasses) {
    std::vector<MeasurementSummary> rows;
    ASSERT_EQ(source_->ReadMeasurements(SamplePeriod, rows), "");
    ASSERT_FALSE(rows.empty());
    report::Histogram histogram;
    ASSERT_EQ(source_->ReadHistogram(SamplePeriod, rows[0], 12, histogram), "");
    EXPECT_EQ(histogram.from, 0.0);
    EXPECT_NEAR(histogram.width, 5.0 / 12, 1e-12);
    const std::vector<long long> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(histogram.counts, expected);

    ASSERT_EQ(source_->ReadHistogram(SamplePeriod, rows[2], 12, histogram), "");
    long long values = 0;
    for (const long long count : histogram.counts)
        values += count;
    EXPECT_EQ(values, 10);
    EXPECT_EQ(histogram.counts.front(), 9); // 390 to 460
    EXPECT_EQ(histogram.counts.back(), 1);  // 1600

    // All alike: one class.
    ASSERT_EQ(source_->ReadHistogram(SamplePeriod, rows[3], 12, histogram), "");
    EXPECT_EQ(histogram.counts, std::vector<long long>{10});
}

TEST_P(ReportFigures, ChecksStreamedOldestFirst) {
    std::vector<std::string> order;
    std::string firstDuration;
    ASSERT_EQ(source_->EachCheck(SamplePeriod,
                                 [&](const std::vector<std::string>& fields) {
                                     order.push_back(fields[0]);
                                     if (firstDuration.empty())
                                         firstDuration = fields[3];
                                 }),
              "");
    const std::vector<std::string> expected = {"ref", "a1", "b1", "b2", "c1", "c2",
                                               "d1",  "e1", "f1", "e2", "g1"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(std::stod(firstDuration), 13.3);
}

TEST_P(ReportFigures, ProfilesOfThePeriod) {
    std::vector<report::ProfileUse> profiles;
    ASSERT_EQ(source_->ReadProfiles(SamplePeriod, profiles), "");
    ASSERT_EQ(profiles.size(), 1U);
    EXPECT_EQ(profiles[0].name, "atelier");
    EXPECT_EQ(profiles[0].checks, 11);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportFigures, ::testing::ValuesIn(AllStores()),
                         [](const ::testing::TestParamInfo<Store>& store) {
                             return store.param.name;
                         });

#if defined(QUALVEN_PG_STATE)
// Every check's fields, as the Bilans sheet takes them, alike from both.
TEST(ServerAndBench, SameChecks) {
    std::vector<std::vector<std::string>> fromStores[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const std::unique_ptr<report::ReportSource> source =
            Opened(AllStores()[i].location, AllStores()[i].folder);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->EachCheck({},
                                    [&](const std::vector<std::string>& fields) {
                                        fromStores[i].push_back(fields);
                                    }),
                  "");
    }
    EXPECT_EQ(fromStores[0].size(), quality_sample::Checks().size());
    EXPECT_EQ(fromStores[0], fromStores[1]);
}
#endif

TEST(ProcessCapability, Cases) {
    struct Case {
        const char* what;
        std::optional<double> mean, sigma, low, high, cpk;
    };
    const std::vector<Case> cases = {
        {"nearer the high limit", 7.0, 1.0, 0.0, 10.0, 1.0},
        {"nearer the low limit", 2.0, 0.5, 0.0, 10.0, 2.0 / 1.5},
        {"high only", 4.0, 2.0, std::nullopt, 10.0, 1.0},
        {"low only, mean below it", -3.0, 1.0, 0.0, std::nullopt, -1.0},
        {"no limit", 4.0, 2.0, std::nullopt, std::nullopt, std::nullopt},
        {"no spread", 4.0, 0.0, 0.0, 10.0, std::nullopt},
        {"one value: no sigma", 4.0, std::nullopt, 0.0, 10.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<double> cpk = report::Cpk(c.mean, c.sigma, c.low, c.high);
        ASSERT_EQ(cpk.has_value(), c.cpk.has_value());
        if (cpk) {
            EXPECT_NEAR(*cpk, *c.cpk, 1e-12);
        }
    }
}

TEST(ReportPeriod, DaysAndOrder) {
    struct Case {
        report::Period period;
        const char* refused; // part of the text; empty when accepted
    };
    const std::vector<Case> cases = {
        {{"2026-03-09", "2026-03-10"}, ""},
        {{"2026-03-09", "2026-03-09"}, ""},
        {{"", ""}, ""},
        {{"2024-02-29", ""}, ""},
        {{"2026-02-29", ""}, "Date invalide pour --depuis"},
        {{"", "2026-13-01"}, "Date invalide pour --jusqu-au"},
        {{"09/03/2026", ""}, "AAAA-MM-JJ"},
        {{"2026-3-9", ""}, "Date invalide"},
        {{"2026-03-10", "2026-03-09"}, "Période vide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period.from + " .. " + c.period.to);
        const std::string error = report::CheckPeriod(c.period);
        if (std::string(c.refused).empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
        }
    }
}

TEST(ReportSourceOpening, Refusals) {
    const fs::path empty = scratch::NewFolder("qualven-report-none-");
    // A missing database is neither made nor read.
    report::OpenedSource opened = report::OpenReportSource("", empty);
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_NE(opened.error.find("introuvable"), std::string::npos) << opened.error;
    EXPECT_FALSE(fs::exists(empty / records::DatabaseFileName));

    scratch::Write(empty / records::DatabaseFileName, "pas une base");
    opened = report::OpenReportSource("", empty);
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_NE(opened.error.find("illisible"), std::string::npos) << opened.error;

    opened = report::OpenReportSource("postgresql://banc:secret@localhost/bilans", empty);
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_NE(opened.error, "");
    fs::remove_all(empty);
}

} // namespace
