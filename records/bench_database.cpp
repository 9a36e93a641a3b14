/*
 * Keeps check records, their measurements and their acknowledgements in an SQLite file, once for
 * the bench and once as a queue for the server. Opening refuses a foreign or newer file and brings
 * an older one up to date; if it fails, the handle is null and later reads and writes return the
 * opening error. Appending, importing, removing, acknowledging and copying each run in one
 * transaction under the write lock, so an early return undoes their changes to the database. An
 * empty text means success. Ranks in arrivee order the records, and etat notes how far each
 * spreadsheet copy got.
 */
#include "bench_database.h"

#include "frames/path_text.h"
#include "records/record_columns.h"
#include "records/record_csv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace records {

namespace {

// Two programs on one folder each hold the write lock for one record or one
// copy to the spreadsheet file: a wait this long means the other one hangs.
constexpr int BusyTimeoutMs = 10000;

// Lets unique_ptr finalize a statement on every way out. A failed prepare leaves a null pointer,
// for which unique_ptr does not call this.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The names are fixed literals because they are joined into SQL text, where a table name cannot be
// a bound parameter.
const char* TableName(RecordTable table) {
    return table == RecordTable::Bench ? "bilans" : "file_envoi";
}

const char* MeasurementTableName(RecordTable table) {
    return table == RecordTable::Bench ? "measurement" : "file_envoi_measurement";
}

const char* AcknowledgementTableName(RecordTable table) {
    return table == RecordTable::Bench ? "acquittements" : "file_envoi_acquittement";
}

// The measurements or acknowledgements of this many records are asked for in
// one statement.
constexpr std::size_t RecordBatch = 100;

// Writes the table as version 1 created it. The columns come from FirstVersionFields, not from the
// present list: later ones are added by ALTER TABLE in versions 2 and 3, and a column named in
// both places would make the creation of a new file fail as a duplicate.
std::string RecordTableSql(const char* table) {
    std::string sql = "CREATE TABLE " + std::string(table) + " (\n" +
                      ColumnDefinitions(FirstVersionFields(), {.key = "TEXT PRIMARY KEY NOT NULL",
                                                               .duration = "REAL",
                                                               .count = "INTEGER",
                                                               .text = "TEXT NOT NULL"});
    // The order of arrival on this bench; records taken over from an earlier
    // store come before every other, at zero and below.
    return sql + "    arrivee INTEGER NOT NULL UNIQUE\n);\n";
}

// schema_version gets its rows from Migrate, once the SQL of a version has run; installe_le then
// fills itself in, in UTC.
std::string SchemaVersion1() {
    return "CREATE TABLE schema_version (\n"
           "    version INTEGER PRIMARY KEY,\n"
           "    installe_le TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))\n"
           ");\n" +
           RecordTableSql(TableName(RecordTable::Bench)) +
           "CREATE INDEX bilans_numero_serie ON bilans (numero_serie, date, heure, arrivee);\n"
           "CREATE INDEX bilans_date ON bilans (date, heure, arrivee);\n" +
           RecordTableSql(TableName(RecordTable::ServerQueue)) +
           // What the stores keep about themselves: how far the spreadsheet
           // copy got, which earlier files were taken over.
           "CREATE TABLE etat (\n"
           "    cle TEXT PRIMARY KEY NOT NULL,\n"
           "    valeur INTEGER NOT NULL\n"
           ");\n";
}

// WITHOUT ROWID stores the rows in the order of the primary key, so one record's measurements lie
// together. The key also refuses a second measurement of the same step and name in one record,
// which RepeatedMeasurement catches beforehand with a clearer text.
std::string MeasurementTableSql(const char* table) {
    // rang: the measurement's place in its record, which comes back in the
    // check's order. The key leads with the record, so that a record's
    // measurements are found without an index of their own.
    return "CREATE TABLE " + std::string(table) +
           " (\n"
           "    identifiant_bilan TEXT NOT NULL,\n"
           "    etape TEXT NOT NULL,\n"
           "    nom TEXT NOT NULL,\n"
           "    valeur REAL,\n" // NULL: not a finite number
           "    unite TEXT NOT NULL,\n"
           "    bas REAL,\n" // NULL: no such limit
           "    haut REAL,\n"
           "    resultat TEXT NOT NULL,\n"
           "    rang INTEGER NOT NULL,\n"
           "    PRIMARY KEY (identifiant_bilan, etape, nom)\n"
           ") WITHOUT ROWID;\n";
}

std::string SchemaVersion2() {
    std::string sql;
    // SQLite adds a NOT NULL column to a table only with a default that is not NULL; the empty
    // text is what older records then show.
    for (const char* table : {"bilans", "file_envoi"}) {
        for (const char* column : {"profil", "profil_empreinte"})
            sql += "ALTER TABLE " + std::string(table) + " ADD COLUMN " + column +
                   " TEXT NOT NULL DEFAULT '';\n";
    }
    // coalesce matters on an empty bilans, where max gives NULL and valeur would refuse it:
    // progress then starts at 0. With ranks up to 57 it starts at 57, and record 58 is the first
    // whose measurements are copied.
    return sql + MeasurementTableSql(MeasurementTableName(RecordTable::Bench)) +
           "CREATE INDEX measurement_nom ON measurement (nom);\n" +
           MeasurementTableSql(MeasurementTableName(RecordTable::ServerQueue)) +
           // The records of version 1 have no measurements: the copy of
           // mesures.csv starts after them.
           "INSERT INTO etat (cle, valeur) SELECT '" + std::string(MeasurementCopyProgress) +
           "', coalesce(max(arrivee), 0) FROM bilans;\n";
}

// The record's identifier is the whole key, so a table holds at most one acknowledgement for a
// record. No foreign key ties it to the record, which lets it outlive a queued record that has
// been removed.
std::string AcknowledgementTableSql(const char* table) {
    return "CREATE TABLE " + std::string(table) +
           " (\n"
           "    identifiant_bilan TEXT PRIMARY KEY NOT NULL,\n"
           "    date TEXT NOT NULL,\n"
           "    heure TEXT NOT NULL,\n"
           "    operateur TEXT NOT NULL\n"
           ") WITHOUT ROWID;\n";
}

std::string SchemaVersion3() {
    std::string sql;
    for (const char* table : {"bilans", "file_envoi"}) {
        // essai is a number, 0 for older records; the other columns of this version are text. The
        // list must keep matching what this step added, since a file already at version 3 does not
        // run it again.
        for (const std::string_view column : Version3Fields())
            sql += "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) +
                   (column == "essai" ? " INTEGER NOT NULL DEFAULT 0;\n"
                                      : " TEXT NOT NULL DEFAULT '';\n");
    }
    // An acknowledgement comes after its record has been kept (and, in the
    // queue, maybe sent): a table of its own, never a change to the record.
    return sql + AcknowledgementTableSql(AcknowledgementTableName(RecordTable::Bench)) +
           AcknowledgementTableSql(AcknowledgementTableName(RecordTable::ServerQueue));
}

// Reads back the NULL that InsertMeasurements stores for a value that is not finite.
// sqlite3_column_double alone would turn it into 0.0, which looks like a real measurement.
double ColumnNumber(sqlite3_stmt* statement, int column) {
    return sqlite3_column_type(statement, column) == SQLITE_NULL
               ? std::numeric_limits<double>::quiet_NaN()
               : sqlite3_column_double(statement, column);
}

// No limit has to stay different from a limit of 0.0, which is what sqlite3_column_double gives
// for NULL.
std::optional<double> ColumnLimit(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(statement, column);
}

// Valid until the statement steps again.
std::string_view ColumnView(sqlite3_stmt* statement, int column) {
    // Text first, then bytes: asking for the text may convert the value, and sqlite3_column_bytes
    // then gives the length of the converted form. Using that length also keeps a zero byte inside
    // a text from cutting it short.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // NULL becomes an empty view, which is how a count stored as NULL gets back to an empty field.
    if (text == nullptr)
        return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Makes a copy that outlives the next step, for callers that keep the text.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    return std::string(ColumnView(statement, column));
}

// Two measurements of one step under one name would be one row: the record
// says which, rather than losing either.
std::string RepeatedMeasurement(const CheckRecord& record) {
    // The views point into the record, which outlives the set. Step and name are compared as a
    // pair, so the same name may come back in another step.
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (const MeasurementRecord& measurement : record.measurements) {
        if (!seen.emplace(measurement.step, measurement.name).second)
            return "mesure « " + measurement.name + " » de l'étape « " + measurement.step +
                   " » en double dans le bilan " + record.id;
    }
    return {};
}

// Turns an SQLite result code into the French cause used in error texts. It reads the error state
// of the connection, so it has to run before another call on db replaces that state. db may be
// null, and then only the code is left to go by.
std::string Cause(sqlite3* db, int code) {
    const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
    const std::string system =
        systemError != 0 ? " (" + std::generic_category().message(systemError) + ")" : "";
    // Extended codes keep the primary code in their low byte: SQLITE_READONLY_DIRECTORY is 1544,
    // and 1544 & 0xFF is 8, SQLITE_READONLY. The full code is still needed below to tell the
    // folder from the file.
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return "disque plein" + system;
    case SQLITE_READONLY:
        if (code == SQLITE_READONLY_DIRECTORY)
            return "dossier en lecture seule" + system;
        return "fichier en lecture seule" + system;
    case SQLITE_NOTADB:
        return "le fichier n'est pas une base SQLite (autre fichier, ou fichier endommagé)";
    case SQLITE_CORRUPT:
        return "le fichier est endommagé";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "base occupée par un autre programme depuis plus de " +
               std::to_string(BusyTimeoutMs / 1000) + " s";
    case SQLITE_CANTOPEN:
        return "le fichier ne peut pas être ouvert" + system;
    case SQLITE_IOERR:
        return "erreur de lecture ou d'écriture sur le disque" + system;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "accès refusé" + system;
    case SQLITE_NOMEM:
        return "mémoire insuffisante";
    case SQLITE_CONSTRAINT:
        return "un bilan de même identifiant y est déjà";
    default:
        // sqlite3_errmsg describes the last failure on the connection; without a connection,
        // sqlite3_errstr can only name the code.
        return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    }
}

