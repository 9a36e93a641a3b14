#include "postgres_connection.h"

#include "records/postgres_record_store.h"
#include "records/record_csv.h"

#include <array>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <string_view>

namespace records::postgres {

namespace {

constexpr char TableName[] = "bilans";
constexpr char InsertStatement[] = "qualven_insert_bilan";
// Taken while the schema is made, so that benches starting together make it once.
constexpr char SchemaLockKey[] = "7145301944061";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    for (char& c : text) {
        if (c == '\n')
            c = ' ';
    }
    return text;
}

bool IsCount(std::string_view name) {
    return name.ends_with("_trames") || name.ends_with("_invalides");
}

std::string ColumnList() {
    std::string list;
    for (const std::string_view name : FieldNames()) {
        if (!list.empty())
            list += ", ";
        list += name;
    }
    return list;
}

std::string SelectList() {
    std::string list;
    for (const std::string_view name : FieldNames()) {
        if (!list.empty())
            list += ", ";
        list += std::string(name) + (name == "duree_s" ? "::text" : "");
    }
    return list;
}

std::string InsertSql() {
    std::string values;
    for (std::size_t i = 1; i <= FieldNames().size(); ++i)
        values += (i > 1 ? ", $" : "$") + std::to_string(i);
    return "INSERT INTO " + std::string(TableName) + " (" + ColumnList() + ") VALUES (" + values +
           ") ON CONFLICT (identifiant) DO NOTHING";
}

// Text the server takes whatever the record holds: valid UTF-8 without NUL
// (a libpq parameter ends at NUL; the server refuses broken UTF-8, which
// would keep the record in the queue for ever).
std::string ServerText(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length == 2)
            valid = byte >= 0xC2;
        if (valid && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
        }
        if (valid && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = byte <= 0xF4 && !(byte == 0xF0 && second < 0x90) &&
                    !(byte == 0xF4 && second >= 0x90);
        }
        if (!valid) {
            clean += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (byte != 0)
            clean.append(text.substr(i, length));
        i += length;
    }
    return clean;
}

} // namespace

const std::string& SchemaSql() {
    static const std::string sql = [] {
        std::string columns;
        for (const std::string_view name : FieldNames()) {
            columns += "    " + std::string(name) + " ";
            if (name == "identifiant")
                columns += "text PRIMARY KEY";
            else if (name == "duree_s")
                columns += "numeric(10, 1)";
            else if (IsCount(name))
                columns += "integer";
            else
                columns += "text NOT NULL";
            columns += ",\n";
        }
        return "CREATE TABLE IF NOT EXISTS schema_version (\n"
               "    version integer PRIMARY KEY,\n"
               "    installe_le timestamptz NOT NULL DEFAULT now()\n"
               ");\n"
               "CREATE TABLE IF NOT EXISTS " +
               std::string(TableName) + " (\n" + columns +
               "    recu_le timestamptz NOT NULL DEFAULT now()\n"
               ");\n"
               "CREATE INDEX IF NOT EXISTS bilans_numero_serie ON bilans (numero_serie, date, "
               "heure);\n"
               "CREATE INDEX IF NOT EXISTS bilans_date ON bilans (date, heure);\n"
               "INSERT INTO schema_version (version) VALUES (1) ON CONFLICT DO NOTHING;\n";
    }();
    return sql;
}

Connection::~Connection() {
    Close();
}

void Connection::Close() {
    if (connection_ != nullptr)
        PQfinish(connection_);
    connection_ = nullptr;
}

std::string Connection::Failed(const std::string& what) {
    std::string text = what + " : " + Trimmed(PQerrorMessage(connection_));
    if (PQstatus(connection_) != CONNECTION_OK)
        Close();
    return text;
}

std::string Connection::Open(const std::string& uri, int connectTimeoutSeconds) {
    if (connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK)
        return {};
    Close();
    // The program's limits come first: what the URI itself says overrides them.
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    const std::array<const char*, 8> keywords = {"connect_timeout",  "fallback_application_name",
                                                 "keepalives_idle",  "keepalives_interval",
                                                 "tcp_user_timeout", "options",
                                                 "dbname",           nullptr};
    const std::array<const char*, 8> values = {
        timeout.c_str(), "qualven-tests", "10", "5", "10000", "-c statement_timeout=10000",
        uri.c_str(),     nullptr};
    connection_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection_ == nullptr)
        return "Base des bilans injoignable : mémoire insuffisante";
    if (PQstatus(connection_) != CONNECTION_OK) {
        std::string text = "Base des bilans injoignable : " + Trimmed(PQerrorMessage(connection_));
        Close();
        return text;
    }
    if (std::string error = EnsureSchema(); !error.empty()) {
        Close();
        return error;
    }
    const Result prepared(PQprepare(connection_, InsertStatement, InsertSql().c_str(),
                                    static_cast<int>(FieldNames().size()), nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        std::string text = Failed("Base des bilans : la table des bilans ne convient pas");
        Close();
        return text;
    }
    return {};
}

