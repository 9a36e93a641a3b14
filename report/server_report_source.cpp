/*
 * Reads the record store from PostgreSQL through libpq, over one connection and inside one
 * read-only transaction. Open comes first, once: it checks the URI, connects, begins the
 * transaction, then uses Run to check the tables and the schema version. Run rewrites the
 * parameter marks, sends the query and passes rows to a callback as they arrive. Failures come
 * back as text naming the server; an empty string means success.
 */
#include "server_report_source.h"

#include "records/postgres_connection.h"
#include "records/postgres_record_store.h"
#include "report/report_queries.h"

#include <array>
#include <charconv>
#include <libpq-fe.h>
#include <memory>
#include <string_view>

namespace report {

namespace {

using records::postgres::OneLine;
using records::postgres::Result;

// A view of one row in a result it does not own, so it must not be kept beyond the callback that
// receives it. Values are in libpq's text format, as Run asks for.
class ServerRow final : public ResultRow {
public:
    ServerRow(const PGresult* result, int row)
        : result_(result)
        , row_(row) {}

    bool IsNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
    std::string Text(int column) const override {
        return {PQgetvalue(result_, row_, column),
                static_cast<std::size_t>(PQgetlength(result_, row_, column))};
    }
    std::optional<double> Number(int column) const override {
        if (IsNull(column))
            return std::nullopt;
        const std::string_view text(PQgetvalue(result_, row_, column),
                                    static_cast<std::size_t>(PQgetlength(result_, row_, column)));
        double value = 0;
        // The whole text must be consumed: "12.5" gives 12.5, while "12.5 mm" and an empty text
        // give none. from_chars ignores the locale.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

private:
    const PGresult* result_;
    int row_;
};

// ?N is SQLite's and the report's way of writing parameter N, $N the server's.
std::string ServerSql(std::string sql) {
    // Replaces every '?', even inside a literal, so the SQL may use that character for parameters
    // only: "day >= ?1" becomes "day >= $1".
    for (char& c : sql) {
        if (c == '?')
            c = '$';
    }
    return sql;
}

} // namespace

ServerReportSource::ServerReportSource(std::string uri)
    : uri_(std::move(uri)) {}

// libpq usually returns a connection object even when connecting fails, so it is released here
// after a failed Open too. Closing also ends the transaction, for which no COMMIT is sent.
ServerReportSource::~ServerReportSource() {
    if (connection_ != nullptr)
        PQfinish(connection_);
}

std::string ServerReportSource::Description() const {
    return "base PostgreSQL " + uri_;
}

std::string ServerReportSource::Failed(const std::string& what) {
    return "Base PostgreSQL " + uri_ + " : " + what + " : " + OneLine(PQerrorMessage(connection_));
}

std::string ServerReportSource::Open(int connectTimeoutSeconds) {
    if (std::string error = records::CheckPostgresUri(uri_); !error.empty())
        return error;
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    // The report only reads: the server refuses any write of this session.
    const std::array<const char*, 5> keywords = {"connect_timeout", "fallback_application_name",
                                                 "options", "dbname", nullptr};
    const std::array<const char*, 5> values = {timeout.c_str(), "qualven-tests rapport",
                                               "-c default_transaction_read_only=on", uri_.c_str(),
                                               nullptr};
    // The last argument lets libpq expand the URI given as dbname. Entries apply in order, so a
    // field of the URI overrides the same keyword placed before it.
    connection_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection_ == nullptr)
        return "Base PostgreSQL " + uri_ + " injoignable : mémoire insuffisante";
    if (PQstatus(connection_) != CONNECTION_OK)
        return "Base PostgreSQL " + uri_ + " injoignable : " + OneLine(PQerrorMessage(connection_));
    // Repeatable read gives the later queries one snapshot, so totals and details agree even if
    // checks are recorded meanwhile.
    const Result begun(PQexec(connection_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
        return Failed("lecture impossible");
    bool present = false;
    // to_regclass yields NULL for an unknown table, where naming the table directly would fail and
    // abort the transaction.
    if (std::string error = Run("SELECT to_regclass('schema_version') IS NOT NULL AND "
                                "to_regclass('bilans') IS NOT NULL AND "
                                "to_regclass('measurement') IS NOT NULL",
                                {}, [&](const ResultRow& row) { present = row.Text(0) == "t"; });
        !error.empty())
        return error;
    if (!present)
        return "Base PostgreSQL " + uri_ + " : aucune table des bilans sur ce serveur";
    int version = 0;
    // An empty schema_version counts as version 0 and is refused below; a version newer than
    // SchemaVersion is accepted.
    if (std::string error =
            Run("SELECT coalesce(max(version), 0) FROM schema_version", {},
                [&](const ResultRow& row) { version = static_cast<int>(row.Integer(0)); });
        !error.empty())
        return error;
    if (version < queries::SchemaVersion)
        return "Base PostgreSQL " + uri_ + " : schéma en version " + std::to_string(version) +
               " ; un programme de version " + std::to_string(queries::SchemaVersion) +
               " le met à jour en s'y connectant";
    return {};
}

std::string ServerReportSource::Run(const std::string& sql,
                                    const std::vector<std::string>& parameters,
                                    const std::function<void(const ResultRow&)>& each) {
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK)
        return "Base PostgreSQL " + uri_ + " : pas de connexion";
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::string& parameter : parameters)
        values.push_back(parameter.c_str());
    // One row at a time: the checks of a year never sit in memory together.
    if (PQsendQueryParams(connection_, ServerSql(sql).c_str(), static_cast<int>(values.size()),
                          nullptr, values.data(), nullptr, nullptr, 0) == 0)
        return Failed("requête refusée");
    // Takes effect only between the send and the first PQgetResult.
    PQsetSingleRowMode(connection_);
    std::string error;
    // Reads on to the final null even after an error, because libpq accepts no new query before
    // that. For the same reason, the callback must not call Run.
    while (PGresult* raw = PQgetResult(connection_)) {
        const Result result(raw);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            for (int i = 0; error.empty() && i < PQntuples(result.get()); ++i)
                each(ServerRow(result.get(), i));
        } else if (error.empty()) {
            // Rows may already have been handed over when this happens, so the caller must not
            // take them as complete.
            error = "Base PostgreSQL " + uri_ +
                    " : lecture impossible : " + OneLine(PQresultErrorMessage(result.get()));
        }
    }
    return error;
}

} // namespace report