// A name for a record without one: the same for the same line of the same
// file, whenever it is read.
std::string ImportedId(const CheckRecord& record, std::size_t place) {
    // A 64-bit FNV-1a hash of the line as CsvLine writes it. A change in that format would give an
    // old line a new name, and a repeated import would no longer recognise the record.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : CsvLine(record)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    std::array<char, 17> hex{};
    for (int i = 15; i >= 0; --i) {
        // Filled from the right with the lowest four bits at the far end, so the 16 digits read as
        // the number with its leading zeros.
        hex[static_cast<std::size_t>(i)] = "0123456789abcdef"[hash & 0xF];
        hash >>= 4;
    }
    // The place keeps two equal lines of one file apart: they share the hash, but as first and
    // third record they end in -1 and -3.
    return "import-" + std::string(hex.data(), 16) + "-" + std::to_string(place + 1);
}

} // namespace

std::string RecordNotSaved(const std::string& databaseError) {
    // The database's texts start "Base du banc <file> : ".
    constexpr std::string_view prefix = "Base du banc ";
    // Swaps the beginning and keeps the rest: "Base du banc x.db : disque plein" becomes "Bilan
    // non enregistré dans la base du banc x.db : disque plein". A text without the prefix is put
    // whole after the colon.
    if (databaseError.starts_with(prefix))
        return "Bilan non enregistré dans la base du banc " + databaseError.substr(prefix.size());
    return "Bilan non enregistré : " + databaseError;
}

std::string AcknowledgementNotSaved(const std::string& databaseError) {
    // Must stay the beginning that Failed writes; if the two differ, the text falls through to the
    // general form below.
    constexpr std::string_view prefix = "Base du banc ";
    if (databaseError.starts_with(prefix))
        return "Acquittement non enregistré dans la base du banc " +
               databaseError.substr(prefix.size());
    return "Acquittement non enregistré : " + databaseError;
}

const std::vector<Migration>& BenchMigrations() {
    // Ascending by version: Open takes the last entry as the newest version known, and Migrate
    // runs them in this order. A change to the schema needs a new entry at the end, because a file
    // that already has a version does not run that version's SQL again.
    static const std::vector<Migration> migrations = {
        {1, SchemaVersion1()},
        {2, SchemaVersion2()},
        {3, SchemaVersion3()},
    };
    return migrations;
}

