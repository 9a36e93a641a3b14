#pragma once

#include "records/bench_database.h"
#include "records/check_record.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// One libpq connection to the records' server, used by one thread at a time.
// Every failure comes back as the operator's text (empty on success); a
// failure that broke the connection closes it, so the next call reconnects.
namespace records::postgres {

// A libpq result, cleared when it goes.
struct ResultDeleter {
    void operator()(pg_result* result) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;

// A libpq message on one line: its line ends made spaces, none left at its end.
std::string OneLine(std::string message);

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects when not connected, and makes sure the schema is there: made
    // on first use, or brought up from an earlier version, under a lock and
    // in one transaction, so that two benches starting together do it once;
    // never touched when at this program's version; refused when newer.
    std::string Open(const std::string& uri, int connectTimeoutSeconds);
    bool IsOpen() const { return connection_ != nullptr; }
    void Close();

    // Inserts the records and their measurements in one transaction; a
    // record whose identifier is already on the server is left as it is
    // there, its measurements with it.
    std::string Insert(const std::vector<CheckRecord>& records);
    // Inserts the acknowledgements in one transaction; one whose record
    // already has an acknowledgement is left out, and the identifiers of
    // those whose record is not on the server are added to unknown.
    std::string InsertAcknowledgements(const std::vector<Acknowledgement>& acknowledgements,
                                       std::vector<std::string>& unknown);

    // The records that the condition selects (SQL after WHERE, with $1...
    // for params), in the order it gives, each with its measurements and
    // its acknowledgement.
    std::string Select(const std::string& condition, const std::vector<std::string>& params,
                       std::vector<CheckRecord>& records);

private:
    std::string EnsureSchema();
    std::string ReadSchemaVersion(int& version);
    std::string NewerSchema(int version) const;
    std::string InsertMeasurements(const CheckRecord& record);
    // Runs sql, which selects rows by "identifiant_bilan = ANY($1::text[])"
    // with their identifier first, for the records from first on, and hands
    // each row to take with its record.
    std::string
    SelectOfRecords(std::vector<CheckRecord>& records, std::size_t first, const char* sql,
                    const std::function<void(CheckRecord&, const pg_result*, int)>& take);
    std::string SelectMeasurements(std::vector<CheckRecord>& records, std::size_t first);
    std::string SelectAcknowledgements(std::vector<CheckRecord>& records, std::size_t first);
    std::string Failed(const std::string& what);

    pg_conn* connection_ = nullptr;
};

// The server's schema, step by step from an empty database; the last step's
// version is SchemaVersion.
const std::vector<Migration>& ServerMigrations();
// Every step at once: the SQL that makes today's schema on an empty server
// (and, every statement being "if not exists", changes nothing on one that
// has it).
const std::string& SchemaSql();

} // namespace records::postgres
