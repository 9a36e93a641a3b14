// The bench's own store: its database and bilan.csv beside it, on real files
// in a temporary folder.
#include "earlier_database.h"
#include "record_samples.h"
#include "records/bench_record_store.h"
#include "records/record_file.h"
#include "row_name.h"
#include "scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using records::BenchRecordStore;
using records::CheckRecord;

// Starts from TracedRecord(), whose measurements the tests below count on, and overwrites the
// fields the queries look at. Two calls that differ only in id give records alike in all else, so
// an equality check between them rests on the id.
CheckRecord Check(const std::string& id, const std::string& date = "2026-03-09",
                  const std::string& time = "14:05:07", const std::string& serial = "S1") {
    CheckRecord record = TracedRecord();
    record.id = id;
    record.date = date;
    record.time = time;
    record.serialNumber = serial;
    record.durationSeconds = 4.5;
    return record;
}

// The records as bilan.csv holds them: their measurements are in mesures.csv.
std::vector<CheckRecord> WithoutMeasurements(std::vector<CheckRecord> records) {
    // The vector came in by value, so clearing here leaves the caller's records with their
    // measurements. Several tests go on to compare the same records with mesures.csv.
    for (CheckRecord& record : records)
        record.measurements.clear();
    return records;
}

// Builds the expected mesures.csv byte for byte: the byte order mark and header once, then the
// lines of each record in the order given. A record without measurements adds nothing, so late or
// empty records need no special case in the callers.
std::string MeasurementFileOf(const std::vector<CheckRecord>& records) {
    std::string bytes = std::string(records::ByteOrderMark) + records::MeasurementCsvHeader();
    for (const CheckRecord& record : records)
        bytes += records::MeasurementCsvLines(record);
    return bytes;
}

std::vector<std::string> Ids(const std::vector<CheckRecord>& records) {
    std::vector<std::string> ids;
    ids.reserve(records.size());
    for (const CheckRecord& record : records)
        ids.push_back(record.id);
    return ids;
}

// Gives each test a folder of its own, so that a database or copy left by one test cannot be taken
// in by the next. Tests open their stores on folder_ themselves, often after preparing files
// there.
class BenchStore : public testing::Test {
protected:
    // Runs after the test body's own stores have been destroyed. The error_code overload keeps a
    // failed removal from throwing out of a destructor, which would end the whole test program.
    ~BenchStore() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path Database() const { return folder_ / records::DatabaseFileName; }
    fs::path Spreadsheet() const { return folder_ / records::RecordFileName; }
    fs::path Measurements() const { return folder_ / records::MeasurementFileName; }
    // Uses EXPECT, so a read error or a skipped line fails the test but still returns what was
    // read. It suits only files whose lines all parse; a test that plants a torn line has to call
    // ReadRecordFile directly.
    std::vector<CheckRecord> SpreadsheetRecords() const {
        const records::RecordFileContents contents = records::ReadRecordFile(Spreadsheet());
        EXPECT_EQ(contents.error, "");
        EXPECT_EQ(contents.parsed.skippedLines, 0u);
        return contents.parsed.records;
    }
    // Recent gives the newest first, so the list is reversed into arrival order, the order in
    // which tests build their expected ids. The limit of 1000 must stay above the largest test
    // here: the full-disk one can save up to 202 records.
    static std::vector<std::string> AllIds(BenchRecordStore& store) {
        const records::RecordQuery all = store.Recent(1000);
        EXPECT_EQ(all.error, "");
        std::vector<std::string> ids = Ids(all.records);
        std::reverse(ids.begin(), ids.end());
        return ids;
    }

    const fs::path folder_ = scratch::NewFolder("qualven-bench-store-");
};

