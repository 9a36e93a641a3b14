// The bench's database file: its schema, its versions and its steps.
#include "record_samples.h"
#include "records/bench_database.h"
#include "records/record_csv.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using records::BenchDatabase;
using records::RecordTable;

// The first cell of the SQL's answer, straight from SQLite.
std::string Sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            answer = std::string("ERROR: ") + sqlite3_errmsg(db);
        else if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

class BenchDatabaseFile : public testing::Test {
protected:
    ~BenchDatabaseFile() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::vector<std::string> Ids(BenchDatabase& database) {
        std::vector<records::CheckRecord> found;
        EXPECT_EQ(database.Select(RecordTable::Bench, "1 ORDER BY arrivee", {}, found), "");
        std::vector<std::string> ids;
        ids.reserve(found.size());
        for (const records::CheckRecord& record : found)
            ids.push_back(record.id);
        return ids;
    }

    const fs::path folder_ = scratch::NewFolder("qualven-bench-db-");
    const fs::path file_ = folder_ / records::DatabaseFileName;
};

TEST_F(BenchDatabaseFile, MadeWithTheServersColumnsAndDurableWrites) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.OpenError(), "");
    }
    EXPECT_EQ(Sql(file_, "SELECT group_concat(version) FROM schema_version"), "1");
    EXPECT_EQ(Sql(file_, "PRAGMA journal_mode"), "wal");
    std::string columns;
    for (const std::string_view name : records::FieldNames())
        columns += std::string(name) + ",";
    for (const char* table : {"bilans", "file_envoi"})
        EXPECT_EQ(Sql(file_, "SELECT group_concat(name) FROM pragma_table_info('" +
                                 std::string(table) + "')"),
                  columns + "arrivee");
    EXPECT_EQ(Sql(file_, "SELECT name FROM pragma_table_info('bilans') WHERE pk = 1"),
              "identifiant");
}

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
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM schema_version"), "1");
}

TEST_F(BenchDatabaseFile, NewerSchemaIsRefusedAndLeftUntouched) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.Append(RecordTable::Bench, {SampleRecord()}), "");
    }
    EXPECT_EQ(Sql(file_, "INSERT INTO schema_version (version) VALUES (3)"), "");
    EXPECT_EQ(Sql(file_, "PRAGMA wal_checkpoint(TRUNCATE)"), "0");
    const std::string before = scratch::Contents(file_);

    BenchDatabase database(file_);
    const std::string refusal = "Base du banc " + file_.string() +
                                " : schéma en version 3, plus récent que celui de ce programme "
                                "(1) ; mettez le programme à jour";
    EXPECT_EQ(database.OpenError(), refusal);
    records::CheckRecord other = SampleRecord();
    other.id = "autre";
    EXPECT_EQ(database.Append(RecordTable::Bench, {other}), refusal);
    std::vector<records::CheckRecord> found;
    EXPECT_EQ(database.Select(RecordTable::Bench, "1", {}, found), refusal);
    EXPECT_EQ(scratch::Contents(file_), before);
}

TEST_F(BenchDatabaseFile, TheNextVersionIsOneMoreStep) {
    {
        BenchDatabase database(file_);
        ASSERT_EQ(database.Append(RecordTable::Bench, {SampleRecord()}), "");
    }
    std::vector<records::Migration> broken = records::BenchMigrations();
    // Its first statement works, its second does not: neither is kept.
    broken.push_back({2, "CREATE TABLE mesures (valeur REAL); CREATE TABLE bilans (x);"});
    {
        BenchDatabase database(file_, broken);
        EXPECT_NE(database.OpenError().find("passage du schéma en version 2 impossible"),
                  std::string::npos)
            << database.OpenError();
    }
    EXPECT_EQ(Sql(file_, "SELECT max(version) FROM schema_version"), "1");
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM sqlite_master WHERE name = 'mesures'"), "0");

    std::vector<records::Migration> next = records::BenchMigrations();
    next.push_back({2, "CREATE TABLE mesures (identifiant TEXT REFERENCES bilans, valeur REAL);"});
    {
        BenchDatabase database(file_, next);
        ASSERT_EQ(database.OpenError(), "");
        EXPECT_EQ(Ids(database), std::vector<std::string>{SampleRecord().id});
    }
    EXPECT_EQ(Sql(file_, "SELECT group_concat(version) FROM schema_version"), "1,2");
    // This program, one version behind, no longer writes there.
    EXPECT_NE(BenchDatabase(file_).OpenError().find("version 2, plus récent"), std::string::npos);
}

TEST_F(BenchDatabaseFile, AnotherProgramsDatabaseIsNotTakenOver) {
    EXPECT_EQ(Sql(file_, "CREATE TABLE clients (nom TEXT)"), "");
    BenchDatabase database(file_);
    EXPECT_NE(database.OpenError().find("base SQLite d'un autre programme"), std::string::npos)
        << database.OpenError();
    EXPECT_EQ(Sql(file_, "SELECT count(*) FROM sqlite_master"), "1");
}

TEST_F(BenchDatabaseFile, ImportHappensOncePerMarkerAheadOfEveryRecord) {
    BenchDatabase database(file_);
    records::CheckRecord present = SampleRecord();
    present.id = "present";
    ASSERT_EQ(database.Append(RecordTable::Bench, {present}), "");
    int reads = 0;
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
    ASSERT_EQ(database.Import(RecordTable::Bench, "reprise", read), "");
    ASSERT_EQ(database.Import(RecordTable::Bench, "reprise", read), "");
    EXPECT_EQ(reads, 1);
    const std::vector<std::string> ids = Ids(database);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], "old-1");
    EXPECT_TRUE(ids[1].starts_with("import-")) << ids[1];
    EXPECT_EQ(ids[2], "present");
    std::size_t notCopied = 0;
    EXPECT_EQ(database.CountNotCopied("copie", notCopied), "");
    EXPECT_EQ(notCopied, 1u);
}

} // namespace
