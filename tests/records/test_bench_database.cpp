// The bench's database file: its schema, its versions and its steps.
#include "earlier_database.h"
#include "record_samples.h"
#include "records/bench_database.h"
#include "records/record_csv.h"
#include "row_name.h"
#include "scratch_folder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using records::BenchDatabase;
using records::RecordTable;

// The first cell of the SQL's answer (or the given column of every row,
// joined by " / "), straight from SQLite.
std::string Sql(const fs::path& file, const std::string& sql, int everyRowsColumn = -1) {
    // Uses a connection of its own, so the answers show what is in the file and not what a
    // BenchDatabase object holds in memory.
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // The default of -1 reads column 0 and stops after one row; 0 or more reads that column of
        // every row.
        const int column = std::max(everyRowsColumn, 0);
        // A statement that cannot be compiled answers with "ERROR: ...", so a test that expects ""
        // from a CREATE or INSERT also notices bad SQL.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            answer = std::string("ERROR: ") + sqlite3_errmsg(db);
        } else {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // SQLite returns a null pointer for a NULL cell, which adds nothing to the answer.
                if (const unsigned char* text = sqlite3_column_text(statement, column))
                    answer += (answer.empty() ? "" : " / ") +
                              std::string(reinterpret_cast<const char*>(text));
                if (everyRowsColumn < 0)
                    break;
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

// Gives each test a folder and a database path of its own. The file does not exist until a test
// opens it, so a test may first put something else there.
class BenchDatabaseFile : public testing::Test {
protected:
    ~BenchDatabaseFile() override {
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::vector<std::string> Ids(BenchDatabase& database) {
        std::vector<records::CheckRecord> found;
        // The text is a WHERE condition with its ordering: "1" is true for every row, and arrivee
        // gives the order of arrival. EXPECT is used because ASSERT cannot return from a function
        // that has a result.
        EXPECT_EQ(database.Select(RecordTable::Bench, "1 ORDER BY arrivee", {}, found), "");
        std::vector<std::string> ids;
        ids.reserve(found.size());
        for (const records::CheckRecord& record : found)
            ids.push_back(record.id);
        return ids;
    }

    // Must stay declared before file_, which is initialised from it.
    const fs::path folder_ = scratch::NewFolder("qualven-bench-db-");
    const fs::path file_ = folder_ / records::DatabaseFileName;
};

// Checks the schema through SQLite's own descriptions of the tables, after the object that made
// them is gone.
TEST_F(BenchDatabaseFile, MadeWithTheServersColumnsAndDurableWrites) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.OpenError(), "");
    }
    EXPECT_EQ(Sql(file_, "SELECT group_concat(version) FROM schema_version"), "1,2,3");
    // WAL mode is stored in the file itself, so this second connection sees what the first one
    // set.
    EXPECT_EQ(Sql(file_, "PRAGMA journal_mode"), "wal");
    std::string columns;
    // Builds the expected column order: the CSV fields, with arrivee just before profil. Version
    // 1's table ended with arrivee, and the later steps added their columns behind it.
    for (const std::string_view name : records::FieldNames()) {
        if (name == "profil")
            columns += "arrivee,";
        columns += std::string(name) + ",";
    }
    // Drops the comma after the last name, which group_concat does not write.
    columns.pop_back();
    for (const char* table : {"bilans", "file_envoi"})
        EXPECT_EQ(Sql(file_, "SELECT group_concat(name) FROM pragma_table_info('" +
                                 std::string(table) + "')"),
                  columns);
    // In table_info, pk is the column's place in the primary key, counted from 1, and 0 outside
    // it.
    EXPECT_EQ(Sql(file_, "SELECT name FROM pragma_table_info('bilans') WHERE pk = 1"),
              "identifiant");
    for (const char* table : {"measurement", "file_envoi_measurement"}) {
        EXPECT_EQ(Sql(file_, "SELECT group_concat(name) FROM pragma_table_info('" +
                                 std::string(table) + "')"),
                  "identifiant_bilan,etape,nom,valeur,unite,bas,haut,resultat,rang");
        // Sorting by pk shows the key's own column order. The record's identifier comes first,
        // which lets a lookup by record alone use the key.
        EXPECT_EQ(Sql(file_, "SELECT group_concat(name) FROM (SELECT name FROM "
                             "pragma_table_info('" +
                                 std::string(table) + "') WHERE pk > 0 ORDER BY pk)"),
                  "identifiant_bilan,etape,nom");
    }
    // Each column is shown as name, type, NOT NULL flag and key place: "date TEXT 1 0" is a
    // mandatory text outside the key.
    for (const char* table : {"acquittements", "file_envoi_acquittement"}) {
        EXPECT_EQ(Sql(file_, "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' "
                             "|| pk, ', ') FROM pragma_table_info('" +
                                 std::string(table) + "')"),
                  "identifiant_bilan TEXT 1 1, date TEXT 1 0, heure TEXT 1 0, operateur TEXT 1 0");
    }
    // "INTEGER 1 0" reads as an integer that is NOT NULL with default 0, the value that rows from
    // before this column receive.
    EXPECT_EQ(Sql(file_, "SELECT type || ' ' || \"notnull\" || ' ' || dflt_value FROM "
                         "pragma_table_info('bilans') WHERE name = 'essai'"),
              "INTEGER 1 0");
}