// Holds the write lock from BEGIN IMMEDIATE until Commit succeeds or the object goes away. SQLite
// does not nest transactions, so a method that opens one must not be called while another is open;
// Insert, WriteState and RunForEach therefore leave it to their caller.
class BenchDatabase::Transaction {
public:
    // Takes the write lock at once: a transaction that only read first could
    // meet another program's write and fail instead of waiting.
    explicit Transaction(BenchDatabase& database)
        : database_(database)
        , error_(database.Exec("BEGIN IMMEDIATE")) {
        // Stays false when BEGIN failed: the destructor then has nothing to roll back.
        open_ = error_.empty();
    }
    // Undoes the work on an early return or an exception. The result is ignored: after a full
    // disk, for example, SQLite may have rolled back by itself, and ROLLBACK then only reports
    // that no transaction is active.
    ~Transaction() {
        if (open_)
            sqlite3_exec(database_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // A copy would try to end the same transaction a second time.
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::string& Error() const { return error_; }
    std::string Commit() {
        std::string error = database_.Exec("COMMIT");
        // A failed COMMIT leaves open_ set, so that the destructor still rolls back.
        if (error.empty())
            open_ = false;
        return error;
    }

private:
    BenchDatabase& database_;
    std::string error_;
    bool open_ = false;
};

BenchDatabase::BenchDatabase(std::filesystem::path file, const std::vector<Migration>& migrations)
    : file_(std::move(file)) {
    // A failure while opening is kept in openError_ and not thrown on, so the object exists and
    // can say why it has no database.
    try {
        Open(migrations);
    } catch (const std::exception& failure) {
        openError_ = "Base du banc " + frames::PathText(file_) + " : " + failure.what();
    }
    // SQLite usually hands out a handle even when opening fails, and a later step may refuse a
    // file that did open; either way it is closed here. A null db_ is what the other methods test
    // before they answer with openError_.
    if (!openError_.empty() && db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

BenchDatabase::~BenchDatabase() {
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
}

// Has to be called right after the failing call, while the connection still holds its error. what
// names the step that failed and may be empty.
std::string BenchDatabase::Failed(int code, const std::string& what) const {
    std::string text = "Base du banc " + frames::PathText(file_) + " : ";
    if (!what.empty())
        text += what + " : ";
    return text + Cause(db_, code);
}

// Runs SQL whose rows, if there are some, nobody needs.
std::string BenchDatabase::Exec(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return code == SQLITE_OK ? std::string() : Failed(code);
}

// The order matters: the path is checked before SQLite touches it, the version is read before the
// first write, and only then come the journal mode and the migrations. A failure sets openError_
// and returns; the constructor closes the handle.
void BenchDatabase::Open(const std::vector<Migration>& migrations) {
    const std::string where = "Base du banc " + frames::PathText(file_) + " : ";
    std::error_code error;
    if (!file_.parent_path().empty()) {
        // Creates the last folder only, so that folder's own parent must exist. A folder that is
        // already there is no error.
        std::filesystem::create_directory(file_.parent_path(), error);
        if (error) {
            openError_ = where + "le dossier " + frames::PathText(file_.parent_path()) +
                         " ne peut pas être créé : " + error.message();
            return;
        }
    }
    // SQLite would open a FIFO and wait on it for ever.
    const std::filesystem::file_status status = std::filesystem::status(file_, error);
    if (std::filesystem::is_directory(status)) {
        openError_ = where + "un dossier porte ce nom";
        return;
    }
    // A missing file passes, since exists is false for it, and SQLite creates it.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        openError_ = where + "n'est pas un fichier ordinaire";
        return;
    }
#if defined(_WIN32)
    // SQLite takes its file name in UTF-8, whatever the code page of the system.
    const std::u8string name = file_.u8string();
    const std::string path(name.begin(), name.end());
#else
    const std::string& path = file_.native();
#endif
    int code =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        openError_ = Failed(code);
        return;
    }
    // Extended codes let Cause tell a read-only folder from a read-only file.
    sqlite3_extended_result_codes(db_, 1);
    // Makes BEGIN IMMEDIATE wait for another program's lock instead of failing at once.
    sqlite3_busy_timeout(db_, BusyTimeoutMs);

    // Looked at before anything is written: a newer program's file is left
    // exactly as it is.
    int version = 0;
    if (openError_ = ReadVersion(version); !openError_.empty())
        return;
    const int known = migrations.empty() ? 0 : migrations.back().version;
    // A file at version 4 met by a program that knows versions up to 3 ends here.
    if (version > known) {
        openError_ = where + "schéma en version " + std::to_string(version) +
                     ", plus récent que celui de ce programme (" + std::to_string(known) +
                     ") ; mettez le programme à jour";
        return;
    }
    // SQLite may open a write-protected file for reading only and report no error; without this
    // question it would show at the first write.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        openError_ = Failed(SQLITE_READONLY);
        return;
    }
    // A committed record is on the disk, also after a power cut.
    {
        sqlite3_stmt* raw = nullptr;
        code = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &raw, nullptr);
        const Statement mode(raw);
        if (code == SQLITE_OK)
            code = sqlite3_step(mode.get());
        if (code != SQLITE_ROW) {
            openError_ = Failed(code);
            return;
        }
    }
    // WAL is remembered in the file, but synchronous belongs to the connection and has to be set
    // at every opening. FULL syncs the log at each commit; with NORMAL a power cut could take back
    // the latest ones.
    if (openError_ = Exec("PRAGMA synchronous=FULL"); !openError_.empty())
        return;
    if (openError_ = Migrate(migrations); !openError_.empty())
        return;
#if !defined(_WIN32)
    // Notes which file was opened, for StillAtItsName to compare with later.
    struct stat held {};
    if (::stat(path.c_str(), &held) == 0) {
        device_ = held.st_dev;
        inode_ = held.st_ino;
    }
#endif
}

