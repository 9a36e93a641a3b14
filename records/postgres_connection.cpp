/*
 * Sends check records, their measurements and their acknowledgements to a PostgreSQL server
 * through libpq, and reads them back. Open connects, brings the schema up to date and prepares the
 * two statements that Insert runs, so it must succeed before the rest. Writes go in one
 * transaction per call; reads fetch the records first, then attach measurements and
 * acknowledgements by identifier. Errors travel as the operator's text, empty on success. The
 * shared state is connection_: Failed closes and nulls it when the link is lost, so code that goes
 * on after Failed tests it again.
 */
#include "postgres_connection.h"

#include "records/postgres_record_store.h"
#include "records/record_columns.h"
#include "records/record_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <libpq-fe.h>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace records::postgres {

// A result does not depend on its connection: one still held when Failed closes the connection can
// be cleared afterwards.
void ResultDeleter::operator()(pg_result* result) const {
    PQclear(result);
}

// libpq ends its messages with a newline and may spread them over several lines. Trailing blanks
// go first, then inner newlines become spaces: the lines "a" and "b" give "a b".
std::string OneLine(std::string message) {
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == ' ' || message.back() == '\r'))
        message.pop_back();
    for (char& c : message) {
        if (c == '\n')
            c = ' ';
    }
    return message;
}