// One lookup and the words its plan must contain; the name labels the test case.
struct PlanRow {
    std::string name;
    std::string query;
    std::string search; // what the plan must say
};

// Separate from BenchDatabaseFile because it takes parameters; it too removes its folder when the
// test ends.
class QueryPlan : public testing::TestWithParam<PlanRow> {
protected:
    ~QueryPlan() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path folder_ = scratch::NewFolder("qualven-bench-plan-");
};

// What the stores ask for, however many records the bench holds: each found
// by an index, never by reading the whole table.
TEST_P(QueryPlan, FindsItsRowsByAnIndex) {
    const fs::path file = folder_ / records::DatabaseFileName;
    { BenchDatabase database(file); }
    // Column 3 of EXPLAIN QUERY PLAN holds the readable detail. All its rows are joined, since a
    // plan can have several steps and a scan could stand in any of them.
    const std::string plan = Sql(file, "EXPLAIN QUERY PLAN " + GetParam().query, 3);
    EXPECT_NE(plan.find(GetParam().search), std::string::npos) << plan;
    // SQLite writes SCAN for a walk through a whole table or index and SEARCH for a lookup. A
    // separate sorting step is allowed, as it bears neither word.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

// SQLite says "USING PRIMARY KEY" for tables made WITHOUT ROWID, so the first three rows also hold
// those tables to that layout. The last two name the index that must serve the query, so renaming
// an index means changing them too.
INSTANTIATE_TEST_SUITE_P(
    Lookups, QueryPlan,
    testing::Values(
        PlanRow{"a record's measurements",
                "SELECT nom FROM measurement WHERE identifiant_bilan IN ('a', 'b') ORDER BY "
                "identifiant_bilan, rang",
                "SEARCH measurement USING PRIMARY KEY"},
        PlanRow{"a record's acknowledgement",
                "SELECT operateur FROM acquittements WHERE identifiant_bilan IN ('a', 'b')",
                "SEARCH acquittements USING PRIMARY KEY"},
        PlanRow{"a queued record's acknowledgement",
                "SELECT operateur FROM file_envoi_acquittement WHERE identifiant_bilan IN ('a')",
                "SEARCH file_envoi_acquittement USING PRIMARY KEY"},
        PlanRow{"every check of one box",
                "SELECT * FROM bilans WHERE numero_serie = 'S1' ORDER BY date, heure, arrivee",
                "SEARCH bilans USING INDEX bilans_numero_serie"},
        PlanRow{"the day's checks",
                "SELECT * FROM bilans WHERE date = '2026-03-09' ORDER BY heure, arrivee",
                "SEARCH bilans USING INDEX bilans_date"}),
    RowName<PlanRow>);

TEST_F(BenchDatabaseFile, MeasurementNameHasAnIndexOfItsOwn) {
    { BenchDatabase database(file_); }
    // Origin 'c' selects indexes made by CREATE INDEX and leaves out the one that belongs to the
    // primary key.
    EXPECT_EQ(Sql(file_, "SELECT group_concat(name) FROM pragma_index_list('measurement') WHERE "
                         "origin = 'c'"),
              "measurement_nom");
}

// The inner block closes the first connection, so the record found afterwards has been read from
// the file.
TEST_F(BenchDatabaseFile, ReopenedItKeepsItsRecordsAndItsVersion) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.Append(RecordTable::Bench, {SampleRecord()}), "");
        // The same check twice is refused, never kept twice.
        EXPECT_NE(database.Append(RecordTable::Bench, {SampleRecord()}), "");
    }
    BenchDatabase database(file_);
    ASSERT_EQ(database.OpenError(), "");
    EXPECT_EQ(Ids(database), std::vector<std::string>{SampleRecord().id});
    // Still three rows: opening an up-to-date file records no step again.
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM schema_version"), "3");
}

