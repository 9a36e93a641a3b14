#pragma once

#include "records/check_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The bench's own record database: one SQLite file in the log folder, shared
// by the programs that use the folder (the window and a command line), each
// commit on disk before it returns. Its tables of records have the server's
// columns plus the order in which the records arrived on this bench; each has
// a table of the records' measurements and one of their acknowledgements
// beside it.
namespace records {

inline constexpr char DatabaseFileName[] = "bilan.sqlite";
// Where the spreadsheet copies' progress is kept (see CopyNew): bilan.csv's,
// and mesures.csv's, which version 2 starts after the records of version 1.
inline constexpr char SpreadsheetCopyProgress[] = "copie_tableur";
inline constexpr char MeasurementCopyProgress[] = "copie_mesures";

// One step of the schema: the SQL that brings the previous version to this one.
struct Migration {
    int version = 0;
    std::string sql;
};

// The steps in order, from an empty file on; the last one's version is the
// one this program makes and writes to.
const std::vector<Migration>& BenchMigrations();

// The text of a record that could not be kept, from the database's failure.
std::string RecordNotSaved(const std::string& databaseError);
// The same for an acknowledgement.
std::string AcknowledgementNotSaved(const std::string& databaseError);

enum class RecordTable {
    Bench,       // every check of this bench
    ServerQueue, // the records waiting for the PostgreSQL server
};

// One connection to the database, for one thread at a time. Every failure
// comes back as the operator's text naming the file and its cause; nothing
// throws.
class BenchDatabase {
public:
    // Opens the file, making it (and its folder, one level) when missing, and
    // brings its schema to the last migration's version, each step in a
    // transaction of its own. A file of a newer schema is refused untouched.
    explicit BenchDatabase(std::filesystem::path file,
                           const std::vector<Migration>& migrations = BenchMigrations());
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    const std::filesystem::path& File() const { return file_; }
    // Empty when the database is open and up to date; otherwise the
    // operator's text, and every other call returns it.
    const std::string& OpenError() const { return openError_; }
    // Whether the file's name still leads to the file this connection holds:
    // one moved, deleted or replaced behind the program's back is not
    // written to any more, the owner opens the name again.
    bool StillAtItsName() const;

    // Adds the records after those of the table, with their measurements,
    // in one transaction. A record whose identifier is already in the table
    // fails the whole call for the bench's table; in the queue it is already
    // waiting and is skipped. A record with two measurements of one step
    // under one name fails the whole call.
    std::string Append(RecordTable table, const std::vector<CheckRecord>& records);

    // In one transaction: when marker is not set yet (or is empty), read
    // gives the records of an earlier store (or the operator's text of why
    // it cannot, which leaves everything as it was), they go in ahead of
    // every record of the table, in their order, and marker is set. A record
    // without an identifier gets one made of its content and its place, the
    // same whenever the same file is read; a record whose identifier is
    // there already is skipped.
    std::string Import(RecordTable table, const std::string& marker,
                       const std::function<std::string(std::vector<CheckRecord>&)>& read);

    // The records that condition selects (SQL after WHERE, ?1... for params,
    // arrivee for the order of arrival), in the order it gives, each with its
    // measurements.
    std::string Select(RecordTable table, const std::string& condition,
                       const std::vector<std::string>& params, std::vector<CheckRecord>& records);
    std::string Count(RecordTable table, const std::string& condition,
                      const std::vector<std::string>& params, std::size_t& count);
    // Removes the records of these identifiers and their measurements, in
    // one transaction; their acknowledgements stay.
    std::string Remove(RecordTable table, const std::vector<std::string>& ids);

    // Keeps the acknowledgement of a record of the table, in one
    // transaction; the first one of a record stays, a later one is dropped.
    // In the bench's table the record must be there: recordFound is false
    // otherwise, and nothing is kept. In the queue the record may have been
    // sent already, so it is not looked for.
    std::string Acknowledge(RecordTable table, const Acknowledgement& acknowledgement,
                            bool& recordFound);
    // Gives records[first...] that have none the acknowledgement that the
    // table keeps for them (Select does so for its records).
    std::string LoadAcknowledgements(RecordTable table, std::vector<CheckRecord>& records,
                                     std::size_t first = 0);
    // The queue's acknowledgements whose record has left the queue, at most
    // count of them: those that can be sent.
    std::string SendableAcknowledgements(std::size_t count, std::vector<Acknowledgement>& found);
    std::string CountAcknowledgements(RecordTable table, std::size_t& count);
    std::string RemoveAcknowledgements(RecordTable table, const std::vector<std::string>& ids);

    struct CopyOutcome {
        std::string error;     // the database's failure, the operator's text
        std::string copyError; // copy's own failure, as it gave it
        std::size_t late = 0;  // records of the bench table not copied yet
    };
    // Hands the bench table's records that come after the progress kept
    // under key (none at first) to copy, oldest first, and moves the
    // progress past them when copy succeeds. The database stays locked for
    // writing meanwhile, so two programs never copy the same record.
    CopyOutcome CopyNew(const std::string& key,
                        const std::function<std::string(const std::vector<CheckRecord>&)>& copy);
    struct SpreadsheetCopy {
        std::string key;
        std::function<std::string(const std::vector<CheckRecord>&)> write;
    };
    // The same for several copies, each with its own progress, in one
    // transaction: one copy failing holds back neither the other nor the
    // record. One outcome per copy, in their order.
    std::vector<CopyOutcome> CopyNew(const std::vector<SpreadsheetCopy>& copies);
    // How many records of the bench table come after the progress of key.
    std::string CountNotCopied(const std::string& key, std::size_t& count);

private:
    class Transaction;
    void Open(const std::vector<Migration>& migrations);
    std::string Migrate(const std::vector<Migration>& migrations);
    std::string Failed(int code, const std::string& what = {}) const;
    // Runs a statement of one parameter (?1) once per identifier, within the
    // caller's transaction: SQLITE_OK, or the first code that failed.
    int RunForEach(const std::string& sql, const std::vector<std::string>& ids);
    std::string Exec(const char* sql);
    std::string ReadVersion(int& version);
    std::string ReadState(const std::string& key, std::int64_t& value, bool& present);
    std::string WriteState(const std::string& key, std::int64_t value);
    std::string Insert(RecordTable table, const std::vector<CheckRecord>& records,
                       std::int64_t firstRank, bool skipPresent);
    std::string InsertMeasurements(sqlite3_stmt* insert, const CheckRecord& record);
    // Runs select, whose "(?)" stands for the identifiers of records[first...]
    // (a batch at a time), and hands each row to the record that its first
    // column names.
    std::string ForEachRow(const std::string& select, std::vector<CheckRecord>& records,
                           std::size_t first,
                           const std::function<void(sqlite3_stmt*, CheckRecord&)>& take);
    // Gives records[first...] their measurements.
    std::string LoadMeasurements(RecordTable table, std::vector<CheckRecord>& records,
                                 std::size_t first);

    std::filesystem::path file_;
    std::string openError_;
    sqlite3* db_ = nullptr;
    std::uintmax_t device_ = 0;
    std::uintmax_t inode_ = 0;
};

} // namespace records