std::string Connection::EnsureSchema() {
    const Result present(PQexec(connection_, "SELECT max(version) FROM schema_version WHERE "
                                             "to_regclass('bilans') IS NOT NULL"));
    if (PQresultStatus(present.get()) == PGRES_TUPLES_OK && PQntuples(present.get()) == 1 &&
        !PQgetisnull(present.get(), 0, 0)) {
        // A newer program's table may hold what this one would write wrong.
        const int version = std::atoi(PQgetvalue(present.get(), 0, 0));
        if (version > SchemaVersion)
            return "Base des bilans : schéma en version " + std::to_string(version) +
                   " sur le serveur, plus récent que celui de ce programme (" +
                   std::to_string(SchemaVersion) +
                   ") ; mettez le programme à jour, les bilans restent en attente sur ce banc";
        return {};
    }

    const std::string sql = "BEGIN; SELECT pg_advisory_xact_lock(" + std::string(SchemaLockKey) +
                            ");\n" + SchemaSql() + "COMMIT;";
    const Result made(PQexec(connection_, sql.c_str()));
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
        std::string text = Failed("Base des bilans : la table des bilans n'existe pas sur le "
                                  "serveur et n'a pas pu y être créée");
        if (connection_ != nullptr)
            PQclear(PQexec(connection_, "ROLLBACK"));
        return text;
    }
    return {};
}

std::string Connection::Insert(const std::vector<CheckRecord>& records) {
    if (connection_ == nullptr)
        return "Base des bilans : pas de connexion";
    const Result begun(PQexec(connection_, "BEGIN"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
        return Failed("Base des bilans : envoi impossible");
    const std::vector<std::string_view>& names = FieldNames();
    std::vector<const char*> values(names.size());
    for (const CheckRecord& record : records) {
        std::vector<std::string> fields = FieldTexts(record);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i] = ServerText(fields[i]);
            const bool number = IsCount(names[i]) || names[i] == "duree_s";
            // An empty count (a meter not tested) or a duration that is no
            // finite number is NULL in the table.
            const bool null =
                number && (fields[i].empty() ||
                           fields[i].find_first_not_of("-0123456789.") != std::string::npos);
            values[i] = null ? nullptr : fields[i].c_str();
        }
        const Result inserted(PQexecPrepared(connection_, InsertStatement,
                                             static_cast<int>(values.size()), values.data(),
                                             nullptr, nullptr, 0));
        if (PQresultStatus(inserted.get()) != PGRES_COMMAND_OK) {
            std::string text = Failed("Base des bilans : envoi refusé par le serveur");
            if (connection_ != nullptr)
                PQclear(PQexec(connection_, "ROLLBACK"));
            return text;
        }
    }
    const Result committed(PQexec(connection_, "COMMIT"));
    if (PQresultStatus(committed.get()) != PGRES_COMMAND_OK)
        return Failed("Base des bilans : envoi non confirmé par le serveur");
    return {};
}

std::string Connection::Select(const std::string& condition, const std::vector<std::string>& params,
                               std::vector<CheckRecord>& records) {
    if (connection_ == nullptr)
        return "Base des bilans : pas de connexion";
    const std::string sql =
        "SELECT " + SelectList() + " FROM " + std::string(TableName) + " WHERE " + condition;
    std::vector<std::string> cleanParams;
    std::vector<const char*> values;
    cleanParams.reserve(params.size());
    values.reserve(params.size());
    for (const std::string& param : params)
        cleanParams.push_back(ServerText(param));
    for (const std::string& param : cleanParams)
        values.push_back(param.c_str());
    const Result rows(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0));
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
        return Failed("Base des bilans illisible");
    const int columns = PQnfields(rows.get());
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        std::vector<std::string> fields;
        fields.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column)
            fields.emplace_back(PQgetvalue(rows.get(), row, column));
        if (std::optional<CheckRecord> record = RecordOfFields(std::move(fields)))
            records.push_back(std::move(*record));
    }
    return {};
}

} // namespace records::postgres