TEST_F(BenchDatabaseFile, NewerSchemaIsRefusedAndLeftUntouched) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.Append(RecordTable::Bench, {SampleRecord()}), "");
    }
    // Stands in for a later program: one more row in schema_version is enough to make the file
    // version 4.
    EXPECT_EQ(Sql(file_, "INSERT INTO schema_version (version) VALUES (4)"), "");
    // Moves everything from the write-ahead log into the main file, so that the bytes read next
    // are the complete database. The answer's first column is the busy flag, 0 when the checkpoint
    // was not blocked.
    EXPECT_EQ(Sql(file_, "PRAGMA wal_checkpoint(TRUNCATE)"), "0");
    const std::string before = scratch::Contents(file_);

    BenchDatabase database(file_);
    // The message is compared whole, with the path and both version numbers, because the operator
    // reads it.
    const std::string refusal = "Base du banc " + file_.string() +
                                " : schéma en version 4, plus récent que celui de ce programme "
                                "(3) ; mettez le programme à jour";
    EXPECT_EQ(database.OpenError(), refusal);
    records::CheckRecord other = SampleRecord();
    other.id = "autre";
    // After a refused open, each call must return the same refusal and not try the file.
    EXPECT_EQ(database.Append(RecordTable::Bench, {other}), refusal);
    std::vector<records::CheckRecord> found;
    EXPECT_EQ(database.Select(RecordTable::Bench, "1", {}, found), refusal);
    // Compares the main file byte for byte, so even a changed header would show.
    EXPECT_EQ(scratch::Contents(file_), before);
}

// Adds a fourth migration to the program's three, first one that fails and then one that works, on
// a file that already holds a record.
TEST_F(BenchDatabaseFile, TheNextVersionIsOneMoreStep) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.Append(RecordTable::Bench, {SampleRecord()}), "");
    }
    std::vector<records::Migration> broken = records::BenchMigrations();
    // Its first statement works, its second does not: neither is kept.
    broken.push_back({4, "CREATE TABLE essais (valeur REAL); CREATE TABLE bilans (x);"});
    {
        BenchDatabase database(file_, broken);
        EXPECT_NE(database.OpenError().find("passage du schéma en version 4 impossible"),
                  std::string::npos)
            << database.OpenError();
    }
    // The failed step leaves the version at 3 and no trace of essais, although creating that table
    // had succeeded: a step and its version row are kept or dropped together.
    EXPECT_EQ(Sql(file_, "SELECT max(version) FROM schema_version"), "3");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM sqlite_master WHERE name = 'essais'"), "0");

    // Starts again from the program's own list, since the file is still at version 3 and can take
    // a correct step 4.
    std::vector<records::Migration> next = records::BenchMigrations();
    next.push_back({4, "CREATE TABLE essais (identifiant TEXT REFERENCES bilans, valeur REAL);"});
    {
        BenchDatabase database(file_, next);
        ASSERT_EQ(database.OpenError(), "");
        EXPECT_EQ(Ids(database), std::vector<std::string>{SampleRecord().id});
    }
    EXPECT_EQ(Sql(file_, "SELECT group_concat(version) FROM schema_version"), "1,2,3,4");
    // This program, one version behind, no longer writes there.
    EXPECT_NE(BenchDatabase(file_).OpenError().find("version 4, plus récent"), std::string::npos);
}

