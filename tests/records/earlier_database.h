/*
 * Builds a database file in the schema of an earlier program version and fills it, so that tests
 * can migrate it. The first migrations are run through BenchDatabase, whose temporary object
 * closes the file before plain SQLite opens it again to insert rows. Bench and queue rows go
 * through the same loop, each into its own table, followed by the progress values. One error
 * string is shared by all the steps: once it is set, the later statements are skipped and the
 * string is returned.
 */
#pragma once

// A bench database as an earlier version of the program left it: made by
// that version's migrations, its rows written with that version's columns
// only (version 2's with their measurements).

#include "record_samples.h"
#include "records/bench_database.h"
#include "records/record_csv.h"

#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

struct EarlierRow {
    records::CheckRecord record; // what that version had not is not written
    // Order number of the row within its table; records taken over from a CSV have 0 or less.
    int arrival = 0;
};

// Every version other than 1 gets version 2's last column.
inline std::string_view LastColumnOfVersion(int version) {
    return version == 1 ? Version1LastColumn : Version2LastColumn;
}

// Empty when made; otherwise why not. Both spreadsheet copies have taken the
// records up to arrival spreadsheetCopied (version 1 had no measurements'
// copy: version 2's migration sets its place).
inline std::string MakeEarlierDatabase(const std::filesystem::path& file, int version,
                                       const std::vector<EarlierRow>& bench,
                                       const std::vector<EarlierRow>& queue,
                                       int spreadsheetCopied) {
    // The first version entries are taken, so version must not exceed the size of this list.
    const std::vector<records::Migration>& all = records::BenchMigrations();
    if (std::string error =
            records::BenchDatabase(file, {all.begin(), all.begin() + version}).OpenError();
        !error.empty())
        return error;
    const std::vector<std::string_view>& names = records::FieldNames();
    const std::size_t fields = ColumnsUpTo(LastColumnOfVersion(version));
    std::string columns;
    std::string places;
    // Each field adds "name, " and its own number: the first gives "?1, ". The trailing comma is
    // wanted, because arrivee follows as the last column with number fields + 1.
    for (std::size_t i = 0; i < fields; ++i) {
        columns += std::string(names[i]) + ", ";
        places += "?" + std::to_string(i + 1) + ", ";
    }
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        error = "open";
    using Values = std::vector<std::optional<std::string>>; // nullopt: NULL
    // Finalizing runs on every path: it does nothing on a null statement, and the error text has
    // been copied before it.
    const auto run = [&](const std::string& sql, const Values& values) {
        sqlite3_stmt* statement = nullptr;
        if (error.empty() &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            error = sqlite3_errmsg(db);
        for (std::size_t i = 0; error.empty() && i < values.size(); ++i) {
            // A parameter left unbound is NULL in SQLite, so nullopt needs no call of its own.
            if (values[i])
                sqlite3_bind_text(statement, static_cast<int>(i) + 1, values[i]->c_str(), -1,
                                  SQLITE_TRANSIENT);
        }
        if (error.empty() && sqlite3_step(statement) != SQLITE_DONE)
            error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    };
    const auto number = [](const std::optional<double>& value) -> std::optional<std::string> {
        if (!value)
            return std::nullopt;
        return records::MeasurementNumberText(*value);
    };
    for (const char* table : {"bilans", "file_envoi"}) {
        const bool isBench = std::string_view(table) == "bilans";
        std::string sql = "INSERT INTO " + std::string(table) + " (";
        sql += columns;
        sql += "arrivee) VALUES (";
        sql += places;
        sql += "?" + std::to_string(fields + 1) + ")";
        const std::string measurementSql =
            std::string("INSERT INTO ") + (isBench ? "measurement" : "file_envoi_measurement") +
            " (identifiant_bilan, etape, nom, valeur, unite, bas, haut, resultat, rang) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
        for (const EarlierRow& row : isBench ? bench : queue) {
            const std::vector<std::string> texts = records::FieldTexts(row.record);
            Values values;
            for (std::size_t i = 0; i < fields; ++i) {
                // An empty frame or invalid count is stored as NULL; other empty fields stay empty
                // text.
                const bool count =
                    names[i].ends_with("_trames") || names[i].ends_with("_invalides");
                values.push_back(count && texts[i].empty() ? std::nullopt
                                                           : std::optional(texts[i]));
            }
            values.emplace_back(std::to_string(row.arrival));
            run(sql, values);
            // Ranks start at 1 and follow the record's own order, which the table's key does not
            // keep.
            int rank = 0;
            for (const records::MeasurementRecord& measurement : row.record.measurements) {
                if (version >= 2)
                    run(measurementSql,
                        {row.record.id, measurement.step, measurement.name,
                         number(measurement.value), measurement.unit, number(measurement.low),
                         number(measurement.high), measurement.outcome, std::to_string(++rank)});
            }
        }
    }
    // As the bench store leaves it: bilan.csv taken in when the file was made.
    const std::string copied =
        "INSERT OR REPLACE INTO etat (cle, valeur) VALUES "
        "('bilan_csv_repris', 1), ('copie_tableur', " +
        std::to_string(spreadsheetCopied) + ")" +
        (version >= 2 ? ", ('copie_mesures', " + std::to_string(spreadsheetCopied) + ")"
                      : std::string());
    if (error.empty() && sqlite3_exec(db, copied.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    // Also needed after a failed open, which can still leave a handle to release.
    sqlite3_close(db);
    return error;
}
