#pragma once

#include "records/check_record.h"

#include <string>
#include <vector>

struct pg_conn;

// One libpq connection to the records' server, used by one thread at a time.
// Every failure comes back as the operator's text (empty on success); a
// failure that broke the connection closes it, so the next call reconnects.
namespace records::postgres {

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects when not connected, and makes sure the schema is there: made
    // on first use (under a lock, so two benches starting together make it
    // once), never touched when present.
    std::string Open(const std::string& uri, int connectTimeoutSeconds);
    bool IsOpen() const { return connection_ != nullptr; }
    void Close();

    // Inserts the records in one transaction; a record whose identifier is
    // already on the server is left as it is there.
    std::string Insert(const std::vector<CheckRecord>& records);

    // The records that the condition selects (SQL after WHERE, with $1...
    // for params), in the order it gives.
    std::string Select(const std::string& condition, const std::vector<std::string>& params,
                       std::vector<CheckRecord>& records);

private:
    std::string EnsureSchema();
    std::string Failed(const std::string& what);

    pg_conn* connection_ = nullptr;
};

// The SQL that makes the schema of the given version, for the documentation
// and the tests.
const std::string& SchemaSql();

} // namespace records::postgres