TEST_F(BenchStore, QueriesInTheirOrders) {
    BenchRecordStore store(folder_);
    // Arrival order is not time order: a check started earlier may end later.
    for (const CheckRecord& record :
         {Check("a", "2026-03-08", "17:00:00", "S1"), Check("b", "2026-03-09", "08:10:00", "S2"),
          Check("c", "2026-03-09", "08:00:00", "S1"), Check("d", "2026-03-09", "09:00:00", "S3"),
          Check("e", "2026-03-09", "08:00:00", "S1")})
        ASSERT_EQ(store.Append(record), "");

    // Recent follows arrival and ignores the clock: e was appended last, so it comes before d,
    // although e started at 08:00 and d at 09:00.
    EXPECT_EQ(Ids(store.Recent(2).records), (std::vector<std::string>{"e", "d"}));
    EXPECT_EQ(Ids(store.Recent(100).records), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    EXPECT_TRUE(store.Recent(0).records.empty());
    // Day sorts by time and settles ties by arrival. c and e both started at 08:00:00 and c was
    // appended first, so the order is c, e, then b at 08:10 and d at 09:00.
    EXPECT_EQ(Ids(store.Day("2026-03-09").records), (std::vector<std::string>{"c", "e", "b", "d"}));
    // Oldest first across days: a is from the 8th, c and e from the 9th. This is the reverse of
    // the direction Recent uses.
    EXPECT_EQ(Ids(store.SerialNumber("S1").records), (std::vector<std::string>{"a", "c", "e"}));
    // Each with its own measurements, whichever query found it.
    for (const CheckRecord& found : store.Day("2026-03-09").records)
        EXPECT_EQ(found, Check(found.id, found.date, found.time, found.serialNumber));
    for (const CheckRecord& found : store.SerialNumber("S1").records)
        EXPECT_EQ(found, Check(found.id, found.date, found.time, "S1"));
    EXPECT_TRUE(store.SerialNumber("S9").records.empty());
    EXPECT_TRUE(store.Day("2026-03-10").records.empty());
    // Every field comes back as it went in.
    EXPECT_EQ(store.Recent(1).records.front(), Check("e", "2026-03-09", "08:00:00", "S1"));
    EXPECT_EQ(store.Status().error, "");
}

TEST_F(BenchStore, RecordsComeBackFieldForField) {
    BenchRecordStore store(folder_);
    CheckRecord notTested = SampleRecord();
    // An empty id asks the store to make one. The same record is appended twice below, so the two
    // rows can be told apart only by the ids they were given.
    notTested.id.clear();
    notTested.meter2 = {"", "", 0, 0, "non testé", ""};
    // Quotes, semicolons and line breaks all have a meaning in a semicolon-separated file, and the
    // accents take more than one byte in UTF-8. The text must come back unchanged from the
    // database all the same.
    notTested.reason = "accents é, guillemets \", point-virgule ;\r\nsaut de ligne";
    // A leading equals sign is what a spreadsheet would read as a formula. The query below must
    // find the serial number by this exact text, with nothing added in front of it.
    notTested.serialNumber = "=0042";
    notTested.durationSeconds = 11.2; // kept to the tenth, as everywhere
    ASSERT_EQ(store.Append(notTested), "");
    ASSERT_EQ(store.Append(notTested), "");

    const std::vector<CheckRecord> found = store.SerialNumber("=0042").records;
    ASSERT_EQ(found.size(), 2u);
    // Given an identifier each, one of their own.
    EXPECT_FALSE(found[0].id.empty());
    EXPECT_NE(found[0].id, found[1].id);
    // The made-up id cannot be known beforehand, so it is copied into the expected record. The
    // comparison then covers every other field as it was written.
    notTested.id = found[0].id;
    EXPECT_EQ(found[0], notTested);
}

TEST_F(BenchStore, AcknowledgementIsKeptOnceAndComesBackWithItsRecord) {
    const std::vector<CheckRecord> written = {Check("failed", "2026-03-09", "14:05:07", "S1"),
                                              Check("other", "2026-03-09", "14:07:00", "S1")};
    {
        BenchRecordStore store(folder_);
        for (const CheckRecord& record : written)
            ASSERT_EQ(store.Append(record), "");
        // Taken once both records are in the file, so any byte an acknowledgement added or changed
        // would show in the comparison below.
        const std::string before = scratch::Contents(Spreadsheet());
        EXPECT_EQ(store.Acknowledge({"failed", "2026-03-09", "14:06:30", "hélène"}), "");
        // The first one stands; another is no error.
        EXPECT_EQ(store.Acknowledge({"failed", "2026-03-09", "14:09:00", "luc"}), "");
        // An unknown id is refused with a message to the caller, yet Status().error stays empty
        // just after: the database itself is working, only the request had no record to attach to.
        EXPECT_EQ(store.Acknowledge({"absent", "2026-03-09", "14:09:00", "luc"}),
                  "Acquittement non enregistré : aucun bilan absent dans la base du banc " +
                      Database().string());
        EXPECT_EQ(store.Status().error, "");
        // bilan.csv has its line already: the acknowledgement is not in it.
        EXPECT_EQ(scratch::Contents(Spreadsheet()), before);
    }
    std::vector<CheckRecord> expected = written;
    // Date and time are joined by one space, and they are those of the first acknowledgement,
    // 14:06:30 by hélène. The later one at 14:09:00 returned no error but must leave no trace.
    expected[0].acknowledgedAt = "2026-03-09 14:06:30";
    expected[0].acknowledgedBy = "hélène";
    // Kept on disk, and given back by every query.
    BenchRecordStore reopened(folder_);
    for (const records::RecordQuery& query :
         {reopened.Day("2026-03-09"), reopened.SerialNumber("S1"), reopened.Recent(2)}) {
        EXPECT_EQ(query.error, "");
        std::vector<CheckRecord> found = query.records;
        // Recent returns the newest first while the two other queries return the oldest first.
        // Sorting by id gives one order for all three, and "failed" before "other" is also the
        // order of the expected list.
        std::sort(found.begin(), found.end(),
                  [](const CheckRecord& a, const CheckRecord& b) { return a.id < b.id; });
        EXPECT_EQ(found, expected);
    }
}

TEST_F(BenchStore, SpreadsheetCopiesAreTodaysFilesExactly) {
    BenchRecordStore store(folder_);
    CheckRecord unmeasured = Check("unmeasured");
    // A record with no measurements still gets its line in bilan.csv, but must add none to
    // mesures.csv.
    unmeasured.measurements.clear();
    ASSERT_EQ(store.Append(SampleRecord()), "");
    ASSERT_EQ(store.Append(unmeasured), "");
    EXPECT_EQ(scratch::Contents(Spreadsheet()),
              std::string(records::ByteOrderMark) + records::CsvHeader() +
                  records::CsvLine(SampleRecord()) + records::CsvLine(unmeasured));
    // The expected lines are spelled out rather than built with the library's own writer, so a
    // change of format fails here. An absent bound is an empty field: debit_octets_s has a low
    // bound of 120 and no high one, trames has neither.
    EXPECT_EQ(scratch::Contents(Measurements()),
              std::string(records::ByteOrderMark) +
                  "identifiant_bilan;etape;nom;valeur;unite;bas;haut;resultat\r\n"
                  "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;Compteur 1;premier_octet_ms;412.5;ms;0;"
                  "1500;conforme\r\n"
                  "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;Compteur 1;debit_octets_s;121.75;o/s;120;;"
                  "limite\r\n"
                  "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;Compteur 2;trames;3;trames;;;conforme\r\n");
    EXPECT_EQ(store.Status().spreadsheetLate, 0u);
    // With both copies up to date the text names the database and bilan.csv only. The tests with a
    // blocked copy show the other form, which gives the delay instead.
    EXPECT_EQ(store.AppendedTo(), "la base du banc " + Database().string() +
                                      " et à sa copie tableur " + Spreadsheet().string());
}

// What stands where the database should be, and how it goes away again.
struct Obstacle {
    const char* name;
    // Runs before the store is opened. A false result skips the test instead of failing it, since
    // some obstacles depend on the system or on the rights of the user running the tests.
    std::function<bool(const fs::path& folder)> put; // false: cannot be made here
    // Must clear the place so thoroughly that the next Append on the same store succeeds, without
    // the store being opened again.
    std::function<void(const fs::path& folder)> remove;
    // A fragment of the French message, looked for in the refusals of both Append and Acknowledge.
    // It has to be specific enough to tell this obstacle from the others.
    const char* cause;
};

class DatabaseObstacle : public BenchStore, public testing::WithParamInterface<Obstacle> {};

TEST_P(DatabaseObstacle, RecordIsNotReportedSavedAndTheNextOneIsOnceTheCauseIsGone) {
    const Obstacle& obstacle = GetParam();
    if (!obstacle.put(folder_))
        GTEST_SKIP() << "cannot make " << obstacle.name << " here";
    // Opened with the obstacle already in place. The constructor must get through this without
    // throwing, because the failure is expected as the text returned by Append.
    BenchRecordStore store(folder_);
    int calls = 0;
    // Counts from here on, so whatever happened during construction is not included. A refused
    // Append, a refused Acknowledge, a failed query and a recovery must give one call in total:
    // the listener is not called once per operation.
    store.SetStatusListener([&] { ++calls; });
    const std::string error = store.Append(Check("lost"));
    EXPECT_TRUE(error.starts_with("Bilan non enregistré dans la base du banc " +
                                  Database().string() + " : "))
        << error;
    EXPECT_NE(error.find(obstacle.cause), std::string::npos) << error;
    const std::string unacknowledged = store.Acknowledge({"lost", "2026-03-09", "14:06:00", "luc"});
    EXPECT_TRUE(unacknowledged.starts_with("Acquittement non enregistré dans la base du banc " +
                                           Database().string() + " : "))
        << unacknowledged;
    EXPECT_NE(unacknowledged.find(obstacle.cause), std::string::npos) << unacknowledged;
    EXPECT_NE(store.Status().error, "");
    // A query on an unusable database has to say so, since an empty list with no error would look
    // like a bench without history.
    EXPECT_NE(store.Recent(5).error, "");

    obstacle.remove(folder_);
    // The same store object is used on purpose: it must pick the database up again by itself, at
    // the next Append, once the obstacle is gone.
    ASSERT_EQ(store.Append(Check("kept")), "");
    EXPECT_EQ(store.Status().error, "");
    EXPECT_EQ(calls, 1);
    // The refused record is not held back and written later: "lost" appears neither in the
    // database nor in the copy. A caller told of a refusal still has the record on its hands.
    EXPECT_EQ(AllIds(store), std::vector<std::string>{"kept"});
    EXPECT_EQ(Ids(SpreadsheetRecords()), std::vector<std::string>{"kept"});
}

// Held open by the test so that it stays read-only until removed.
std::unique_ptr<scratch::ReadOnly> heldReadOnly;

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseObstacle,
    testing::Values(
        Obstacle{"a folder",
                 [](const fs::path& folder) {
                     return fs::create_directory(folder / records::DatabaseFileName);
                 },
                 [](const fs::path& folder) { fs::remove(folder / records::DatabaseFileName); },
                 "un dossier porte ce nom"},
        Obstacle{"a FIFO",
                 [](const fs::path& folder) {
                     return ::mkfifo((folder / records::DatabaseFileName).c_str(), 0600) == 0;
                 },
                 [](const fs::path& folder) { fs::remove(folder / records::DatabaseFileName); },
                 "n'est pas un fichier ordinaire"},
        Obstacle{"a read-only database",
                 [](const fs::path& folder) {
                     { BenchRecordStore made(folder); }
                     // The store above was opened and closed in its own block, so a real database
                     // exists and nobody holds it open. Removing bilan.csv leaves that database
                     // alone in the folder; fs::remove does not object if there was no such file.
                     fs::remove(folder / records::RecordFileName);
                     // Kept in a variable outside the lambdas because put and remove are separate
                     // functions with nothing else in common. A local object would be destroyed on
                     // return, before the store was even opened.
                     heldReadOnly =
                         std::make_unique<scratch::ReadOnly>(folder / records::DatabaseFileName);
                     return heldReadOnly->Made();
                 },
                 [](const fs::path&) { heldReadOnly.reset(); }, "lecture seule"},
        Obstacle{"a read-only folder",
                 [](const fs::path& folder) {
                     // Here the folder itself is protected and holds no database yet, so the store
                     // fails on creating the file rather than on writing to an existing one.
                     heldReadOnly = std::make_unique<scratch::ReadOnly>(folder);
                     return heldReadOnly->Made();
                 },
                 [](const fs::path&) { heldReadOnly.reset(); }, "ne peut pas être ouvert"},
        Obstacle{"a file that is no database",
                 [](const fs::path& folder) {
                     // An ordinary file, readable and several pages long, but without the header
                     // text that starts every SQLite database. The refusal therefore has to come
                     // from the content and not from the kind of file or its rights.
                     scratch::Write(folder / records::DatabaseFileName,
                                    std::string(8192, 'x') + "bilan;");
                     return true;
                 },
                 [](const fs::path& folder) { fs::remove(folder / records::DatabaseFileName); },
                 "n'est pas une base SQLite"},
        Obstacle{"a folder that cannot be made",
                 [](const fs::path& folder) {
                     // The log folder's parent is a file: the log folder cannot be made.
                     fs::remove(folder);
                     scratch::Write(folder, "");
                     return true;
                 },
                 [](const fs::path& folder) {
                     // The file has to go first, as a folder cannot be made under a name already
                     // taken. The folder is then put back empty, ready for the store to create its
                     // database.
                     fs::remove(folder);
                     fs::create_directory(folder);
                 },
                 "ne peut pas être créé"}),
    RowName<Obstacle>);