// A file with tables but none of this program's schema is refused.
TEST_F(BenchDatabaseFile, AnotherProgramsDatabaseIsNotTakenOver) {
    EXPECT_EQ(Sql(file_, "CREATE TABLE clients (nom TEXT)"), "");
    BenchDatabase database(file_);
    EXPECT_NE(database.OpenError().find("base SQLite d'un autre programme"), std::string::npos)
        << database.OpenError();
    // Only clients is there: the refused open has created no table or index.
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM sqlite_master"), "1");
}

// The marker "reprise" decides whether the import still has to run. The record appended first
// shows where the imported ones are placed.
TEST_F(BenchDatabaseFile, ImportHappensOncePerMarkerAheadOfEveryRecord) {
    BenchDatabase database(file_);
    records::CheckRecord present = SampleRecord();
    present.id = "present";
    ASSERT_EQ(database.Append(RecordTable::Bench, {present}), "");
    int reads = 0;
    // Counts its calls and hands over two records, the second without an identifier.
    const auto read = [&](std::vector<records::CheckRecord>& records) {
        ++reads;
        records::CheckRecord first = SampleRecord();
        first.id = "old-1";
        records = {first, SampleRecord()};
        records[1].id.clear();
        return std::string();
    };
    // A read that fails leaves the marker unset, so it is tried again.
    EXPECT_EQ(database.Import(
                  RecordTable::Bench, "reprise",
                  [](std::vector<records::CheckRecord>&) { return std::string("illisible"); }),
              "illisible");
    // The first call imports and sets the marker; the second succeeds without calling read, so the
    // counter stays at 1.
    ASSERT_EQ(database.Import(RecordTable::Bench, "reprise", read), "");
    ASSERT_EQ(database.Import(RecordTable::Bench, "reprise", read), "");
    EXPECT_EQ(reads, 1);
    const std::vector<std::string> ids = Ids(database);
    // Two imported and one present. The imported ones sort first in their own order although they
    // were added later, and the one without an identifier has been given one that starts with
    // "import-".
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], "old-1");
    EXPECT_TRUE(ids[1].starts_with("import-")) << ids[1];
    EXPECT_EQ(ids[2], "present");
    // No progress was ever stored under "copie", yet only "present" counts as waiting: imported
    // records are not copied out again.
    std::size_t notCopied = 0;
    EXPECT_EQ(database.CountNotCopied("copie", notCopied), "");
    EXPECT_EQ(notCopied, 1u);
}

// Whole records are compared after a trip through the database, so the values must come back
// exactly; the duration is set to 11.2 in place of the sample's 11.24.
records::CheckRecord Measured(const std::string& id) {
    records::CheckRecord record = TracedRecord();
    record.id = id;
    record.durationSeconds = 11.2;
    return record;
}

