/*
 * Runs the report's queries on a SQLite file through one read-only connection. Open comes first:
 * it connects, begins a transaction and checks the schema version. Run then prepares a statement,
 * binds its parameters and hands each row to a callback through a view of that statement. The
 * transaction lasts until the destructor, so successive queries read the same state. SQLite's
 * failures come back as the operator's text, empty meaning success.
 */
#include "bench_report_source.h"

#include "frames/path_text.h"
#include "report/report_queries.h"

#include <sqlite3.h>
#include <string_view>
#include <system_error>

namespace report {

namespace {

// How long SQLite keeps trying when another connection holds a lock, before the statement fails as
// busy.
constexpr int BusyTimeoutMs = 5000;

// One object serves all the rows of a query: it reads whichever row the statement stands on. A
// callback must copy what it keeps, since the next step changes the values and Run finalizes the
// statement at its end.
class StatementRow final : public ResultRow {
public:
    explicit StatementRow(sqlite3_stmt* statement)
        : statement_(statement) {}

    bool IsNull(int column) const override {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    std::string Text(int column) const override {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        // NULL reads as empty text; a caller that must tell the two apart asks IsNull.
        if (text == nullptr)
            return {};
        return {reinterpret_cast<const char*>(text),
                static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
    }
    std::optional<double> Number(int column) const override {
        // The stored type decides, since sqlite3_column_double would turn text such as "abc" into
        // 0. Text that looks like a number gives none as well.
        const int type = sqlite3_column_type(statement_, column);
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return std::nullopt;
        return sqlite3_column_double(statement_, column);
    }

private:
    sqlite3_stmt* statement_;
};

} // namespace

BenchReportSource::BenchReportSource(std::filesystem::path file)
    : file_(std::move(file)) {}

BenchReportSource::~BenchReportSource() {
    // A failed sqlite3_open_v2 can still leave a handle, which has to be closed too. COMMIT then
    // has no transaction to end, and its error is ignored.
    if (db_ != nullptr) {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
}

std::string BenchReportSource::Description() const {
    return "base du banc " + frames::PathText(file_);
}

std::string BenchReportSource::Failed(const std::string& what) const {
    return "Base du banc " + frames::PathText(file_) + " illisible : " + what;
}

std::string BenchReportSource::Open() {
    std::error_code error;
    // Tested first so that a missing file gets its own message. The error_code form reports
    // through its argument instead of throwing.
    if (!std::filesystem::is_regular_file(file_, error))
        return "Base du banc " + frames::PathText(file_) + " introuvable";
    // SQLite normally gives a handle even when opening fails, to carry the message; a null one
    // means it had no memory for it.
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return Failed(db_ != nullptr ? sqlite3_errmsg(db_) : "mémoire insuffisante");
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // One read transaction: every sheet sees the same records, whatever a
    // bench adds meanwhile.
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Failed(sqlite3_errmsg(db_));
    // In SQLite a plain BEGIN reads nothing yet: this first SELECT is what fixes the state the
    // later queries see. An empty version table counts as version 0 and is refused below.
    int version = 0;
    std::string failure =
        Run("SELECT coalesce(max(version), 0) FROM schema_version", {},
            [&](const ResultRow& row) { version = static_cast<int>(row.Integer(0)); });
    if (!failure.empty())
        return "Base du banc " + frames::PathText(file_) +
               " illisible : ce n'est pas une base des bilans";
    // A read-only connection cannot migrate the file, so an older schema is refused with advice. A
    // newer one is accepted.
    if (version < queries::SchemaVersion)
        return "Base du banc " + frames::PathText(file_) + " en version " +
               std::to_string(version) + " : ouvrez-la une fois avec ce programme (version " +
               std::to_string(queries::SchemaVersion) + ") pour la mettre à jour";
    return {};
}

std::string BenchReportSource::Run(const std::string& sql,
                                   const std::vector<std::string>& parameters,
                                   const std::function<void(const ResultRow&)>& each) {
    if (db_ == nullptr)
        return Failed("base non ouverte");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        return Failed(sqlite3_errmsg(db_));
    // SQLite numbers parameters from 1, so parameters[0] goes to the first. SQLITE_TRANSIENT makes
    // SQLite take its own copy of the text.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(),
                          static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
    const StatementRow row(statement);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        each(row);
    // The message is copied before sqlite3_finalize, which may replace it. Rows handed over before
    // a failure stay with the caller, who must look at the returned text before using them.
    std::string error = code == SQLITE_DONE ? std::string() : Failed(sqlite3_errmsg(db_));
    sqlite3_finalize(statement);
    return error;
}

} // namespace report