// What keeps bilan.csv from being written, and how it goes away again.
struct SpreadsheetBlock {
    const char* name;
    // Takes the path of the copy itself and not the folder, so the same rows can block bilan.csv
    // in one test and mesures.csv in the other.
    std::function<bool(const fs::path& file)> put;
    std::function<void(const fs::path& file)> remove;
};

class SpreadsheetBlocked : public BenchStore,
                           public testing::WithParamInterface<SpreadsheetBlock> {};

TEST_P(SpreadsheetBlocked, RecordsAreKeptAndTheCopyCatchesUpInOrderOnce) {
    const SpreadsheetBlock& block = GetParam();
    std::vector<CheckRecord> written;
    written.reserve(6);
    for (int i = 0; i < 6; ++i)
        written.push_back(Check("r" + std::to_string(i)));
    {
        BenchRecordStore store(folder_);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(store.Append(written[i]), "");
        // Blocked after r0 and r1 are written, so the copy already has a header and two lines.
        // Catching up must continue that file, not start it again.
        if (!block.put(Spreadsheet()))
            GTEST_SKIP() << "cannot make " << block.name << " here";
        for (int i = 2; i < 5; ++i) {
            ASSERT_EQ(store.Append(written[i]), "");
            // Each Append succeeds although its copy cannot be written, and the delay grows by
            // one: i = 2 gives 1 late record, i = 3 gives 2 and i = 4 gives 3.
            EXPECT_EQ(store.Status().spreadsheetLate, static_cast<std::size_t>(i - 1));
        }
        // A late copy is reported apart from a database failure: error stays empty and only
        // spreadsheetError is filled.
        EXPECT_EQ(store.Status().error, "");
        EXPECT_TRUE(store.Status().spreadsheetError.starts_with(
            "Copie tableur " + Spreadsheet().string() + " non écrite : "))
            << store.Status().spreadsheetError;
        EXPECT_NE(store.AppendedTo().find("en retard de 3 bilans"), std::string::npos)
            << store.AppendedTo();
        EXPECT_EQ(AllIds(store), Ids({written.begin(), written.begin() + 5}));
        // Unblocked with no Append left before the store closes. The three late records can then
        // only reach the file through the reopening below, which is what this test is after.
        block.remove(Spreadsheet());
    }
    // Caught up when the store is opened again...
    BenchRecordStore reopened(folder_);
    EXPECT_EQ(reopened.Status().spreadsheetLate, 0u);
    EXPECT_EQ(reopened.Status().spreadsheetError, "");
    EXPECT_EQ(SpreadsheetRecords(), WithoutMeasurements({written.begin(), written.begin() + 5}));
    // ...and never again.
    ASSERT_EQ(reopened.Append(written[5]), "");
    // r5 is added after the five already there. A store that lost track of how far the copy had
    // got would write earlier records twice or leave some out.
    EXPECT_EQ(SpreadsheetRecords(), WithoutMeasurements(written));
    // mesures.csv was never held back.
    EXPECT_EQ(scratch::Contents(Measurements()), MeasurementFileOf(written));
}