TEST_F(BenchDatabaseFile, RecordsKeepTheirMeasurementsInBothTables) {
    BenchDatabase database(file_);
    // A record without a profile may still have measurements. Puce/zeta stands before Aucun
    // compteur/alpha, the reverse of the key's order, so only the stored rank can bring them back
    // as they were. Infinity and NaN cover the values that cannot be stored.
    records::CheckRecord odd = Measured("odd");
    odd.profile.clear();
    odd.measurements = {
        {"Puce", "zeta", -1e-9, "ms", std::numeric_limits<double>::infinity(), 2.5, "conforme"},
        {"Aucun compteur", "alpha", std::numeric_limits<double>::quiet_NaN(), "", std::nullopt,
         -0.5, "non conforme"}};
    records::CheckRecord bare = Measured("bare");
    bare.measurements.clear();
    for (const RecordTable table : {RecordTable::Bench, RecordTable::ServerQueue}) {
        ASSERT_EQ(database.Append(table, {Measured("plain"), odd, bare}), "");
        std::vector<records::CheckRecord> found;
        ASSERT_EQ(database.Select(table, "1 ORDER BY arrivee", {}, found), "");
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0], Measured("plain"));
        EXPECT_EQ(found[2], bare);
        // In the check's order; what SQLite cannot keep comes back as
        // "no value" and "no limit".
        ASSERT_EQ(found[1].measurements.size(), 2u);
        // The infinite lower limit comes back as no limit, while the tiny negative value and the
        // finite limit are unchanged.
        EXPECT_EQ(found[1].measurements[0],
                  (records::MeasurementRecord{"Puce", "zeta", -1e-9, "ms", std::nullopt, 2.5,
                                              "conforme"}));
        // NaN is not equal to itself, so this measurement is checked field by field and not as a
        // whole.
        EXPECT_TRUE(std::isnan(found[1].measurements[1].value));
        EXPECT_EQ(found[1].measurements[1].low, std::nullopt);
        EXPECT_EQ(found[1].measurements[1].high, -0.5);
    }
    // Three from plain, two from odd and none from bare make 5 in each table.
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM measurement"), "5");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM file_envoi_measurement"), "5");

    // Queued twice, a record waits once with its measurements once; sent,
    // it leaves the queue with them.
    EXPECT_EQ(database.Append(RecordTable::ServerQueue, {Measured("plain")}), "");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM file_envoi_measurement"), "5");
    // Removing records from the queue takes their measurements along and leaves the bench's own
    // table at 5.
    ASSERT_EQ(database.Remove(RecordTable::ServerQueue, {"plain", "odd"}), "");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM file_envoi_measurement"), "0");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM measurement"), "5");
}

