#pragma once

#include "records/bench_database.h"
#include "records/record_store.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// The records of every bench on one PostgreSQL server. A record is first
// committed to the queue table of the bench's database (bilan.sqlite), then
// sent by a thread of the store's own, so the bench never waits on the
// network; it leaves the queue once the server has committed it. A record is sent again only when
// the server's answer was lost, and the check's identifier makes that harmless: every check is one
// row, exactly once.
namespace records {

struct PostgresSettings {
    // A libpq connection URI without a password (see CheckPostgresUri).
    std::string uri;
    // The bench's database, whose queue table holds the records not yet on
    // the server, shared safely by the programs that use the same folder. A
    // queue file of an earlier version (QueueFileName) beside it is taken
    // into the table at start, then renamed aside.
    std::filesystem::path database;
    // How long after a failed attempt the next one is made.
    std::chrono::milliseconds retryInterval{5000};
    // The longest wait for the server to answer a connection.
    int connectTimeoutSeconds = 3;
};

// Empty when uri is a PostgreSQL connection URI that can be used; otherwise
// the operator's text. A URI carrying a password is refused: the password
// comes from ~/.pgpass or PGPASSWORD, never from a command line or a setting.
std::string CheckPostgresUri(const std::string& uri);

// The schema's version that this program makes and writes to; a server whose
// schema is newer is not written to.
inline constexpr int SchemaVersion = 3;

class PostgresRecordStore final : public RecordStore {
public:
    // Starts the sender, which connects, makes the schema when the server has
    // none, and sends what waits from an earlier run. The URI must have passed
    // CheckPostgresUri.
    explicit PostgresRecordStore(PostgresSettings settings);
    // Records not yet sent stay in the queue table for the next start. When
    // the server answered last time, one last send is tried (within the
    // connection and statement timeouts) before the sender stops.
    ~PostgresRecordStore() override;
    PostgresRecordStore(const PostgresRecordStore&) = delete;
    PostgresRecordStore& operator=(const PostgresRecordStore&) = delete;

    std::string Description() const override;
    std::string AppendedTo() const override;
    // A record without an identifier is given one here. Returns once the
    // record is committed to the queue table; the text of why not otherwise.
    std::string Append(const CheckRecord& record) override;
    // The same for an acknowledgement, committed to the queue's own table;
    // it is sent once its record has been. Its check is not looked for here
    // (it may be on the server already): the server drops one whose check
    // it does not have, and the status says so. Status().waiting counts
    // records only; WaitUntilSent waits for the acknowledgements too.
    std::string Acknowledge(const Acknowledgement& acknowledgement) override;
    // Reads ask the server in the caller's thread (within the timeouts) and
    // add the records that still wait; while the sender finds the server
    // unreachable, only the waiting records are given, with the reason.
    RecordQuery Recent(std::size_t count) override;
    RecordQuery Day(const std::string& date) override;
    RecordQuery SerialNumber(const std::string& serialNumber) override;
    StoreStatus Status() const override;
    void SetStatusListener(std::function<void()> listener) override;

    // Asks the sender to try again now rather than after the retry interval.
    void RetryNow();
    // Waits until nothing waits (records and acknowledgements) or the limit
    // has passed; true when nothing waits.
    bool WaitUntilSent(std::chrono::milliseconds limit);

private:
    class Sender;
    class Reader;
    RecordQuery
    Query(const std::string& condition, const std::vector<std::string>& params,
          const std::string& queueCondition, const std::vector<std::string>& queueParams,
          const std::function<std::vector<CheckRecord>(std::vector<CheckRecord>)>& pick);
    // The store's connection to the bench's database, opened again when it
    // failed or was moved; the caller holds databaseMutex_.
    BenchDatabase& Database();
    std::string TakeOverQueueFile();

    PostgresSettings settings_;
    std::mutex databaseMutex_;
    std::unique_ptr<BenchDatabase> database_;
    std::unique_ptr<Sender> sender_;
    std::unique_ptr<Reader> reader_;
};

} // namespace records