namespace {

// Several SQL texts below spell bilans out instead of using this constant, among them the later
// migrations and InsertAcknowledgements, so changing it here alone would split the schema.
constexpr char TableName[] = "bilans";
constexpr char InsertStatement[] = "qualven_insert_bilan";
constexpr char InsertMeasurementStatement[] = "qualven_insert_mesure";
// Must equal the number of parameters in InsertMeasurementSql; InsertMeasurements fills its arrays
// in the same order, by position.
constexpr int MeasurementColumns = 9;
// Taken while the schema is made, so that benches starting together make it once.
constexpr char SchemaLockKey[] = "7145301944061";

// Keeps the order of FieldNames, since Select hands the row's texts to RecordOfFields by position,
// without column names.
std::string SelectList() {
    std::string list;
    for (const std::string_view name : FieldNames()) {
        if (!list.empty())
            list += ", ";
        list += std::string(name) + (name == "duree_s" ? "::text" : "");
    }
    return list;
}

// Parameters count from 1, so three fields would give VALUES ($1, $2, $3). The conflict clause
// makes a record already on the server a success that changes nothing, so a batch whose commit was
// not confirmed can be sent again.
std::string InsertSql() {
    std::string values;
    for (std::size_t i = 1; i <= FieldNames().size(); ++i)
        values += (i > 1 ? ", $" : "$") + std::to_string(i);
    return "INSERT INTO " + std::string(TableName) + " (" + FieldList() + ") VALUES (" + values +
           ") ON CONFLICT (identifiant) DO NOTHING";
}

std::string InsertMeasurementSql() {
    return "INSERT INTO measurement (identifiant_bilan, etape, nom, valeur, unite, bas, haut, "
           "resultat, rang) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING";
}

// An array of text in the server's literal form, for = ANY($1::text[]).
std::string TextArray(const std::vector<CheckRecord>& records, std::size_t first) {
    // Quoting the ids keeps a comma or brace inside one from splitting the array, and the
    // backslash keeps a quote from ending it: the ids a"b and c give {"a\"b","c"}.
    std::string array = "{";
    for (std::size_t i = first; i < records.size(); ++i) {
        if (i > first)
            array += ',';
        array += '"';
        for (const char c : records[i].id) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

// Gives none for NULL and for text that is not a number to its last character: from_chars would
// read 12 from "12x" and stop, which the test on end refuses. It ignores the locale, so the
// decimal sign is a point everywhere.
std::optional<double> NumberOf(const PGresult* rows, int row, int column) {
    if (PQgetisnull(rows, row, column))
        return std::nullopt;
    const char* text = PQgetvalue(rows, row, column);
    const std::string_view view(text);
    double value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

// Text the server takes whatever the record holds: valid UTF-8 without NUL
// (a libpq parameter ends at NUL; the server refuses broken UTF-8, which
// would keep the record in the queue for ever).
std::string ServerText(std::string_view text) {
    // Copies whole characters and writes U+FFFD for a byte that starts no valid one, then moves on
    // by that single byte so that what follows is kept. A lone 0xE9 before "t" announces three
    // bytes, but "t" is no continuation byte: the result is U+FFFD, then "t".
    std::string clean;
    clean.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The leading bits give the length: 0xC3 shifted right by 5 is 0x6, so C3 A9 (é) is two
        // bytes. A continuation byte in first place, such as 0xA9, matches no case and gets 0,
        // which counts as invalid.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        // The end of the text is tested before the continuation bytes are read, so a sequence cut
        // short there is invalid and not read past the end.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only encode ASCII in two bytes, an overlong form that UTF-8 forbids.
        if (valid && length == 2)
            valid = byte >= 0xC2;
        if (valid && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // After 0xE0, a second byte below 0xA0 is overlong; after 0xED, one from 0xA0 up makes
            // a surrogate (U+D800 to U+DFFF). UTF-8 allows neither.
            valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
        }
        if (valid && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // After 0xF0, a second byte below 0x90 is overlong; F4 8F starts the last valid range,
            // which ends at U+10FFFF.
            valid = byte <= 0xF4 && !(byte == 0xF0 && second < 0x90) &&
                    !(byte == 0xF4 && second >= 0x90);
        }
        if (!valid) {
            clean += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // NUL is valid UTF-8, so it gets this far, and is dropped rather than replaced.
        if (byte != 0)
            clean.append(text.substr(i, length));
        i += length;
    }
    return clean;
}

} // namespace

const std::vector<Migration>& ServerMigrations() {
    static const std::vector<Migration> migrations = [] {
        // Only the first version's fields belong here: a server that has recorded version 1 does
        // not run this script again, so a column added to it would be missing there. New columns
        // need a migration of their own.
        const std::string columns =
            ColumnDefinitions(FirstVersionFields(), {.key = "text PRIMARY KEY",
                                                     .duration = "numeric(10, 1)",
                                                     .count = "integer",
                                                     .text = "text NOT NULL"});
        // Each script tolerates objects that exist already, and ends by recording its number,
        // which ReadSchemaVersion reads back.
        const std::string version1 =
            "CREATE TABLE IF NOT EXISTS schema_version (\n"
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
        // A column with a constant default is added without rewriting the
        // table, however many records it holds.
        const std::string version2 =
            "ALTER TABLE bilans ADD COLUMN IF NOT EXISTS profil text NOT NULL DEFAULT '';\n"
            "ALTER TABLE bilans ADD COLUMN IF NOT EXISTS profil_empreinte text NOT NULL "
            "DEFAULT '';\n"
            "CREATE TABLE IF NOT EXISTS measurement (\n"
            "    identifiant_bilan text NOT NULL REFERENCES bilans (identifiant),\n"
            "    etape text NOT NULL,\n"
            "    nom text NOT NULL,\n"
            "    valeur double precision,\n"
            "    unite text NOT NULL,\n"
            "    bas double precision,\n"
            "    haut double precision,\n"
            "    resultat text NOT NULL,\n"
            "    rang integer NOT NULL,\n"
            "    PRIMARY KEY (identifiant_bilan, etape, nom)\n"
            ");\n"
            "CREATE INDEX IF NOT EXISTS measurement_nom ON measurement (nom);\n"
            "INSERT INTO schema_version (version) VALUES (2) ON CONFLICT DO NOTHING;\n";
        std::string version3;
        // The defaults let NOT NULL columns be added to a table that already holds rows: those
        // rows read as 0 for essai and as empty text for the others.
        for (const std::string_view column : Version3Fields())
            version3 += "ALTER TABLE bilans ADD COLUMN IF NOT EXISTS " + std::string(column) +
                        (column == "essai" ? " integer NOT NULL DEFAULT 0;\n"
                                           : " text NOT NULL DEFAULT '';\n");
        // The primary key allows one acknowledgement per record, and the reference refuses one
        // whose record is absent.
        version3 += "CREATE TABLE IF NOT EXISTS acquittements (\n"
                    "    identifiant_bilan text PRIMARY KEY REFERENCES bilans (identifiant),\n"
                    "    date text NOT NULL,\n"
                    "    heure text NOT NULL,\n"
                    "    operateur text NOT NULL\n"
                    ");\n"
                    "INSERT INTO schema_version (version) VALUES (3) ON CONFLICT DO NOTHING;\n";
        // Keep the list in ascending order, because EnsureSchema runs the scripts as listed and
        // the later ones alter tables made by version 1. SchemaVersion has to rise with a new
        // entry: EnsureSchema stops early on a server already at that version.
        return std::vector<Migration>{{1, version1}, {2, version2}, {3, version3}};
    }();
    return migrations;
}

// Joins the scripts in version order with no BEGIN or COMMIT, so the transaction is left to
// whoever runs the text.
const std::string& SchemaSql() {
    static const std::string sql = [] {
        std::string all;
        for (const Migration& migration : ServerMigrations())
            all += migration.sql;
        return all;
    }();
    return sql;
}

Connection::~Connection() {
    Close();
}

// Null is what the other methods test for "no connection", so it is set here at once; a second
// Close then does nothing.
void Connection::Close() {
    if (connection_ != nullptr)
        PQfinish(connection_);
    connection_ = nullptr;
}

std::string Connection::Failed(const std::string& what) {
    // The message is read first, since it belongs to the connection that may be closed just below.
    // A statement merely refused leaves the connection open, and the caller can still roll back.
    std::string text = what + " : " + OneLine(PQerrorMessage(connection_));
    if (PQstatus(connection_) != CONNECTION_OK)
        Close();
    return text;
}

std::string Connection::Open(const std::string& uri, int connectTimeoutSeconds) {
    // An open connection is reused without a new look at the schema. PQstatus reports what libpq
    // last saw: a link that died silently still looks good here, fails at the next statement, is
    // closed by Failed, and is made anew by the next Open.
    if (connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK)
        return {};
    Close();
    // The program's limits come first: what the URI itself says overrides them.
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    const std::array<const char*, 8> keywords = {"connect_timeout",  "fallback_application_name",
                                                 "keepalives_idle",  "keepalives_interval",
                                                 "tcp_user_timeout", "options",
                                                 "dbname",           nullptr};
    // Paired with keywords by position, null at the end of both. The 10000 values are
    // milliseconds, the others seconds. The statement timeout also bounds the wait for the schema
    // lock in EnsureSchema.
    const std::array<const char*, 8> values = {
        timeout.c_str(), "qualven-tests", "10", "5", "10000", "-c statement_timeout=10000",
        uri.c_str(),     nullptr};
    // The last argument makes libpq expand dbname as a connection string; with 0 the whole URI
    // would be taken for a database name.
    connection_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection_ == nullptr)
        return "Base des bilans injoignable : mémoire insuffisante";
    if (PQstatus(connection_) != CONNECTION_OK) {
        std::string text = "Base des bilans injoignable : " + OneLine(PQerrorMessage(connection_));
        Close();
        return text;
    }
    // Comes before the statements are prepared, because the server checks their tables and columns
    // when it prepares them.
    if (std::string error = EnsureSchema(); !error.empty()) {
        Close();
        return error;
    }
    // Prepared statements live in the server's session, so each new connection needs them again.
    const Result prepared(PQprepare(connection_, InsertStatement, InsertSql().c_str(),
                                    static_cast<int>(FieldNames().size()), nullptr));
    const Result preparedMeasurement(PQresultStatus(prepared.get()) == PGRES_COMMAND_OK
                                         ? PQprepare(connection_, InsertMeasurementStatement,
                                                     InsertMeasurementSql().c_str(),
                                                     MeasurementColumns, nullptr)
                                         : nullptr);
    // One test covers both: if the first statement failed, the second is not tried, its result is
    // null, and PQresultStatus reports null as a fatal error. The connection's message is then
    // still that of the statement that failed.
    if (PQresultStatus(preparedMeasurement.get()) != PGRES_COMMAND_OK) {
        std::string text = Failed("Base des bilans : la table des bilans ne convient pas");
        Close();
        return text;
    }
    return {};
}

std::string Connection::NewerSchema(int version) const {
    return "Base des bilans : schéma en version " + std::to_string(version) +
           " sur le serveur, plus récent que celui de ce programme (" +
           std::to_string(SchemaVersion) +
           ") ; mettez le programme à jour, les bilans restent en attente sur ce banc";
}

std::string Connection::ReadSchemaVersion(int& version) {
    version = 0;
    // to_regclass gives NULL for a missing table where a plain SELECT would fail, and a failure
    // under EnsureSchema's lock would abort its transaction.
    const Result present(PQexec(connection_, "SELECT to_regclass('schema_version') IS NOT NULL "
                                             "AND to_regclass('bilans') IS NOT NULL"));
    if (PQresultStatus(present.get()) != PGRES_TUPLES_OK || PQntuples(present.get()) != 1)
        return Failed("Base des bilans illisible");
    // Version 0 without an error means that one of the tables is missing, so EnsureSchema runs all
    // the migrations.
    if (std::string_view(PQgetvalue(present.get(), 0, 0)) != "t")
        return {};
    const Result latest(
        PQexec(connection_, "SELECT coalesce(max(version), 0) FROM schema_version"));
    if (PQresultStatus(latest.get()) != PGRES_TUPLES_OK || PQntuples(latest.get()) != 1)
        return Failed("Base des bilans illisible");
    version = std::atoi(PQgetvalue(latest.get(), 0, 0));
    return {};
}

std::string Connection::EnsureSchema() {
    int version = 0;
    // A first look without the lock: a server already at SchemaVersion costs no transaction and no
    // wait.
    if (std::string error = ReadSchemaVersion(version); !error.empty())
        return error;
    // A newer program's table may hold what this one would write wrong.
    if (version > SchemaVersion)
        return NewerSchema(version);
    if (version == SchemaVersion)
        return {};

    // Made or brought up to date once, in one transaction, whichever bench
    // comes first: the others wait on the lock, then find it done.
    const auto rolledBack = [this](std::string text) {
        // The caller's text is built before this runs, so the ROLLBACK cannot replace the server's
        // message. Failed may have closed the connection, and then there is nothing left to roll
        // back.
        if (connection_ != nullptr)
            PQclear(PQexec(connection_, "ROLLBACK"));
        return text;
    };
    // The lock belongs to the transaction and goes with its COMMIT or ROLLBACK. PQexec returns the
    // result of the last statement, the SELECT, which is why rows are expected below.
    const std::string lock =
        "BEGIN; SELECT pg_advisory_xact_lock(" + std::string(SchemaLockKey) + ")";
    const Result locked(PQexec(connection_, lock.c_str()));
    if (PQresultStatus(locked.get()) != PGRES_TUPLES_OK)
        return rolledBack(Failed("Base des bilans : le schéma ne peut pas être vérifié"));
    // Read again under the lock, since another bench may have changed the schema while this one
    // waited.
    if (std::string error = ReadSchemaVersion(version); !error.empty())
        return rolledBack(error);
    if (version > SchemaVersion)
        return rolledBack(NewerSchema(version));
    const bool made = version > 0;
    std::string sql;
    // From version 1, scripts 2 and 3 are run. If another bench has just finished the work, none
    // is added and COMMIT alone ends the transaction and frees the lock.
    for (const Migration& migration : ServerMigrations()) {
        if (migration.version > version)
            sql += migration.sql;
    }
    sql += "COMMIT;";
    // After an error the server skips the rest of the text, COMMIT included, so a good status
    // means that all the scripts were committed together.
    const Result changed(PQexec(connection_, sql.c_str()));
    if (PQresultStatus(changed.get()) != PGRES_COMMAND_OK)
        return rolledBack(Failed(
            made ? "Base des bilans : la table des bilans du serveur (schéma en version " +
                       std::to_string(version) + ") n'a pas pu être mise à jour en version " +
                       std::to_string(SchemaVersion)
                 : "Base des bilans : la table des bilans n'existe pas sur le serveur et "
                   "n'a pas pu y être créée"));
    return {};
}

std::string Connection::Insert(const std::vector<CheckRecord>& records) {
    if (connection_ == nullptr)
        return "Base des bilans : pas de connexion";
    // The batch is one transaction: a single refused record or measurement keeps the whole batch
    // out.
    const Result begun(PQexec(connection_, "BEGIN"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
        return Failed("Base des bilans : envoi impossible");
    const std::vector<std::string_view>& names = FieldNames();
    std::vector<const char*> values(names.size());
    for (const CheckRecord& record : records) {
        // values points into these texts, so they must stay alive and unchanged until
        // PQexecPrepared returns.
        std::vector<std::string> fields = FieldTexts(record);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i] = ServerText(fields[i]);
            const bool number = IsNumberField(names[i]);
            // An empty count (a meter not tested) or a duration that is no
            // finite number is NULL in the table.
            const bool null =
                number && (fields[i].empty() ||
                           fields[i].find_first_not_of("-0123456789.") != std::string::npos);
            // libpq sends a null pointer as SQL NULL. In a number field "12.5" goes as it is,
            // while "nan" holds letters and becomes NULL; an empty text field stays an empty
            // string, as its NOT NULL column needs.
            values[i] = null ? nullptr : fields[i].c_str();
        }
        const Result inserted(PQexecPrepared(connection_, InsertStatement,
                                             static_cast<int>(values.size()), values.data(),
                                             nullptr, nullptr, 0));
        if (PQresultStatus(inserted.get()) != PGRES_COMMAND_OK) {
            // Read before the ROLLBACK, whose own result would replace the message.
            std::string text = Failed("Base des bilans : envoi refusé par le serveur");
            if (connection_ != nullptr)
                PQclear(PQexec(connection_, "ROLLBACK"));
            return text;
        }
        // Follows its record, because a measurement row refers to a row of bilans.
        if (std::string error = InsertMeasurements(record); !error.empty()) {
            if (connection_ != nullptr)
                PQclear(PQexec(connection_, "ROLLBACK"));
            return error;
        }
    }
    const Result committed(PQexec(connection_, "COMMIT"));
    // When the link drops here, the server may or may not have committed. Sending the batch again
    // is right in both cases, since rows already there are skipped.
    if (PQresultStatus(committed.get()) != PGRES_COMMAND_OK)
        return Failed("Base des bilans : envoi non confirmé par le serveur");
    return {};
}

std::string Connection::InsertMeasurements(const CheckRecord& record) {
    // Cleaned as Insert cleans the record's own identifier; otherwise the reference to bilans
    // could fail.
    const std::string id = ServerText(record.id);
    const auto number = [](const std::optional<double>& value) {
        // Infinity, NaN and an absent limit all become empty text, then NULL below.
        return value && std::isfinite(*value) ? MeasurementNumberText(*value) : std::string();
    };
    int place = 0;
    for (const MeasurementRecord& measurement : record.measurements) {
        // place becomes rang, counted from 1, which SelectMeasurements sorts by. A second
        // measurement of the same step and name is skipped by the server but still uses its
        // number: with the second of three a repeat, rows 1 and 3 remain.
        const std::array<std::string, MeasurementColumns> fields = {id,
                                                                    ServerText(measurement.step),
                                                                    ServerText(measurement.name),
                                                                    number(measurement.value),
                                                                    ServerText(measurement.unit),
                                                                    number(measurement.low),
                                                                    number(measurement.high),
                                                                    ServerText(measurement.outcome),
                                                                    std::to_string(++place)};
        std::array<const char*, MeasurementColumns> values{};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Only the numbers are ever empty: no value, no limit.
            const bool null = (i == 3 || i == 5 || i == 6) && fields[i].empty();
            values[i] = null ? nullptr : fields[i].c_str();
        }
        const Result inserted(PQexecPrepared(connection_, InsertMeasurementStatement,
                                             MeasurementColumns, values.data(), nullptr, nullptr,
                                             0));
        if (PQresultStatus(inserted.get()) != PGRES_COMMAND_OK)
            return Failed("Base des bilans : envoi des mesures refusé par le serveur");
    }
    return {};
}

std::string
Connection::SelectOfRecords(std::vector<CheckRecord>& records, std::size_t first, const char* sql,
                            const std::function<void(CheckRecord&, const PGresult*, int)>& take) {
    // With no records there is nothing to look up, and no query is sent.
    if (first == records.size())
        return {};
    const std::string ids = ServerText(TextArray(records, first));
    const std::array<const char*, 1> values = {ids.c_str()};
    const Result rows(
        PQexecParams(connection_, sql, 1, nullptr, values.data(), nullptr, nullptr, 0));
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
        return Failed("Base des bilans illisible");
    std::unordered_map<std::string_view, CheckRecord*> byId;
    // The keys are views of the records' own ids, so take must neither change an id nor resize the
    // list while the rows are handed out.
    for (std::size_t i = first; i < records.size(); ++i)
        byId.emplace(records[i].id, &records[i]);
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        // The queries passed in must give the record's identifier as their first column.
        const auto owner = byId.find(PQgetvalue(rows.get(), row, 0));
        if (owner != byId.end())
            take(*owner->second, rows.get(), row);
    }
    return {};
}

