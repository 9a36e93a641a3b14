#pragma once

#include "report/report_source.h"

struct pg_conn;

namespace report {

// The records' PostgreSQL server, read in one read-only transaction.
class ServerReportSource final : public ReportSource {
public:
    // uri: a libpq connection URI without a password (see
    // records::CheckPostgresUri); Open() says whether it can be read.
    explicit ServerReportSource(std::string uri);
    ~ServerReportSource() override;
    ServerReportSource(const ServerReportSource&) = delete;
    ServerReportSource& operator=(const ServerReportSource&) = delete;

    // Empty once connected to a server whose records have schema version 3
    // or later; otherwise the operator's text.
    std::string Open(int connectTimeoutSeconds = 10);
    std::string Description() const override;

protected:
    Dialect SqlDialect() const override { return Dialect::Postgres; }
    std::string Run(const std::string& sql, const std::vector<std::string>& parameters,
                    const std::function<void(const ResultRow&)>& each) override;

private:
    std::string Failed(const std::string& what);

    std::string uri_;
    pg_conn* connection_ = nullptr;
};

} // namespace report