TEST_P(SpreadsheetBlocked, MeasurementsCopyCatchesUpInOrderOnceOnItsOwn) {
    const SpreadsheetBlock& block = GetParam();
    std::vector<CheckRecord> written;
    written.reserve(6);
    for (int i = 0; i < 6; ++i) {
        written.push_back(Check("m" + std::to_string(i)));
        // Gives each record a first measurement of its own, so a line copied under the wrong
        // record or out of order changes the expected bytes.
        written.back().measurements.front().value = i;
    }
    // A check that measured nothing is no line, late or not.
    written[3].measurements.clear();
    {
        BenchRecordStore store(folder_);
        ASSERT_EQ(store.Append(written[0]), "");
        if (!block.put(Measurements()))
            GTEST_SKIP() << "cannot make " << block.name << " here";
        for (int i = 1; i < 5; ++i) {
            ASSERT_EQ(store.Append(written[i]), "");
            // Blocked after m0 only, hence i and not i - 1. m3 has no measurements and so no line
            // to write, yet it counts while it waits: the figure is 3 after m3 and 4 after m4. It
            // counts records, not lines.
            EXPECT_EQ(store.Status().spreadsheetLate, static_cast<std::size_t>(i));
        }
        EXPECT_EQ(store.Status().error, "");
        EXPECT_TRUE(store.Status().spreadsheetError.starts_with(
            "Copie tableur " + Measurements().string() + " non écrite : "))
            << store.Status().spreadsheetError;
        EXPECT_TRUE(store.AppendedTo().starts_with("la base du banc " + Database().string() +
                                                   " (copie tableur " + Measurements().string() +
                                                   " en retard de 4 bilans : "))
            << store.AppendedTo();
        // bilan.csv goes on meanwhile.
        EXPECT_EQ(SpreadsheetRecords(),
                  WithoutMeasurements({written.begin(), written.begin() + 5}));
        block.remove(Measurements());
    }
    BenchRecordStore reopened(folder_);
    EXPECT_EQ(reopened.Status().spreadsheetLate, 0u);
    EXPECT_EQ(reopened.Status().spreadsheetError, "");
    // Holds the lines of m0, m1, m2 and m4 in that order. m3 was counted as late but leaves
    // nothing in the file, not even an empty line.
    EXPECT_EQ(scratch::Contents(Measurements()),
              MeasurementFileOf({written.begin(), written.begin() + 5}));
    ASSERT_EQ(reopened.Append(written[5]), "");
    EXPECT_EQ(scratch::Contents(Measurements()), MeasurementFileOf(written));
}