// Tells whether the name still leads to the file that was opened. If that file is deleted or
// replaced, the open handle goes on with the old one, and new records would land where the name no
// longer leads. Device and inode together identify a file.
bool BenchDatabase::StillAtItsName() const {
    if (db_ == nullptr)
        return false;
#if defined(_WIN32)
    return true;
#else
    struct stat now {};
    return ::stat(file_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_;
#endif
}

// Leaves version at 0 for a file without tables, as a new one is. Tables without schema_version
// among them mean another program's database, which is refused. It only reads, so Open can call it
// before anything is written and Migrate again under the lock.
std::string BenchDatabase::ReadVersion(int& version) {
    version = 0;
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_,
                                  "SELECT count(*), sum(name = 'schema_version') FROM "
                                  "sqlite_master WHERE type = 'table'",
                                  -1, &raw, nullptr);
    Statement tables(raw);
    if (code == SQLITE_OK)
        code = sqlite3_step(tables.get());
    if (code != SQLITE_ROW)
        return Failed(code);
    const bool empty = sqlite3_column_int(tables.get(), 0) == 0;
    // sum over no rows is NULL, which reads as 0 here, so an empty file counts as not versioned.
    const bool versioned = sqlite3_column_int(tables.get(), 1) > 0;
    if (!versioned && !empty)
        return "Base du banc " + frames::PathText(file_) +
               " : le fichier est une base SQLite d'un autre programme";
    if (!versioned)
        return {};
    // raw can be used again: tables owns the first statement, and a failed prepare sets raw to
    // null, so nothing is finalized twice.
    code = sqlite3_prepare_v2(db_, "SELECT coalesce(max(version), 0) FROM schema_version", -1, &raw,
                              nullptr);
    const Statement latest(raw);
    if (code == SQLITE_OK)
        code = sqlite3_step(latest.get());
    if (code != SQLITE_ROW)
        return Failed(code);
    version = sqlite3_column_int(latest.get(), 0);
    return {};
}

std::string BenchDatabase::Migrate(const std::vector<Migration>& migrations) {
    // One transaction for each version, so a failure leaves the file at the last version
    // completed. A file at version 1 skips the first entry and then gets 2 and 3.
    for (const Migration& migration : migrations) {
        Transaction transaction(*this);
        if (!transaction.Error().empty())
            return transaction.Error();
        // Read again under the lock: another program may have just done it.
        int version = 0;
        if (std::string error = ReadVersion(version); !error.empty())
            return error;
        // Leaving this round rolls back, which loses nothing: only the version was read.
        if (version >= migration.version)
            continue;
        char* message = nullptr;
        const int code = sqlite3_exec(db_, migration.sql.c_str(), nullptr, nullptr, &message);
        if (code != SQLITE_OK) {
            // Built before anything else happens on the connection, whose error Failed reads, and
            // before message, which belongs to SQLite, is freed.
            std::string text = Failed(code, "passage du schéma en version " +
                                                std::to_string(migration.version) + " impossible");
            if (message != nullptr)
                text += " (" + std::string(message) + ")";
            sqlite3_free(message);
            return text;
        }
        // The version row is committed with the schema change it stands for, so neither is kept
        // without the other. For version 1, the table it goes into has just been created by that
        // version's own SQL.
        const std::string record = "INSERT INTO schema_version (version) VALUES (" +
                                   std::to_string(migration.version) + ")";
        if (std::string error = Exec(record.c_str()); !error.empty())
            return error;
        if (std::string error = transaction.Commit(); !error.empty())
            return error;
    }
    return {};
}

// A missing key is no error: present stays false and value keeps what the caller put in it.
// CopyNew relies on this to start from 0.
std::string BenchDatabase::ReadState(const std::string& key, std::int64_t& value, bool& present) {
    present = false;
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, "SELECT valeur FROM etat WHERE cle = ?1", -1, &raw, nullptr);
    const Statement select(raw);
    if (code == SQLITE_OK)
        code = sqlite3_bind_text(select.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (code == SQLITE_OK)
        code = sqlite3_step(select.get());
    if (code == SQLITE_ROW) {
        present = true;
        value = sqlite3_column_int64(select.get(), 0);
        return {};
    }
    return code == SQLITE_DONE ? std::string() : Failed(code);
}

// Inserts the key or overwrites its value. It runs inside the caller's transaction, so that a
// marker or a progress is kept only together with the database changes made beside it.
std::string BenchDatabase::WriteState(const std::string& key, std::int64_t value) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_,
                                  "INSERT INTO etat (cle, valeur) VALUES (?1, ?2) ON CONFLICT "
                                  "(cle) DO UPDATE SET valeur = excluded.valeur",
                                  -1, &raw, nullptr);
    const Statement upsert(raw);
    if (code == SQLITE_OK)
        code = sqlite3_bind_text(upsert.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (code == SQLITE_OK)
        code = sqlite3_bind_int64(upsert.get(), 2, value);
    if (code == SQLITE_OK)
        code = sqlite3_step(upsert.get());
    return code == SQLITE_DONE ? std::string() : Failed(code);
}

