// Years of a busy bench's checks, to measure the stores at scale: COUNT
// records, three hundred a day up to today (today's day full), each box
// checked twice, one in twenty failing, each with the measurements of a
// two-meter check.
// Usage: make_records --database LOG_FOLDER [COUNT]   (the bench's database)
//        make_records --server URI [COUNT]            (a PostgreSQL server)
#include "records/bench_database.h"
#include "records/postgres_connection.h"
#include "records/record_columns.h"
#include "records/record_csv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Builds check records by arithmetic alone and loads them in bulk, either through the bench's
// database class or through PostgreSQL's COPY. Main picks the way and fixes today's date once for
// the whole run. A record depends only on its number, the count and that date, so nothing is
// carried from one record to the next. The server path relies on this: it builds each record
// twice, once for its own line and once for its measurements, and the identifiers agree. A failed
// load ends with exit status 1.
constexpr long long ChecksPerDay = 300;
// Bounds the records held in memory before an Append: the default million goes in as 50 batches.
constexpr std::size_t Batch = 20'000;

// Pads to two digits, 7 giving "07", so that dates and times of day sort as text in time order.
std::string TwoDigits(unsigned value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string DateOf(std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    return std::to_string(static_cast<int>(date.year())) + "-" +
           TwoDigits(static_cast<unsigned>(date.month())) + "-" +
           TwoDigits(static_cast<unsigned>(date.day()));
}

// Numbers run from oldest to newest. With a count of 1,000,000, the last 300 numbers give daysBack
// 0, today, while number 0 gives 999999 / 300 = 3333; the oldest day takes the remainder, 100
// records.
records::CheckRecord Check(long long number, long long count, std::chrono::sys_days today) {
    const long long daysBack = (count - 1 - number) / ChecksPerDay;
    const long long inDay = number % ChecksPerDay;
    // Failures fall on even numbers, so on the first of a box's two checks: 20 fails and 21, the
    // same box, passes.
    const bool failed = number % 20 == 0;
    records::CheckRecord record;
    record.id = "scale-" + std::to_string(number);
    record.date = DateOf(today - std::chrono::days{daysBack});
    // 300 steps of 168 s fill 14 hours; the last, 299, starts at 71832 s, which is 19:57:12.
    const long long second = 6LL * 3600 + inDay * 168; // 06:00 to 20:00
    record.time = TwoDigits(static_cast<unsigned>(second / 3600)) + ":" +
                  TwoDigits(static_cast<unsigned>(second / 60 % 60)) + ":" +
                  TwoDigits(static_cast<unsigned>(second % 60));
    record.durationSeconds = 11.4;
    record.host = "banc-" + std::to_string(number % 3);
    record.operatorName = "Inès";
    record.version = "1.21";
    record.launch = "banc";
    record.options = "--meters 1,2 --mode auto --frames 3";
    record.model = "2 compteurs";
    record.interfaceDescription = "Interface USB -> Compteur";
    // Integer division gives two neighbouring numbers one serial number: 20 and 21 both get
    // FT1000010.
    record.serialNumber = "FT" + std::to_string(1'000'000 + number / 2);
    record.port = "ttyUSB0";
    record.meter1 = {"Historique", "031328187235", 3, 0, "CONFORME", ""};
    record.meter2 = {"Standard",
                     "041876097236",
                     3,
                     failed ? 2 : 0,
                     failed ? "NON CONFORME" : "CONFORME",
                     failed ? "trames erronées (2 sur 3)" : ""};
    record.meterIdentity = "vérifiée, conforme";
    record.verdict = failed ? "NON CONFORME" : "CONFORME";
    record.reason = failed ? "compteur 2 : trames erronées (2 sur 3)" : "";
    record.profile = "atelier";
    record.profileHash = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
    // Spreads the values from 380 to 476 ms, within the 0 to 1500 limits even with the 3.5 ms
    // added for the second meter. The rate below runs from 120 to 132, its two lowest values
    // marked "limite"; the invalid frame count repeats the second meter's errors, so the record
    // agrees with itself.
    const double firstByte = 380.0 + static_cast<double>(number % 97);
    record.measurements = {
        {"Compteur 1", "premier_octet_ms", firstByte, "ms", 0.0, 1500.0, "conforme"},
        {"Compteur 1", "debit_octets_s", 120.0 + static_cast<double>(number % 13), "o/s", 110.0,
         std::nullopt, number % 13 < 2 ? "limite" : "conforme"},
        {"Compteur 2", "premier_octet_ms", firstByte + 3.5, "ms", 0.0, 1500.0, "conforme"},
        {"Compteur 2", "trames_invalides", failed ? 2.0 : 0.0, "trames", std::nullopt, 0.0,
         failed ? "non conforme" : "conforme"},
    };
    return record;
}

// Returns the process's exit status. Append and CopyNew report failure as a non-empty text, and
// the first one stops the load.
int IntoDatabase(const std::filesystem::path& logFolder, long long count,
                 std::chrono::sys_days today) {
    records::BenchDatabase database(logFolder / records::DatabaseFileName);
    if (!database.OpenError().empty()) {
        std::fprintf(stderr, "%s\n", database.OpenError().c_str());
        return 1;
    }
    std::vector<records::CheckRecord> batch;
    for (long long number = 0; number < count; ++number) {
        batch.push_back(Check(number, count, today));
        // The second condition sends the last batch when it is not full; a count of 0 never enters
        // the loop and appends nothing.
        if (batch.size() == Batch || number + 1 == count) {
            if (const std::string error = database.Append(records::RecordTable::Bench, batch);
                !error.empty()) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            batch.clear();
        }
    }
    // Every record counts as already in the spreadsheet's copies: a copy of
    // a million lines is not what is measured.
    const auto nothing = [](const std::vector<records::CheckRecord>&) {
        return std::string();
    };
    for (const records::BenchDatabase::CopyOutcome& copied :
         database.CopyNew({{records::SpreadsheetCopyProgress, nothing},
                           {records::MeasurementCopyProgress, nothing}})) {
        if (!copied.error.empty()) {
            std::fprintf(stderr, "%s\n", copied.error.c_str());
            return 1;
        }
    }
    return 0;
}

// COPY's text format: tab between fields, \N for NULL, backslash escapes.
std::string CopyLine(const records::CheckRecord& record) {
    const std::vector<std::string_view>& names = records::FieldNames();
    const std::vector<std::string> fields = records::FieldTexts(record);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        // An empty number must go as NULL, since COPY would refuse an empty text for a numeric
        // column. An empty text field stays an empty string, distinct from NULL.
        if (records::IsNumberField(names[i]) && fields[i].empty()) {
            line += "\\N";
            continue;
        }
        for (const char c : fields[i]) {
            // A backslash before the character itself makes COPY take it as data: a tab inside a
            // field would otherwise start the next column.
            if (c == '\\' || c == '\t' || c == '\n' || c == '\r')
                line += '\\';
            line += c;
        }
    }
    return line + '\n';
}