// Within one record, step and name identify a measurement.
TEST_F(BenchDatabaseFile, RepeatedMeasurementNameRefusesTheRecordWhole) {
    BenchDatabase database(file_);
    records::CheckRecord twice = Measured("twice");
    // The copy gets another value, so it is refused for its step and name and not for being
    // identical.
    twice.measurements.push_back(twice.measurements.front());
    twice.measurements.back().value = 1;
    for (const RecordTable table : {RecordTable::Bench, RecordTable::ServerQueue}) {
        // "first" is valid but comes in the same call, so it must be refused together with
        // "twice": a call stores all its records or none.
        const std::string error = database.Append(table, {Measured("first"), twice});
        EXPECT_NE(error.find("mesure « premier_octet_ms » de l'étape « Compteur 1 » en double"),
                  std::string::npos)
            << error;
        // Starts at 1, so the 0 expected below must have been written by Count.
        std::size_t count = 1;
        EXPECT_EQ(database.Count(table, "1", {}, count), "");
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM measurement"), "0");
    // The same name in two steps is two measurements.
    records::CheckRecord twoSteps = Measured("two steps");
    // The last measurement belongs to Compteur 2, so its new name does not clash with the one of
    // Compteur 1.
    twoSteps.measurements.back().name = "premier_octet_ms";
    EXPECT_EQ(database.Append(RecordTable::Bench, {twoSteps}), "");
}

// Lists the acknowledged records in order of arrival, as "identifier date time operator"; records
// without an acknowledgement are left out.
std::vector<std::string> AcknowledgedIds(BenchDatabase& database, RecordTable table) {
    std::vector<records::CheckRecord> found;
    EXPECT_EQ(database.Select(table, "1 ORDER BY arrivee", {}, found), "");
    std::vector<std::string> acknowledged;
    for (const records::CheckRecord& record : found) {
        if (!record.acknowledgedAt.empty())
            acknowledged.push_back(record.id + " " + record.acknowledgedAt + " " +
                                   record.acknowledgedBy);
    }
    return acknowledged;
}

TEST_F(BenchDatabaseFile, BenchAcknowledgementIsKeptOnceForAKnownRecord) {
    BenchDatabase database(file_);
    ASSERT_EQ(database.Append(RecordTable::Bench, {Measured("a"), Measured("b")}), "");
    // An acknowledgement and whether its record should be reported as found. An unknown or empty
    // identifier is no error: the call returns "" and only the flag tells.
    struct Try {
        records::Acknowledgement acknowledgement;
        bool recordFound;
    };
    for (const Try& attempt : {Try{{"a", "2026-03-09", "14:06:00", "hélène"}, true},
                               // The first one stands; a second is no error.
                               Try{{"a", "2026-03-09", "15:00:00", "luc"}, true},
                               Try{{"inconnu", "2026-03-09", "15:00:00", "luc"}, false},
                               Try{{"", "2026-03-09", "15:00:00", "luc"}, false}}) {
        // Starts as the opposite of what is expected, so a call that did not set it would fail the
        // test.
        bool recordFound = !attempt.recordFound;
        EXPECT_EQ(database.Acknowledge(RecordTable::Bench, attempt.acknowledgement, recordFound),
                  "");
        EXPECT_EQ(recordFound, attempt.recordFound) << attempt.acknowledgement.checkId;
    }
    // Only hélène's entry of 14:06:00 remains; luc's at 15:00:00 did not replace it.
    EXPECT_EQ(AcknowledgedIds(database, RecordTable::Bench),
              std::vector<std::string>{"a 2026-03-09 14:06:00 hélène"});
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM acquittements"), "1");
    EXPECT_TRUE(AcknowledgedIds(database, RecordTable::ServerQueue).empty());
}

// Follows acknowledgements through the queue: each is held back while its record waits there, and
// can be sent once the record is gone.
TEST_F(BenchDatabaseFile, QueuedAcknowledgementIsSendableOnceItsRecordHasLeft) {
    BenchDatabase database(file_);
    ASSERT_EQ(database.Append(RecordTable::ServerQueue, {Measured("q"), Measured("r")}), "");
    // Its record may have been sent already: it is not looked for.
    for (const std::string id : {"q", "r", "sent-before"}) {
        // Needed only as an argument here; the test does not check it, because the queue accepts
        // an acknowledgement without its record.
        bool recordFound = false;
        // The identifier also serves as operator name, so the lists below show which entry each
        // name came from.
        ASSERT_EQ(database.Acknowledge(RecordTable::ServerQueue, {id, "2026-03-09", "14:06:00", id},
                                       recordFound),
                  "");
    }
    // Asks for at most 10, more than this test ever stores, so the limit cuts nothing off.
    const auto sendable = [&database] {
        std::vector<records::Acknowledgement> found;
        EXPECT_EQ(database.SendableAcknowledgements(10, found), "");
        std::vector<std::string> ids;
        ids.reserve(found.size());
        for (const records::Acknowledgement& acknowledgement : found)
            ids.push_back(acknowledgement.checkId + " " + acknowledgement.operatorName);
        return ids;
    };
    // The records q and r are still queued, so only the acknowledgement without a queued record is
    // offered.
    EXPECT_EQ(sendable(), std::vector<std::string>{"sent-before sent-before"});
    EXPECT_EQ(AcknowledgedIds(database, RecordTable::ServerQueue),
              (std::vector<std::string>{"q 2026-03-09 14:06:00 q", "r 2026-03-09 14:06:00 r"}));

    // Sent, a record leaves its acknowledgement behind, to be sent after it.
    ASSERT_EQ(database.Remove(RecordTable::ServerQueue, {"q"}), "");
    EXPECT_EQ(sendable(), (std::vector<std::string>{"q q", "sent-before sent-before"}));
    // Built anew without an acknowledgement, as q has left the queue; the name filled in must come
    // from the acknowledgement that stayed behind.
    std::vector<records::CheckRecord> sent = {Measured("q")};
    ASSERT_EQ(database.LoadAcknowledgements(RecordTable::ServerQueue, sent), "");
    EXPECT_EQ(sent.front().acknowledgedBy, "q");
    // One the record came with already is left as it is.
    sent.front().acknowledgedBy = "serveur";
    ASSERT_EQ(database.LoadAcknowledgements(RecordTable::ServerQueue, sent), "");
    EXPECT_EQ(sent.front().acknowledgedBy, "serveur");

    ASSERT_EQ(database.RemoveAcknowledgements(RecordTable::ServerQueue, {"q", "sent-before"}), "");
    std::size_t left = 0;
    EXPECT_EQ(database.CountAcknowledgements(RecordTable::ServerQueue, left), "");
    // The one left is r's, and it cannot be sent yet because its record still waits.
    EXPECT_EQ(left, 1u);
    EXPECT_TRUE(sendable().empty());
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM acquittements"), "0");
}

// A database as an earlier version made it, holding records of both tables
// and the spreadsheet copies' progress.
struct EarlierVersion {
    // Labels the test case.
    std::string name;
    int version = 0;
    std::string versionsAfter; // schema_version once brought up to date
    // What the next step makes, which an obstacle of that name stops.
    std::string nextTable;
    // A column the next step adds to bilans; it must be absent after that step has failed.
    std::string nextColumn;
    // Another table of the same step, which must not exist either once the step has failed.
    std::string madeTable;
    // For version 2 the copy had reached arrival 1, so the record with arrival 2 is still due. For
    // version 1 no record has measurements and the migration puts the place after them all, which
    // gives 0.
    std::size_t measurementsLate = 0; // records mesures.csv misses once migrated
};

// Runs each test on a freshly built file of the version under test. written_ is filled when the
// fixture is constructed, so it is ready when SetUp writes it to the file.
class EarlierDatabase : public BenchDatabaseFile,
                        public testing::WithParamInterface<EarlierVersion> {
protected:
    void SetUp() override {
        std::vector<EarlierRow> bench;
        // Four records get the arrivals -1, 0, 1 and 2. With the copy progress at 1, exactly one
        // of them, old-c, has not been copied yet.
        for (std::size_t i = 0; i < written_.size(); ++i)
            bench.push_back({written_[i], static_cast<int>(i) - 1});
        ASSERT_EQ(
            MakeEarlierDatabase(file_, GetParam().version, bench, {{Measured("waiting"), 1}}, 1),
            "");
    }

    // The record as that version kept it: what it had not at its defaults
    // (the try 0), version 1's without measurements.
    static records::CheckRecord Kept(const records::CheckRecord& record) {
        // The later columns fall back to their defaults here, but the measurements are carried
        // over and have to be cleared separately for version 1.
        records::CheckRecord kept = AsVersionUpTo(record, LastColumnOfVersion(GetParam().version));
        if (GetParam().version < 2)
            kept.measurements.clear();
        return kept;
    }

    // Taken over from a bilan.csv (arrival 0 and below), then checked here.
    std::vector<records::CheckRecord> written_ = [] {
        std::vector<records::CheckRecord> made = {Measured("imported"), Measured("old-a"),
                                                  Measured("old-b"), Measured("old-c")};
        // A meter that was not tested, with empty texts and zero counts.
        made[2].meter2 = {"", "", 0, 0, "non testé", ""};
        // Quotes, a semicolon and a line break have meaning in CSV; in the database they must pass
        // through unchanged.
        made[3].reason = "guillemets \", point-virgule ;\r\nligne";
        return made;
    }();
};

// Opening the file is all it takes to migrate it. Both tables are then compared record by record,
// and new work is done on the result.
TEST_P(EarlierDatabase, MigratedWithEveryRowKept) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.OpenError(), "");
        std::vector<records::CheckRecord> expected;
        for (const records::CheckRecord& record : written_)
            expected.push_back(Kept(record));
        std::vector<records::CheckRecord> found;
        ASSERT_EQ(database.Select(RecordTable::Bench, "1 ORDER BY arrivee", {}, found), "");
        EXPECT_EQ(found, expected);
        found.clear();
        ASSERT_EQ(database.Select(RecordTable::ServerQueue, "1", {}, found), "");
        EXPECT_EQ(found, std::vector<records::CheckRecord>{Kept(Measured("waiting"))});
        // The spreadsheet copy keeps its place; the measurements' copy
        // starts after the records that had none.
        std::size_t late = 0;
        EXPECT_EQ(database.CountNotCopied("copie_tableur", late), "");
        EXPECT_EQ(late, 1u);
        EXPECT_EQ(database.CountNotCopied(records::MeasurementCopyProgress, late), "");
        EXPECT_EQ(late, GetParam().measurementsLate);

        // The earlier records may be acknowledged once the file is up to date.
        bool recordFound = false;
        ASSERT_EQ(database.Acknowledge(RecordTable::Bench,
                                       {"old-b", "2026-03-10", "08:00:00", "luc"}, recordFound),
                  "");
        EXPECT_TRUE(recordFound);
        // This record uses all the current columns, which shows that old and new rows can be
        // written and read side by side.
        ASSERT_EQ(database.Append(RecordTable::Bench, {Measured("today")}), "");
        found.clear();
        ASSERT_EQ(database.Select(RecordTable::Bench,
                                  "identifiant IN ('today', 'old-b') ORDER BY "
                                  "arrivee",
                                  {}, found),
                  "");
        expected = {Kept(written_[2]), Measured("today")};
        // Date and time are stored apart and come back as one text joined by a space.
        expected[0].acknowledgedAt = "2026-03-10 08:00:00";
        expected[0].acknowledgedBy = "luc";
        EXPECT_EQ(found, expected);
    }
    EXPECT_EQ(Sql(file_, "SELECT group_concat(version) FROM schema_version"),
              GetParam().versionsAfter);
    // There are five rows by now, but "today" has try 3 and a label, so only the four migrated
    // ones match the defaults.
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM bilans WHERE essai = 0 AND etiquette = '' AND lot "
                         "= '' AND quarantaine = '' AND verification_banc = ''"),
              "4");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM file_envoi WHERE essai = 0"), "1");
    // The old arrivals are kept, gaps and negatives included, and the new record takes the next
    // one: 2 + 1 = 3.
    EXPECT_EQ(Sql(file_, "SELECT group_concat(arrivee) FROM (SELECT arrivee FROM bilans ORDER BY "
                         "arrivee)"),
              "-1,0,1,2,3");
}