std::string Connection::SelectMeasurements(std::vector<CheckRecord>& records, std::size_t first) {
    // The order by rang matters: the rows are appended as they come, which restores the check's
    // order.
    return SelectOfRecords(
        records, first,
        "SELECT identifiant_bilan, etape, nom, valeur, unite, bas, haut, "
        "resultat FROM measurement WHERE identifiant_bilan = "
        "ANY($1::text[]) ORDER BY identifiant_bilan, rang",
        [](CheckRecord& record, const PGresult* rows, int row) {
            MeasurementRecord measurement;
            measurement.step = PQgetvalue(rows, row, 1);
            measurement.name = PQgetvalue(rows, row, 2);
            // value cannot be absent, so NULL comes back as NaN, whereas a NULL limit comes back
            // as no limit.
            measurement.value =
                NumberOf(rows, row, 3).value_or(std::numeric_limits<double>::quiet_NaN());
            measurement.unit = PQgetvalue(rows, row, 4);
            measurement.low = NumberOf(rows, row, 5);
            measurement.high = NumberOf(rows, row, 6);
            measurement.outcome = PQgetvalue(rows, row, 7);
            record.measurements.push_back(std::move(measurement));
        });
}

std::string Connection::InsertAcknowledgements(const std::vector<Acknowledgement>& acknowledgements,
                                               std::vector<std::string>& unknown) {
    if (connection_ == nullptr)
        return "Base des bilans : pas de connexion";
    // As in Insert, one transaction holds the whole list, and an error on one entry undoes them
    // all.
    const Result begun(PQexec(connection_, "BEGIN"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
        return Failed("Base des bilans : envoi impossible");
    // Kept only when its record is there, the first one of a record only;
    // the answer says whether the record was there.
    constexpr char sql[] =
        "WITH bilan AS (SELECT identifiant FROM bilans WHERE identifiant = $1), "
        "ajout AS (INSERT INTO acquittements (identifiant_bilan, date, heure, operateur) "
        "SELECT identifiant, $2::text, $3::text, $4::text FROM bilan "
        "ON CONFLICT (identifiant_bilan) DO NOTHING) "
        "SELECT count(*) FROM bilan";
    for (const Acknowledgement& acknowledgement : acknowledgements) {
        const std::array<std::string, 4> fields = {
            ServerText(acknowledgement.checkId), ServerText(acknowledgement.date),
            ServerText(acknowledgement.time), ServerText(acknowledgement.operatorName)};
        const std::array<const char*, 4> values = {fields[0].c_str(), fields[1].c_str(),
                                                   fields[2].c_str(), fields[3].c_str()};
        const Result kept(PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0));
        if (PQresultStatus(kept.get()) != PGRES_TUPLES_OK || PQntuples(kept.get()) != 1) {
            std::string text = Failed("Base des bilans : envoi des acquittements refusé par le "
                                      "serveur");
            if (connection_ != nullptr)
                PQclear(PQexec(connection_, "ROLLBACK"));
            return text;
        }
        // An acknowledgement without its record is no error: its id is reported as the caller gave
        // it and the others go on. A second one for the same record counts 1 and is not reported,
        // though the first is what stays.
        if (std::string_view(PQgetvalue(kept.get(), 0, 0)) == "0")
            unknown.push_back(acknowledgement.checkId);
    }
    const Result committed(PQexec(connection_, "COMMIT"));
    // unknown may already hold ids at this point, although nothing was confirmed.
    if (PQresultStatus(committed.get()) != PGRES_COMMAND_OK)
        return Failed("Base des bilans : envoi non confirmé par le serveur");
    return {};
}

std::string Connection::SelectAcknowledgements(std::vector<CheckRecord>& records,
                                               std::size_t first) {
    // A record without a row here keeps its acknowledgement fields empty. Date and time are joined
    // with a space, the form CheckRecord holds.
    return SelectOfRecords(records, first,
                           "SELECT identifiant_bilan, date || ' ' || heure, operateur "
                           "FROM acquittements WHERE identifiant_bilan = ANY($1::text[])",
                           [](CheckRecord& record, const PGresult* rows, int row) {
                               record.acknowledgedAt = PQgetvalue(rows, row, 1);
                               record.acknowledgedBy = PQgetvalue(rows, row, 2);
                           });
}

std::string Connection::Select(const std::string& condition, const std::vector<std::string>& params,
                               std::vector<CheckRecord>& records) {
    if (connection_ == nullptr)
        return "Base des bilans : pas de connexion";
    // condition becomes part of the SQL as it stands, so values belong in params, which it names
    // $1, $2 and so on.
    const std::string sql =
        "SELECT " + SelectList() + " FROM " + std::string(TableName) + " WHERE " + condition;
    std::vector<std::string> cleanParams;
    std::vector<const char*> values;
    cleanParams.reserve(params.size());
    values.reserve(params.size());
    for (const std::string& param : params)
        cleanParams.push_back(ServerText(param));
    // Pointers are taken once the list of texts is complete, as growing it could move them.
    for (const std::string& param : cleanParams)
        values.push_back(param.c_str());
    const Result rows(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0));
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
        return Failed("Base des bilans illisible");
    const int columns = PQnfields(rows.get());
    // Rows are added after what the list already holds: with 5 records there, first is 5 and only
    // later ones are completed below.
    const std::size_t first = records.size();
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        std::vector<std::string> fields;
        fields.reserve(static_cast<std::size_t>(columns));
        // PQgetvalue gives empty text for NULL, so a count that Insert stored as NULL is empty
        // again.
        for (int column = 0; column < columns; ++column)
            fields.emplace_back(PQgetvalue(rows.get(), row, column));
        // A row that RecordOfFields cannot turn into a record is left out, without an error.
        if (std::optional<CheckRecord> record = RecordOfFields(std::move(fields)))
            records.push_back(std::move(*record));
    }
    // If this or the next query fails, the records already added stay in the list, so the returned
    // error has to be looked at before they are used.
    if (std::string error = SelectMeasurements(records, first); !error.empty())
        return error;
    return SelectAcknowledgements(records, first);
}

} // namespace records::postgres