// A limit that does not exist, such as the rate's upper one, becomes NULL and not 0, which is a
// real limit elsewhere.
std::string CopyNumber(const std::optional<double>& value) {
    return value ? records::MeasurementNumberText(*value) : "\\N";
}

// One line per measurement, ranked from 1 in the record's order and tied to it by its identifier.
// Texts go in unescaped, so they must hold no tab, line break or backslash, as is the case for
// those Check makes.
std::string MeasurementCopyLines(const records::CheckRecord& record) {
    std::string lines;
    int place = 0;
    for (const records::MeasurementRecord& measurement : record.measurements)
        lines += record.id + '\t' + measurement.step + '\t' + measurement.name + '\t' +
                 CopyNumber(measurement.value) + '\t' + measurement.unit + '\t' +
                 CopyNumber(measurement.low) + '\t' + CopyNumber(measurement.high) + '\t' +
                 measurement.outcome + '\t' + std::to_string(++place) + '\n';
    return lines;
}

// Takes ownership of result and frees it on both outcomes. A null result counts as a fatal error
// in libpq, so it yields false too.
bool Ok(PGconn* connection, PGresult* result, ExecStatusType expected) {
    const bool ok = PQresultStatus(result) == expected;
    if (!ok)
        std::fprintf(stderr, "%s", PQerrorMessage(connection));
    PQclear(result);
    return ok;
}