// Keeps the file read-only between put and remove, which share no other state. Resetting it is
// what lifts the block.
std::unique_ptr<scratch::ReadOnly> heldSpreadsheet;

INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadsheetBlocked,
    testing::Values(SpreadsheetBlock{"read_only",
                                     [](const fs::path& file) {
                                         heldSpreadsheet =
                                             std::make_unique<scratch::ReadOnly>(file);
                                         return heldSpreadsheet->Made();
                                     },
                                     [](const fs::path&) {
                                         heldSpreadsheet.reset();
                                     }},
                    SpreadsheetBlock{"folder_in_its_place",
                                     [](const fs::path& file) {
                                         // Moves the real file out of the way with its lines
                                         // intact, bilan.csv becoming bilan.csv.aside, before a
                                         // folder takes its name. The suffix is added to a
                                         // temporary copy of the path, so file itself is
                                         // unchanged.
                                         fs::rename(file, fs::path(file) += ".aside");
                                         return fs::create_directory(file);
                                     },
                                     [](const fs::path& file) {
                                         // The folder must go before the rename, since a file
                                         // cannot be renamed onto a folder. fs::remove deletes
                                         // only an empty folder, so it would throw if something
                                         // had been written inside.
                                         fs::remove(file);
                                         fs::rename(fs::path(file) += ".aside", file);
                                     }}),
    RowName<SpreadsheetBlock>);

