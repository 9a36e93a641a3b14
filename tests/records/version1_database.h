/*
 * Builds a SQLite file by running only the first bench migration, then fills it through a second,
 * plain SQLite connection. Both tables take rows through the same generated INSERT, limited to the
 * leading field names up to "raison" plus the arrival number. The first error text stops further
 * writes and becomes the return value. There is no surrounding transaction, so rows inserted
 * before a failure stay in the file.
 */
#pragma once

// A bench database as version 1 of the program left it: made by version 1's
// migration, its rows written with version 1's columns only.

#include "records/bench_database.h"
#include "records/record_csv.h"

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

struct Version1Row {
    records::CheckRecord record; // its profile and measurements are not written
    int arrival = 0;
};

// Empty when made; otherwise why not.
inline std::string MakeVersion1Database(const std::filesystem::path& file,
                                        const std::vector<Version1Row>& bench,
                                        const std::vector<Version1Row>& queue,
                                        int spreadsheetCopied) {
    // The temporary BenchDatabase is gone once its error text is copied, so the connection opened
    // below is the only one this function holds.
    if (std::string error =
            records::BenchDatabase(file, {records::BenchMigrations().front()}).OpenError();
        !error.empty())
        return error;
    const std::vector<std::string_view>& names = records::FieldNames();
    // Counts up to and including "raison", which must be among the names. Were it at index 4,
    // fields would be 5, the texts would use ?1 to ?5 and arrivee ?6.
    const std::size_t fields = static_cast<std::size_t>(
        std::find(names.begin(), names.end(), "raison") - names.begin() + 1);
    std::string columns;
    std::string places;
    for (std::size_t i = 0; i < fields; ++i) {
        columns += std::string(names[i]) + ", ";
        places += "?" + std::to_string(i + 1) + ", ";
    }
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        error = "open";
    for (const char* table : {"bilans", "file_envoi"}) {
        std::string sql = "INSERT INTO ";
        sql += table;
        sql += " (";
        sql += columns;
        sql += "arrivee) VALUES (";
        sql += places;
        sql += "?";
        sql += std::to_string(fields + 1);
        sql += ")";
        for (const Version1Row& row : std::string_view(table) == "bilans" ? bench : queue) {
            // Stays null once an error is set, and sqlite3_finalize accepts null, so the remaining
            // rows pass through without effect.
            sqlite3_stmt* statement = nullptr;
            if (error.empty() &&
                sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
                error = sqlite3_errmsg(db);
            const std::vector<std::string> texts = records::FieldTexts(row.record);
            for (std::size_t i = 0; error.empty() && i < fields; ++i) {
                // An empty frame or invalid count is stored as NULL; other empty fields stay empty
                // strings.
                const bool count =
                    names[i].ends_with("_trames") || names[i].ends_with("_invalides");
                if (count && texts[i].empty())
                    sqlite3_bind_null(statement, static_cast<int>(i) + 1);
                else
                    sqlite3_bind_text(statement, static_cast<int>(i) + 1, texts[i].c_str(), -1,
                                      SQLITE_TRANSIENT);
            }
            if (error.empty()) {
                sqlite3_bind_int(statement, static_cast<int>(fields) + 1, row.arrival);
                if (sqlite3_step(statement) != SQLITE_DONE)
                    error = sqlite3_errmsg(db);
            }
            sqlite3_finalize(statement);
        }
    }
    // As the bench store leaves it: bilan.csv taken in when the file was made.
    const std::string copied = "INSERT INTO etat (cle, valeur) VALUES ('bilan_csv_repris', 1), "
                               "('copie_tableur', " +
                               std::to_string(spreadsheetCopied) + ")";
    // Skipped after a failed row, so the first error is the one returned.
    if (error.empty() && sqlite3_exec(db, copied.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return error;
}