TEST_P(EarlierDatabase, MigrationThatFailsLeavesItAsItWas) {
    // Read before the obstacle is made, so the same list can be required after the failed step.
    const std::string before = Sql(file_, "SELECT group_concat(version) FROM schema_version");
    // Something of the next version's in the way: the step stops, nothing of it stays.
    EXPECT_EQ(Sql(file_, "CREATE TABLE " + GetParam().nextTable + " (x)"), "");
    {
        BenchDatabase database(file_);
        // The error names the step that failed, one above the file's version. For version 1 that
        // is step 2, and step 3 is not attempted.
        EXPECT_NE(database.OpenError().find("passage du schéma en version " +
                                            std::to_string(GetParam().version + 1) + " impossible"),
                  std::string::npos)
            << database.OpenError();
    }
    EXPECT_EQ(Sql(file_, "SELECT group_concat(version) FROM schema_version"), before);
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM pragma_table_info('bilans') WHERE name = '" +
                             GetParam().nextColumn + "'"),
              "0");
    EXPECT_EQ(Sql(file_,
                  "SELECT count(*) FROM sqlite_master WHERE name = '" + GetParam().madeTable + "'"),
              "0");
    // The records themselves are all still there after the failed step.
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM bilans"), "4");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, EarlierDatabase,
    testing::Values(EarlierVersion{"version_1", 1, "1,2,3", "file_envoi_measurement", "profil",
                                   "measurement", 0},
                    EarlierVersion{"version_2", 2, "1,2,3", "file_envoi_acquittement", "etiquette",
                                   "acquittements", 1}),
    RowName<EarlierVersion>);

} // namespace