TEST_F(BenchStore, SpreadsheetCatchesUpAtTheNextAppend) {
    BenchRecordStore store(folder_);
    ASSERT_EQ(store.Append(Check("a")), "");
    scratch::ReadOnly readOnly(Spreadsheet());
    if (!readOnly.Made())
        GTEST_SKIP() << "cannot make a read-only file here";
    ASSERT_EQ(store.Append(Check("b")), "");
    EXPECT_EQ(store.Status().spreadsheetLate, 1u);
    // Lifted by hand while the store is still open, rather than at the end of the scope, so that
    // the next Append finds the file writable.
    readOnly.Undo();
    // This one call must write two lines, b which was late and then c. Writing c first would put
    // the copy out of the database's order.
    ASSERT_EQ(store.Append(Check("c")), "");
    EXPECT_EQ(store.Status().spreadsheetLate, 0u);
    EXPECT_EQ(Ids(SpreadsheetRecords()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(BenchStore, BothCopiesLateAreBothNamed) {
    BenchRecordStore store(folder_);
    ASSERT_EQ(store.Append(Check("a")), "");
    scratch::ReadOnly records(Spreadsheet());
    scratch::ReadOnly measurements(Measurements());
    if (!records.Made() || !measurements.Made())
        GTEST_SKIP() << "cannot make a read-only file here";
    ASSERT_EQ(store.Append(Check("b")), "");
    ASSERT_EQ(store.Append(Check("c")), "");
    records.Undo();
    // bilan.csv is writable again and receives b, c and d, while mesures.csv still misses all
    // three. Each copy keeps its own position, so one can catch up while the other waits.
    ASSERT_EQ(store.Append(Check("d")), "");
    // The records the copies miss between them: mesures.csv misses three.
    EXPECT_EQ(store.Status().spreadsheetLate, 3u);
    EXPECT_EQ(store.Status().spreadsheetError.find(Spreadsheet().string()), std::string::npos);
    EXPECT_NE(store.Status().spreadsheetError.find(Measurements().string()), std::string::npos);
    measurements.Undo();
    ASSERT_EQ(store.Append(Check("e")), "");
    EXPECT_EQ(store.Status().spreadsheetLate, 0u);
    EXPECT_EQ(store.Status().spreadsheetError, "");
}

// A small file system of its own, filled up: needs root, as any tmpfs does.
TEST_F(BenchStore, FullDiskKeepsNothingItReportsSavedAndCatchesUp) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small full file system needs root (tmpfs); not root here";
    const fs::path disk = folder_ / "disque";
    fs::create_directory(disk);
    // The size limit makes the disk quick to fill and keeps the real one out of it. Being mounted
    // under folder_, it has to be unmounted before the fixture removes that folder.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
    // Used as a scope guard: the pointer owns no memory, and its deleter unmounts on each way out
    // of the test, a failed ASSERT included. It is declared after disk, whose characters it points
    // to, so it is destroyed first. MNT_DETACH lets the unmount go through even if a file there is
    // still open.
    const std::unique_ptr<const char, void (*)(const char*)> unmount(
        disk.c_str(), [](const char* path) { ::umount2(path, MNT_DETACH); });

    std::vector<std::string> saved;
    std::string refusal;
    {
        BenchRecordStore store(disk);
        ASSERT_EQ(store.Append(Check("before")), "");
        saved.emplace_back("before");
        {
            std::ofstream filler(disk / "remplissage", std::ios::binary);
            const std::string block(4096, 'x');
            // Flushing after each block makes a full disk show at once, where the stream's buffer
            // could otherwise hide it. The loop ends on the first write or flush that fails, and
            // the filler goes on taking up the space after it is closed.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
                   filler.flush()) {
            }
        }
        // The log may still hold a few records; one of the next ones meets
        // the full disk, and is not said to be saved.
        for (int i = 0; i < 200 && refusal.empty(); ++i) {
            const std::string id = "full-" + std::to_string(i);
            refusal = store.Append(Check(id));
            if (refusal.empty())
                saved.push_back(id);
        }
        EXPECT_NE(refusal.find("disque plein"), std::string::npos) << refusal;
        fs::remove(disk / "remplissage");
        ASSERT_EQ(store.Append(Check("after")), "");
        saved.emplace_back("after");
        // Compares in both directions: each record reported saved is there, and the refused one is
        // not. "after" comes last, written by the same store once space was freed.
        EXPECT_EQ(AllIds(store), saved);
        EXPECT_EQ(store.Status().spreadsheetLate, 0u);
    }
    // Read after the store has closed but with the disk still mounted, since the files vanish with
    // it.
    const records::RecordFileContents copy =
        records::ReadRecordFile(disk / records::RecordFileName);
    EXPECT_EQ(Ids(copy.parsed.records), saved);
}

TEST_F(BenchStore, TodaysSpreadsheetIsTakenInOnceAndKeptAsItIs) {
    const std::vector<CheckRecord> earlier = WithoutMeasurements(
        {Check("x1", "2026-01-05"), Check("x2", "2026-01-06"), Check("x3", "2026-01-06")});
    // Written with the library's own function before any database exists, so the store finds a
    // bilan.csv in the present format and no history of its own.
    ASSERT_EQ(records::AppendRecords(Spreadsheet(), earlier), "");
    // A torn line that the reader skips stays in the file as it is.
    std::string bytes = scratch::Contents(Spreadsheet()) + "abc;\"torn\r\n";
    scratch::Write(Spreadsheet(), bytes);
    {
        BenchRecordStore store(folder_);
        // Opening is enough to take the file in: the three records are in the database before the
        // first Append, and the file has not changed by a byte.
        EXPECT_EQ(AllIds(store), Ids(earlier));
        EXPECT_EQ(store.Status().spreadsheetLate, 0u);
        EXPECT_EQ(scratch::Contents(Spreadsheet()), bytes);
        ASSERT_EQ(store.Append(Check("n1")), "");
    }
    // A second opening finds both a database and a full bilan.csv. Taking the file in again would
    // double x1 to x3, so the list below also shows that this happens once.
    BenchRecordStore reopened(folder_);
    ASSERT_EQ(reopened.Append(Check("n2")), "");
    EXPECT_EQ(AllIds(reopened), (std::vector<std::string>{"x1", "x2", "x3", "n1", "n2"}));
    // Reads the file directly because SpreadsheetRecords expects no skipped line, and the torn one
    // is still there between x3 and n1.
    const records::RecordFileContents contents = records::ReadRecordFile(Spreadsheet());
    EXPECT_EQ(Ids(contents.parsed.records),
              (std::vector<std::string>{"x1", "x2", "x3", "n1", "n2"}));
}

class EarlierVersionBench : public BenchStore, public testing::WithParamInterface<int> {
protected:
    // The last column stands for the whole format of a version. The header, the lines and the
    // expected records below are all cut at it, so they cannot disagree with each other.
    std::string_view LastColumn() const { return LastColumnOfVersion(GetParam()); }
    // bilan.csv as that version wrote these records.
    std::string EarlierSpreadsheet(const std::vector<CheckRecord>& records) const {
        std::string bytes = std::string(records::ByteOrderMark) + HeaderUpTo(LastColumn());
        for (const CheckRecord& record : records)
            bytes += LineUpTo(record, LastColumn());
        return bytes;
    }
    // Gives the record to expect once it has passed through the earlier version, cut at that
    // version's last column. Measurements are also cleared for version 1, as it kept none.
    CheckRecord Kept(const CheckRecord& record) const {
        CheckRecord kept = AsVersionUpTo(record, LastColumn());
        if (GetParam() < 2)
            kept.measurements.clear();
        return kept;
    }
};

TEST_P(EarlierVersionBench, SpreadsheetIsTakenInThenSetAside) {
    const std::vector<CheckRecord> written =
        WithoutMeasurements({Check("p1", "2026-01-05"), Check("p2", "2026-01-06")});
    const std::string previous = EarlierSpreadsheet(written);
    scratch::Write(Spreadsheet(), previous);
    BenchRecordStore store(folder_);
    EXPECT_EQ(store.Recent(10).records,
              (std::vector<CheckRecord>{Kept(written[1]), Kept(written[0])}));
    EXPECT_EQ(scratch::Contents(Spreadsheet()), previous);

    // The change of file happens at this first Append and not on opening: the check just above
    // still finds the earlier bytes in place.
    ASSERT_EQ(store.Append(Check("n1")), "");
    EXPECT_EQ(store.Status().spreadsheetError, "");
    // No file holds two headers: the previous one is set aside whole.
    EXPECT_EQ(scratch::Contents(Spreadsheet()), std::string(records::ByteOrderMark) +
                                                    records::CsvHeader() +
                                                    records::CsvLine(Check("n1")));
    std::vector<std::string> aside;
    // Part of the name given to the file set aside is not fixed, so it is found by its start and
    // end. The hyphen in "bilan-" leaves out the new bilan.csv.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("bilan-") && name.ends_with(".csv"))
            aside.push_back(name);
    }
    // An ASSERT, because front() below must not be called on an empty list. More than one file
    // would mean the earlier one was set aside twice.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(scratch::Contents(folder_ / aside.front()), previous);
}