// One COPY of every record's lines into table, a megabyte at a time.
bool CopyInto(PGconn* connection, const std::string& table, const std::string& columns,
              long long count, const std::function<std::string(long long)>& lines) {
    const std::string copy = "COPY " + table + " (" + columns + ") FROM STDIN";
    bool ok = Ok(connection, PQexec(connection, copy.c_str()), PGRES_COPY_IN);
    std::string chunk;
    for (long long number = 0; ok && number < count; ++number) {
        chunk += lines(number);
        // Sends once past 1,048,576 bytes, so a chunk exceeds that by less than one record's lines
        // and its size fits the int libpq takes.
        if (chunk.size() > (1 << 20) || number + 1 == count) {
            ok = PQputCopyData(connection, chunk.data(), static_cast<int>(chunk.size())) == 1;
            chunk.clear();
        }
    }
    // A null message completes the COPY; a text makes the server fail it, so that no partial load
    // is kept. The call stands before "&& ok" because it must run even after a failure, to take
    // the connection out of copy mode.
    ok = PQputCopyEnd(connection, ok ? nullptr : "abandon") == 1 && ok;
    // The server's verdict on the rows comes only here: data accepted for sending may still be
    // rejected.
    ok = Ok(connection, PQgetResult(connection), PGRES_COMMAND_OK) && ok;
    // Refreshes the planner's statistics, which a bulk load leaves out of date, so that later
    // queries are planned for the real table size.
    return ok && Ok(connection, PQexec(connection, ("ANALYZE " + table).c_str()), PGRES_COMMAND_OK);
}

int IntoServer(const std::string& uri, long long count, std::chrono::sys_days today) {
    PGconn* connection = PQconnectdb(uri.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(connection));
        // libpq returns a connection object even when connecting fails, and it still has to be
        // released.
        PQfinish(connection);
        return 1;
    }
    // Built from the same FieldNames that CopyLine follows, which keeps columns and values in one
    // order.
    std::string columns;
    for (const std::string_view name : records::FieldNames())
        columns += (columns.empty() ? "" : ", ") + std::string(name);
    // The chain stops at the first failure: tables first, then the checks, then the measurements
    // that refer to them.
    const bool ok =
        Ok(connection, PQexec(connection, records::postgres::SchemaSql().c_str()),
           PGRES_COMMAND_OK) &&
        CopyInto(connection, "bilans", columns, count,
                 [&](long long number) { return CopyLine(Check(number, count, today)); }) &&
        CopyInto(
            connection, "measurement",
            "identifiant_bilan, etape, nom, valeur, unite, bas, haut, resultat, rang", count,
            [&](long long number) { return MeasurementCopyLines(Check(number, count, today)); });
    PQfinish(connection);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // The count of arguments is tested first, so argv[1] is read only when it exists.
    if (argc < 3 ||
        (std::string_view(argv[1]) != "--database" && std::string_view(argv[1]) != "--server")) {
        std::fprintf(stderr, "usage: %s --database LOG_FOLDER [COUNT] | --server URI [COUNT]\n",
                     argv[0]);
        return 2;
    }
    // Text that is not a number reads as 0, which loads no record.
    const long long count = argc > 3 ? std::atoll(argv[3]) : 1'000'000;
    // Today as the bench reads it: the local date.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, hence the two corrections: 126 and 0 mean
    // January 2026.
    const std::chrono::sys_days today{std::chrono::year{local.tm_year + 1900} /
                                      std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                      std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    return std::string_view(argv[1]) == "--database" ? IntoDatabase(argv[2], count, today)
                                                     : IntoServer(argv[2], count, today);
}