// Writes the records with the ranks firstRank, firstRank + 1 and so on. It opens no transaction:
// after an error part way through, the earlier rows are there until the caller rolls back.
// skipPresent decides what a known identifier means: passed over, or an error that refuses the
// whole list.
std::string BenchDatabase::Insert(RecordTable table, const std::vector<CheckRecord>& records,
                                  std::int64_t firstRank, bool skipPresent) {
    const std::vector<std::string_view>& names = FieldNames();
    std::string values;
    // One place more than there are fields, for arrivee: three fields would give ?1, ?2, ?3, ?4.
    for (std::size_t i = 1; i <= names.size() + 1; ++i)
        values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    const std::string sql = std::string("INSERT ") + (skipPresent ? "OR IGNORE " : "") + "INTO " +
                            TableName(table) + " (" + FieldList() + ", arrivee) VALUES (" + values +
                            ")";
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement insert(raw);
    if (code != SQLITE_OK)
        return Failed(code);
    const std::string measurementSql =
        "INSERT INTO " + std::string(MeasurementTableName(table)) +
        " (identifiant_bilan, etape, nom, valeur, unite, bas, haut, resultat, rang) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    code = sqlite3_prepare_v2(db_, measurementSql.c_str(), -1, &raw, nullptr);
    const Statement insertMeasurement(raw);
    if (code != SQLITE_OK)
        return Failed(code);
    std::int64_t rank = firstRank;
    for (const CheckRecord& record : records) {
        // Checked before the record is written, and also for one that skipPresent would pass over.
        if (std::string repeated = RepeatedMeasurement(record); !repeated.empty())
            return "Base du banc " + frames::PathText(file_) + " : " + repeated;
        const std::vector<std::string> fields = FieldTexts(record);
        // A statement that has run must be reset before it takes new values; in the first round
        // this changes nothing.
        sqlite3_reset(insert.get());
        // names[i] has to describe fields[i], so FieldTexts, FieldNames and FieldList must keep
        // one order and one length.
        for (std::size_t i = 0; i < fields.size() && code == SQLITE_OK; ++i) {
            const int place = static_cast<int>(i) + 1;
            // A meter not tested has no counts: NULL, as on the server.
            if (IsNumberField(names[i]) && fields[i].empty())
                code = sqlite3_bind_null(insert.get(), place);
            else
                code = sqlite3_bind_text(insert.get(), place, fields[i].data(),
                                         static_cast<int>(fields[i].size()), SQLITE_TRANSIENT);
        }
        // A skipped record uses up its rank too: if the second of three is already there and
        // firstRank is 5, ranks 5 and 7 are stored. Ranks have to be unique and ascending, not
        // without gaps.
        if (code == SQLITE_OK)
            code = sqlite3_bind_int64(insert.get(), static_cast<int>(fields.size()) + 1, rank++);
        if (code == SQLITE_OK)
            code = sqlite3_step(insert.get());
        if (code != SQLITE_DONE)
            return Failed(code);
        // Back to SQLITE_OK, or the binding loop of the next record would not start.
        code = SQLITE_OK;
        // A record skipped as already there has its measurements there too.
        if (sqlite3_changes(db_) == 0)
            continue;
        if (std::string error = InsertMeasurements(insertMeasurement.get(), record); !error.empty())
            return error;
    }
    return {};
}

// Runs the statement prepared by Insert once for each measurement. rang counts from 1 in the order
// of the record, and LoadMeasurements sorts by it.
std::string BenchDatabase::InsertMeasurements(sqlite3_stmt* insert, const CheckRecord& record) {
    const auto bindText = [insert](int place, const std::string& text) {
        return sqlite3_bind_text(insert, place, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    };
    // SQLite keeps no NaN, and an infinite limit is no limit: both NULL.
    const auto bindNumber = [insert](int place, const std::optional<double>& value) {
        // An infinite value therefore reads back as NaN, and an infinite limit as an absent one.
        return value && std::isfinite(*value) ? sqlite3_bind_double(insert, place, *value)
                                              : sqlite3_bind_null(insert, place);
    };
    int place = 0;
    for (const MeasurementRecord& measurement : record.measurements) {
        sqlite3_reset(insert);
        int code = bindText(1, record.id);
        if (code == SQLITE_OK)
            code = bindText(2, measurement.step);
        if (code == SQLITE_OK)
            code = bindText(3, measurement.name);
        if (code == SQLITE_OK)
            code = bindNumber(4, measurement.value);
        if (code == SQLITE_OK)
            code = bindText(5, measurement.unit);
        if (code == SQLITE_OK)
            code = bindNumber(6, measurement.low);
        if (code == SQLITE_OK)
            code = bindNumber(7, measurement.high);
        if (code == SQLITE_OK)
            code = bindText(8, measurement.outcome);
        if (code == SQLITE_OK)
            code = sqlite3_bind_int(insert, 9, ++place);
        if (code == SQLITE_OK)
            code = sqlite3_step(insert);
        if (code != SQLITE_DONE)
            return Failed(code);
    }
    return {};
}

// Runs select for the records from first on and hands each row to take with the record it belongs
// to. select must contain (?) where the identifiers go and give the record's identifier as column
// 0. take may fill the record, but must change neither its id nor the size of records, because
// byId holds views and pointers into the vector.
std::string
BenchDatabase::ForEachRow(const std::string& select, std::vector<CheckRecord>& records,
                          std::size_t first,
                          const std::function<void(sqlite3_stmt*, CheckRecord&)>& take) {
    std::unordered_map<std::string_view, CheckRecord*> byId;
    byId.reserve(records.size() - first);
    // emplace keeps the first of two records with the same id, and that one then gets all the
    // rows.
    for (std::size_t i = first; i < records.size(); ++i)
        byId.emplace(records[i].id, &records[i]);
    const std::size_t places = select.find("(?)");
    // 250 records make three statements, with 100, 100 and 50 places; no records make none.
    for (std::size_t start = first; start < records.size(); start += RecordBatch) {
        const std::size_t count = std::min(RecordBatch, records.size() - start);
        std::string list;
        for (std::size_t i = 1; i <= count; ++i)
            list += (i > 1 ? ", ?" : "?") + std::to_string(i);
        // Two identifiers turn IN (?) into IN (?1, ?2); the 3 is the length of the marker that is
        // cut out.
        const std::string sql =
            select.substr(0, places) + "(" + list + ")" + select.substr(places + 3);
        sqlite3_stmt* raw = nullptr;
        int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
        const Statement statement(raw);
        for (std::size_t i = 0; i < count && code == SQLITE_OK; ++i) {
            const std::string& id = records[start + i].id;
            code = sqlite3_bind_text(statement.get(), static_cast<int>(i) + 1, id.data(),
                                     static_cast<int>(id.size()), SQLITE_TRANSIENT);
        }
        if (code != SQLITE_OK)
            return Failed(code);
        // The rows come record by record: one look-up for each record.
        std::string ownerId;
        CheckRecord* owner = nullptr;
        while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const std::string_view id = ColumnView(statement.get(), 0);
            if (owner == nullptr || id != ownerId) {
                const auto found = byId.find(id);
                if (found == byId.end())
                    continue;
                owner = found->second;
                // A copy, because the view ends with the next step while this is compared with the
                // next row.
                ownerId = id;
            }
            take(statement.get(), *owner);
        }
        if (code != SQLITE_DONE)
            return Failed(code);
    }
    return {};
}