TEST_P(EarlierVersionBench, UpdatedBenchKeepsItsHistoryAndCopiesOnlyWhatIsNew) {
    // The earlier bench: two records, the second not yet in bilan.csv.
    const CheckRecord first = Check("old-a");
    const CheckRecord second = Check("old-b");
    // Database and spreadsheet are both laid down in the earlier form before the store opens. The
    // database holds old-a and old-b, while the file written next has only old-a.
    ASSERT_EQ(MakeEarlierDatabase(Database(), GetParam(), {{first, 1}, {second, 2}}, {}, 1), "");
    scratch::Write(Spreadsheet(), EarlierSpreadsheet({first}));

    BenchRecordStore store(folder_);
    EXPECT_EQ(store.Status().error, "");
    ASSERT_EQ(store.Append(Check("new")), "");
    EXPECT_EQ(store.Recent(10).records,
              (std::vector<CheckRecord>{Check("new"), Kept(second), Kept(first)}));
    EXPECT_EQ(store.Status().spreadsheetLate, 0u);
    // old-a was already in the earlier file and is not copied again, so the present bilan.csv
    // starts with old-b, the one still owed, followed by the new record.
    EXPECT_EQ(SpreadsheetRecords(), WithoutMeasurements({Kept(second), Check("new")}));
    // Version 1's records measured nothing: no line for each of them.
    EXPECT_EQ(scratch::Contents(Measurements()),
              MeasurementFileOf(GetParam() < 2 ? std::vector<CheckRecord>{Check("new")}
                                               : std::vector<CheckRecord>{second, Check("new")}));
}