// Sorting by rang restores the order of the check, and sorting by record first spares look-ups in
// ForEachRow. Measurements are appended, so a second run over the same records would double them.
// Select has already made sure that the database is open.
std::string BenchDatabase::LoadMeasurements(RecordTable table, std::vector<CheckRecord>& records,
                                            std::size_t first) {
    return ForEachRow("SELECT identifiant_bilan, etape, nom, valeur, unite, bas, haut, resultat "
                      "FROM " +
                          std::string(MeasurementTableName(table)) +
                          " WHERE identifiant_bilan IN (?) ORDER BY identifiant_bilan, rang",
                      records, first, [](sqlite3_stmt* row, CheckRecord& owner) {
                          // The column numbers follow the SELECT above, where 0 is the identifier
                          // that ForEachRow uses.
                          MeasurementRecord& measurement = owner.measurements.emplace_back();
                          measurement.step = ColumnView(row, 1);
                          measurement.name = ColumnView(row, 2);
                          measurement.value = ColumnNumber(row, 3);
                          measurement.unit = ColumnView(row, 4);
                          measurement.low = ColumnLimit(row, 5);
                          measurement.high = ColumnLimit(row, 6);
                          measurement.outcome = ColumnView(row, 7);
                      });
}

// Needs no ORDER BY, since the key allows one row for each record. Date and time are joined with a
// space into one text.
std::string BenchDatabase::LoadAcknowledgements(RecordTable table,
                                                std::vector<CheckRecord>& records,
                                                std::size_t first) try {
    if (db_ == nullptr)
        return openError_;
    return ForEachRow("SELECT identifiant_bilan, date || ' ' || heure, operateur FROM " +
                          std::string(AcknowledgementTableName(table)) +
                          " WHERE identifiant_bilan IN (?)",
                      records, first, [](sqlite3_stmt* row, CheckRecord& owner) {
                          // An acknowledgement already on the record stays, so loading from a
                          // second table fills only the records still without one.
                          if (!owner.acknowledgedAt.empty())
                              return;
                          owner.acknowledgedAt = ColumnView(row, 1);
                          owner.acknowledgedBy = ColumnView(row, 2);
                      });
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Adds the records at the end, in one transaction. On the bench a known identifier refuses the
// whole list; in the queue it is passed over, so a record queued twice has one row.
std::string BenchDatabase::Append(RecordTable table, const std::vector<CheckRecord>& records) try {
    if (db_ == nullptr)
        return openError_;
    Transaction transaction(*this);
    if (!transaction.Error().empty())
        return transaction.Error();
    const std::string sql =
        "SELECT coalesce(max(arrivee), 0) FROM " + std::string(TableName(table));
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement last(raw);
    if (code == SQLITE_OK)
        code = sqlite3_step(last.get());
    if (code != SQLITE_ROW)
        return Failed(code);
    // The highest rank plus one, but at least 1: after an import alone the highest is 0 and the
    // next is 1; after 41 comes 42. The write lock is already held, so another program cannot take
    // the same rank in between.
    const std::int64_t next = std::max<std::int64_t>(sqlite3_column_int64(last.get(), 0), 0) + 1;
    if (std::string error = Insert(table, records, next, table == RecordTable::ServerQueue);
        !error.empty())
        return error;
    return transaction.Commit();
} catch (const std::exception& failure) {
    // The locals of the function are destroyed before this handler runs, so the transaction has
    // been rolled back by now.
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Takes over the records that read supplies, once for each marker; with an empty marker nothing is
// noted and the import may be repeated. read runs while the write lock is held, so other writers
// wait for it, and it must not start a transaction on this database.
std::string
BenchDatabase::Import(RecordTable table, const std::string& marker,
                      const std::function<std::string(std::vector<CheckRecord>&)>& read) try {
    if (db_ == nullptr)
        return openError_;
    Transaction transaction(*this);
    if (!transaction.Error().empty())
        return transaction.Error();
    if (!marker.empty()) {
        std::int64_t value = 0;
        bool done = false;
        // One return for two cases: a text on failure, an empty one when the marker shows that the
        // work was done before.
        if (std::string error = ReadState(marker, value, done); !error.empty() || done)
            return error;
    }
    std::vector<CheckRecord> records;
    if (std::string error = read(records); !error.empty())
        return error;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Named before Insert, because the identifier is how a repeated import finds the records
        // already there and passes over them.
        if (records[i].id.empty())
            records[i].id = ImportedId(records[i], i);
    }
    const std::string sql =
        "SELECT coalesce(min(arrivee), 1) FROM " + std::string(TableName(table));
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement first(raw);
    if (code == SQLITE_OK)
        code = sqlite3_step(first.get());
    if (code != SQLITE_ROW)
        return Failed(code);
    // Puts the records before all others and keeps their order. Three records into an empty table
    // start at min(1, 1) - 3 = -2 and take -2, -1 and 0; two more later start at -2 - 2 = -4 and
    // take -4 and -3.
    const std::int64_t start = std::min<std::int64_t>(sqlite3_column_int64(first.get(), 0), 1) -
                               static_cast<std::int64_t>(records.size());
    if (std::string error = Insert(table, records, start, true); !error.empty())
        return error;
    // Committed with the records: a failure keeps neither, and the import can be tried again. The
    // presence of the key is what counts, not the 1.
    if (!marker.empty()) {
        if (std::string error = WriteState(marker, 1); !error.empty())
            return error;
    }
    return transaction.Commit();
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Appends the matching records with their measurements and acknowledgements; what records held
// before stays. condition goes into the SQL as it stands and may end in an ORDER BY, while values
// belong in params, bound as text to ?1, ?2 and so on. After an error, records may already hold
// part of the answer. It opens no transaction, so CopyNew can call it within its own.
std::string BenchDatabase::Select(RecordTable table, const std::string& condition,
                                  const std::vector<std::string>& params,
                                  std::vector<CheckRecord>& records) try {
    if (db_ == nullptr)
        return openError_;
    const std::string sql =
        "SELECT " + FieldList() + " FROM " + TableName(table) + " WHERE " + condition;
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement select(raw);
    for (std::size_t i = 0; i < params.size() && code == SQLITE_OK; ++i)
        code = sqlite3_bind_text(select.get(), static_cast<int>(i) + 1, params[i].data(),
                                 static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK)
        return Failed(code);
    const int columns = sqlite3_column_count(select.get());
    // Marks where this call's records begin, so that older ones in the vector do not get their
    // measurements a second time.
    const std::size_t first = records.size();
    while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
        std::vector<std::string> fields;
        fields.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column)
            fields.push_back(ColumnText(select.get(), column));
        // A row that RecordOfFields does not accept is left out without an error.
        if (std::optional<CheckRecord> record = RecordOfFields(std::move(fields)))
            records.push_back(std::move(*record));
    }
    if (code != SQLITE_DONE)
        return Failed(code);
    if (std::string error = LoadMeasurements(table, records, first); !error.empty())
        return error;
    return LoadAcknowledgements(table, records, first);
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Takes a condition and params in the way Select does, and leaves count at 0 on an error. It opens
// no transaction, so Acknowledge can use it inside its own.
std::string BenchDatabase::Count(RecordTable table, const std::string& condition,
                                 const std::vector<std::string>& params, std::size_t& count) try {
    count = 0;
    if (db_ == nullptr)
        return openError_;
    const std::string sql =
        "SELECT count(*) FROM " + std::string(TableName(table)) + " WHERE " + condition;
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement select(raw);
    for (std::size_t i = 0; i < params.size() && code == SQLITE_OK; ++i)
        code = sqlite3_bind_text(select.get(), static_cast<int>(i) + 1, params[i].data(),
                                 static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
    if (code == SQLITE_OK)
        code = sqlite3_step(select.get());
    if (code != SQLITE_ROW)
        return Failed(code);
    count = static_cast<std::size_t>(sqlite3_column_int64(select.get(), 0));
    return {};
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Deletes records and their measurements together. Acknowledgements stay: once a record has left
// the queue, its acknowledgement is what SendableAcknowledgements looks for. An unknown identifier
// is no error, since DELETE then touches no row.
std::string BenchDatabase::Remove(RecordTable table, const std::vector<std::string>& ids) try {
    if (db_ == nullptr)
        return openError_;
    Transaction transaction(*this);
    if (!transaction.Error().empty())
        return transaction.Error();
    for (const std::string& sql :
         {"DELETE FROM " + std::string(TableName(table)) + " WHERE identifiant = ?1",
          "DELETE FROM " + std::string(MeasurementTableName(table)) +
              " WHERE identifiant_bilan = ?1"}) {
        if (const int code = RunForEach(sql, ids); code != SQLITE_OK)
            return Failed(code);
    }
    return transaction.Commit();
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// The bench takes an acknowledgement only for a record it holds. An unknown one gives an empty
// text with recordFound false, so the caller has to look at both. The queue takes it without
// looking, because the record may already have been removed from there.
std::string BenchDatabase::Acknowledge(RecordTable table, const Acknowledgement& acknowledgement,
                                       bool& recordFound) try {
    recordFound = false;
    if (db_ == nullptr)
        return openError_;
    Transaction transaction(*this);
    if (!transaction.Error().empty())
        return transaction.Error();
    if (table == RecordTable::Bench) {
        std::size_t count = 0;
        if (std::string error = Count(table, "identifiant = ?1", {acknowledgement.checkId}, count);
            !error.empty())
            return error;
        if (count == 0)
            return {};
    }
    // Set before the write, so it can be true although an error is returned.
    recordFound = true;
    // The first acknowledgement of a check is the one that counts.
    const std::string sql = "INSERT OR IGNORE INTO " +
                            std::string(AcknowledgementTableName(table)) +
                            " (identifiant_bilan, date, heure, operateur) VALUES (?1, ?2, ?3, ?4)";
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement insert(raw);
    int place = 0;
    // The texts are bound in this order, which has to be that of the columns in the statement.
    for (const std::string* text : {&acknowledgement.checkId, &acknowledgement.date,
                                    &acknowledgement.time, &acknowledgement.operatorName}) {
        if (code == SQLITE_OK)
            code = sqlite3_bind_text(insert.get(), ++place, text->data(),
                                     static_cast<int>(text->size()), SQLITE_TRANSIENT);
    }
    if (code == SQLITE_OK)
        code = sqlite3_step(insert.get());
    // A repeated acknowledgement also ends in SQLITE_DONE: the stored one stays, and the caller
    // sees success.
    if (code != SQLITE_DONE)
        return Failed(code);
    return transaction.Commit();
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Finds acknowledgements whose record is no longer in the queue: while the record waits there, its
// acknowledgement is held back. They are appended to found, sorted by identifier. NOT IN needs an
// identifiant that is not NULL, as a single NULL would empty the answer; the key of the table
// forbids it.
std::string BenchDatabase::SendableAcknowledgements(std::size_t count,
                                                    std::vector<Acknowledgement>& found) try {
    if (db_ == nullptr)
        return openError_;
    // SQLite integers are signed and 64 bits wide, so a larger count would not be a valid LIMIT
    // and is capped.
    const auto limit = std::min<std::uintmax_t>(count, std::numeric_limits<std::int64_t>::max());
    const std::string sql = "SELECT identifiant_bilan, date, heure, operateur FROM " +
                            std::string(AcknowledgementTableName(RecordTable::ServerQueue)) +
                            " WHERE identifiant_bilan NOT IN (SELECT identifiant FROM " +
                            TableName(RecordTable::ServerQueue) +
                            ") ORDER BY identifiant_bilan LIMIT " + std::to_string(limit);
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement select(raw);
    if (code != SQLITE_OK)
        return Failed(code);
    // The values fill an Acknowledgement by position, so the SELECT has to keep its order of
    // identifier, date, time and operator.
    while ((code = sqlite3_step(select.get())) == SQLITE_ROW)
        found.push_back({ColumnText(select.get(), 0), ColumnText(select.get(), 1),
                         ColumnText(select.get(), 2), ColumnText(select.get(), 3)});
    return code == SQLITE_DONE ? std::string() : Failed(code);
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Counts the whole table; for the queue that includes acknowledgements whose record still waits,
// which SendableAcknowledgements leaves out.
std::string BenchDatabase::CountAcknowledgements(RecordTable table, std::size_t& count) try {
    count = 0;
    if (db_ == nullptr)
        return openError_;
    const std::string sql = "SELECT count(*) FROM " + std::string(AcknowledgementTableName(table));
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement select(raw);
    if (code == SQLITE_OK)
        code = sqlite3_step(select.get());
    if (code != SQLITE_ROW)
        return Failed(code);
    count = static_cast<std::size_t>(sqlite3_column_int64(select.get(), 0));
    return {};
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

// Runs one statement once for each id, bound as ?1, and stops at the first failure. The caller
// holds the transaction; without it, each id would be committed by itself.
int BenchDatabase::RunForEach(const std::string& sql, const std::vector<std::string>& ids) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    const Statement statement(raw);
    for (const std::string& id : ids) {
        // Also stops after a failed prepare, before the null statement is used.
        if (code != SQLITE_OK)
            break;
        sqlite3_reset(statement.get());
        code = sqlite3_bind_text(statement.get(), 1, id.data(), static_cast<int>(id.size()),
                                 SQLITE_TRANSIENT);
        if (code == SQLITE_OK)
            code = sqlite3_step(statement.get());
        // Turns success back into SQLITE_OK, which both the next round and the callers test for.
        if (code == SQLITE_DONE)
            code = SQLITE_OK;
    }
    return code;
}

// Deletes from the acknowledgement table alone; the records are not touched, and an unknown
// identifier is no error.
std::string BenchDatabase::RemoveAcknowledgements(RecordTable table,
                                                  const std::vector<std::string>& ids) try {
    if (db_ == nullptr)
        return openError_;
    Transaction transaction(*this);
    if (!transaction.Error().empty())
        return transaction.Error();
    const std::string sql = "DELETE FROM " + std::string(AcknowledgementTableName(table)) +
                            " WHERE identifiant_bilan = ?1";
    if (const int code = RunForEach(sql, ids); code != SQLITE_OK)
        return Failed(code);
    return transaction.Commit();
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

BenchDatabase::CopyOutcome
BenchDatabase::CopyNew(const std::string& key,
                       const std::function<std::string(const std::vector<CheckRecord>&)>& copy) {
    // One copy goes in, so one outcome comes back and front has an element to give.
    return CopyNew(std::vector<SpreadsheetCopy>{{key, copy}}).front();
}

// Brings each spreadsheet copy up to the newest bench record. A copy has its own progress under
// its key, so one that fails stays behind without holding up the others. error means that the
// database failed and is set on all outcomes; copyError belongs to a single copy. The write lock
// is held while write runs, so another program cannot copy the same records meanwhile, and write
// must not start a transaction on this database.
std::vector<BenchDatabase::CopyOutcome>
BenchDatabase::CopyNew(const std::vector<SpreadsheetCopy>& copies) try {
    std::vector<CopyOutcome> outcomes(copies.size());
    // late keeps what was found so far, so the caller still learns how many records were waiting.
    const auto failed = [&outcomes](const std::string& error) {
        for (CopyOutcome& outcome : outcomes)
            outcome.error = error;
        return outcomes;
    };
    if (db_ == nullptr)
        return failed(openError_);
    Transaction transaction(*this);
    if (!transaction.Error().empty())
        return failed(transaction.Error());
    sqlite3_stmt* raw = nullptr;
    int code =
        sqlite3_prepare_v2(db_, "SELECT coalesce(max(arrivee), 0) FROM bilans", -1, &raw, nullptr);
    const Statement last(raw);
    if (code == SQLITE_OK)
        code = sqlite3_step(last.get());
    if (code != SQLITE_ROW)
        return failed(Failed(code));
    const std::int64_t newest = sqlite3_column_int64(last.get(), 0);
    bool moved = false;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // A key without a row starts from this 0, so records taken over by Import, at 0 and below,
        // are not copied.
        std::int64_t progress = 0;
        bool present = false;
        if (std::string error = ReadState(copies[i].key, progress, present); !error.empty())
            return failed(error);
        // Nothing new for this copy. An empty bench gives newest 0 and ends here as well.
        if (progress >= newest)
            continue;
        // With progress 40 and newest 42, records 41 and 42 are fetched, in that order. Select
        // binds its parameters as text, and CAST makes a number of it again.
        std::vector<CheckRecord> records;
        if (std::string error =
                Select(RecordTable::Bench, "arrivee > CAST(?1 AS INTEGER) ORDER BY arrivee",
                       {std::to_string(progress)}, records);
            !error.empty())
            return failed(error);
        // Stands until the commit has succeeded; after a failure it tells how many records are not
        // yet noted as copied.
        outcomes[i].late = records.size();
        // A failed write leaves this copy's progress alone, so the next call offers the same
        // records again.
        if (outcomes[i].copyError = copies[i].write(records); !outcomes[i].copyError.empty())
            continue;
        // Copied but not noted (the commit failed): the next copy repeats
        // these records, which a lost record would be worse than.
        if (std::string error = WriteState(copies[i].key, newest); !error.empty())
            return failed(error);
        moved = true;
    }
    // The database was only read, so the rollback in the destructor loses nothing.
    if (!moved)
        return outcomes;
    if (std::string error = transaction.Commit(); !error.empty())
        return failed(error);
    // The progress is committed only now, so the copies that worked have nothing left to do. One
    // that failed keeps its count.
    for (CopyOutcome& outcome : outcomes) {
        if (outcome.copyError.empty())
            outcome.late = 0;
    }
    return outcomes;
} catch (const std::exception& failure) {
    // The list made in the body is gone by now, so a new one of the same length carries the error.
    std::vector<CopyOutcome> outcomes(copies.size());
    for (CopyOutcome& outcome : outcomes)
        outcome.error = "Base du banc " + frames::PathText(file_) + " : " + failure.what();
    return outcomes;
}

// Uses the same boundary as CopyNew, so the records counted are those its next run would look for
// under this key. A key without a row counts from 0, which leaves out what Import took over.
std::string BenchDatabase::CountNotCopied(const std::string& key, std::size_t& count) try {
    count = 0;
    if (db_ == nullptr)
        return openError_;
    std::int64_t progress = 0;
    bool present = false;
    if (std::string error = ReadState(key, progress, present); !error.empty())
        return error;
    return Count(RecordTable::Bench, "arrivee > CAST(?1 AS INTEGER)", {std::to_string(progress)},
                 count);
} catch (const std::exception& failure) {
    return "Base du banc " + frames::PathText(file_) + " : " + failure.what();
}

} // namespace records