INSTANTIATE_TEST_SUITE_P(Versions, EarlierVersionBench, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& row) {
                             return "version_" + std::to_string(row.param);
                         });

TEST_F(BenchStore, EarlierFormatIsTakenInWithStableIdentifiers) {
    const std::string old =
        "date;heure;interface;numero_serie;port;compteur1_mode;compteur1_adresse;"
        "compteur1_trames;compteur1_invalides;compteur1_resultat;compteur2_mode;"
        "compteur2_adresse;compteur2_trames;compteur2_invalides;compteur2_resultat;verdict;"
        "raison\r\n"
        "2025-11-02;09:12:44;Interface USB 2 TIC;FT01;ttyUSB0;Historique;31328187235;5;0;PASS;;;;;;"
        "PASS;\r\n"
        "2025-11-02;09:14:02;Interface USB 2 TIC;FT01;ttyUSB0;Historique;31328187235;0;0;FAIL;;;;;;"
        "FAIL;meter 1: no frame\r\n"
        "ceci n'est pas un bilan\r\n"
        // The same check twice in a row is still two lines of the file.
        "2025-11-02;09:14:02;Interface USB 2 TIC;FT01;ttyUSB0;Historique;31328187235;0;0;FAIL;;;;;;"
        "FAIL;meter 1: no frame\r\n";
    std::vector<std::string> firstIds;
    // The same bytes are taken in twice, in separate folders with separate databases. Ids that
    // came from chance or from the moment of reading would differ between the two.
    for (int copy = 0; copy < 2; ++copy) {
        const fs::path folder = folder_ / ("copy" + std::to_string(copy));
        fs::create_directory(folder);
        scratch::Write(folder / records::RecordFileName, old);
        BenchRecordStore store(folder);
        const std::vector<CheckRecord> found = store.SerialNumber("FT01").records;
        // The file has four lines after its header: one is not a record and is skipped, and the
        // repeated check counts twice, which leaves three.
        ASSERT_EQ(found.size(), 3u);
        // The earlier PASS is translated on the way in, while the reason in the record after it is
        // kept word for word.
        EXPECT_EQ(found[0].verdict, "CONFORME");
        EXPECT_EQ(found[1].reason, "meter 1: no frame");
        const std::vector<std::string> ids = Ids(found);
        // Two of the lines are identical, yet their ids must differ. An id drawn from the text of
        // the line alone would repeat, and this set would hold 2 instead of 3.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
        EXPECT_TRUE(std::none_of(ids.begin(), ids.end(), [](auto& id) { return id.empty(); }));
        if (copy == 0)
            firstIds = ids;
        else
            EXPECT_EQ(ids, firstIds);
        EXPECT_EQ(scratch::Contents(folder / records::RecordFileName), old);
    }
}

TEST_F(BenchStore, TwoProgramsOnOneFolderKeepEveryRecordOnce) {
    constexpr int each = 40;
    std::vector<std::thread> programs;
    programs.reserve(2);
    // One slot per thread, made before the threads start, so neither writes where the other does
    // and no lock is needed. They are read only after both joins.
    std::vector<std::string> errors(2);
    for (int program = 0; program < 2; ++program) {
        // program is captured by value because the loop changes it while the threads run. The rest
        // is captured by reference, which holds because the threads are joined before those
        // variables go.
        programs.emplace_back([&, program] {
            // Each thread opens its own store, as two separate programs would, so they meet only
            // through the files in the folder.
            BenchRecordStore store(folder_);
            for (int i = 0; i < each; ++i) {
                if (std::string error = store.Append(
                        Check("p" + std::to_string(program) + "-" + std::to_string(i)));
                    !error.empty())
                    errors[static_cast<std::size_t>(program)] = error;
            }
        });
    }
    for (std::thread& program : programs)
        program.join();
    EXPECT_EQ(errors, std::vector<std::string>(2));

    BenchRecordStore store(folder_);
    const std::vector<std::string> kept = AllIds(store);
    // 2 times 40 makes 80 records, each with its own id from p0-0 to p1-39. How the two threads
    // interleave is not known, so the copy is compared with the order the database gives rather
    // than with a fixed list.
    EXPECT_EQ(kept.size(), 2u * each);
    // The copy has each record once, in the database's order.
    EXPECT_EQ(Ids(SpreadsheetRecords()), kept);
}

} // namespace
