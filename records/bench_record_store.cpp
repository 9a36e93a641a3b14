/*
 * Writes each check to the bench's SQLite database first, then brings two spreadsheet files level
 * with it, each following its own progress key. Database access passes through Ready(), which
 * reopens the file when needed and then runs the takeover of the existing bilan.csv and the
 * catch-up of the copies, in that order. One mutex guards the connection, the status and the
 * copies' state. Append and Acknowledge compare the status before and after their work and call
 * the listener once the mutex is released.
 */
#include "bench_record_store.h"

#include "frames/path_text.h"
#include "records/record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>

namespace records {

namespace {

// Kept in the database: bilan.csv found when it was made has been taken in.
constexpr char SpreadsheetTakenOver[] = "bilan_csv_repris";

// Two 64-bit draws fill the 16 bytes. The generator is per thread, so Append can call this before
// it takes the mutex.
std::string NewId() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t value = generator();
        for (std::size_t k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    // The upper four bits become 4 and the rest stays random: 0xA7 gives 0x47. Byte 8 keeps its
    // low six bits under binary 10, so 0xFF gives 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4, random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += "0123456789abcdef"[bytes[i] >> 4];
        id += "0123456789abcdef"[bytes[i] & 0xF];
    }
    return id;
}

// Decides whether the listener is called: a difference in a field not compared here would go
// unannounced.
bool operator!=(const StoreStatus& a, const StoreStatus& b) {
    return a.waiting != b.waiting || a.error != b.error || a.spreadsheetLate != b.spreadsheetLate ||
           a.spreadsheetError != b.spreadsheetError;
}

} // namespace

// copies_ is built from the two file paths, so the class must declare those before it. A failed
// opening does not throw: it stays in status_.error and the next call through Ready() tries again.
BenchRecordStore::BenchRecordStore(const std::filesystem::path& logFolder)
    : databaseFile_(logFolder / DatabaseFileName)
    , spreadsheetFile_(logFolder / RecordFileName)
    , measurementFile_(logFolder / MeasurementFileName)
    , copies_{{{spreadsheetFile_, SpreadsheetCopyProgress, AppendRecordsCause, 0, {}, {}},
               {measurementFile_, MeasurementCopyProgress, AppendMeasurementsCause, 0, {}, {}}}} {
    const std::lock_guard guard(mutex_);
    Ready();
}

BenchRecordStore::~BenchRecordStore() = default;

// The caller holds mutex_. True means the database can be used, even if the takeover or a copy
// failed; those failures are kept apart in takeOverError_ and the copies.
bool BenchRecordStore::Ready() {
    if (database_ != nullptr && database_->OpenError().empty() && database_->StillAtItsName())
        return true;
    // Assigning the new connection directly would open it while the old one still existed.
    database_.reset();
    database_ = std::make_unique<BenchDatabase>(databaseFile_);
    status_.error = database_->OpenError();
    if (!status_.error.empty())
        return false;
    TakeOverSpreadsheet();
    CatchUpSpreadsheet();
    return true;
}

// A read error makes Import change nothing, so the takeover can be tried again by a later Append.
void BenchRecordStore::TakeOverSpreadsheet() {
    takeOverError_ = database_->Import(
        RecordTable::Bench, SpreadsheetTakenOver, [this](std::vector<CheckRecord>& records) {
            RecordFileContents contents = ReadRecordFile(spreadsheetFile_);
            records = std::move(contents.parsed.records);
            return contents.error;
        });
}

void BenchRecordStore::CatchUpSpreadsheet() {
    SpreadsheetCopy& records = copies_[0];
    // Written to before it was read, bilan.csv would be taken in with copies
    // of the database's own records; mesures.csv is never taken in.
    const bool recordsWait = !takeOverError_.empty();
    std::vector<BenchDatabase::SpreadsheetCopy> toDo;
    std::vector<SpreadsheetCopy*> done;
    for (SpreadsheetCopy& copy : copies_) {
        if (recordsWait && &copy == &records)
            continue;
        toDo.push_back({copy.progressKey, [&copy](const std::vector<CheckRecord>& late) {
                            return copy.append(copy.file, late).cause;
                        }});
        // Keeps done[i] paired with outcomes[i]. When bilan.csv is held back, outcomes[0] belongs
        // to copies_[1].
        done.push_back(&copy);
    }
    const std::vector<BenchDatabase::CopyOutcome> outcomes = database_->CopyNew(toDo);
    for (std::size_t i = 0; i < done.size(); ++i) {
        SpreadsheetCopy& copy = *done[i];
        // The transaction itself failed, so the lateness is counted separately; if that fails too,
        // the previous figure stays.
        if (!outcomes[i].error.empty()) {
            std::size_t late = 0;
            if (database_->CountNotCopied(copy.progressKey, late).empty())
                copy.late = late;
            copy.cause = outcomes[i].error;
        } else {
            copy.late = outcomes[i].late;
            copy.cause = outcomes[i].copyError;
        }
        copy.error = copy.late == 0 ? std::string()
                                    : "Copie tableur " + frames::PathText(copy.file) +
                                          " non écrite : " + copy.cause;
    }
    if (recordsWait) {
        std::size_t late = 0;
        database_->CountNotCopied(records.progressKey, late);
        records.late = late;
        records.cause = "le fichier existant n'a pas pu être repris";
        records.error = "Copie tableur " + frames::PathText(records.file) +
                        " en attente : le fichier existant n'a pas pu être repris dans la base "
                        "du banc : " +
                        takeOverError_;
    }
    status_.spreadsheetLate = 0;
    status_.spreadsheetError.clear();
    for (const SpreadsheetCopy& copy : copies_) {
        // The copies follow the same records, so the largest lag is kept, not the sum: 3 and 5
        // late give 5.
        status_.spreadsheetLate = std::max(status_.spreadsheetLate, copy.late);
        if (copy.error.empty())
            continue;
        if (!status_.spreadsheetError.empty())
            status_.spreadsheetError += " ; ";
        status_.spreadsheetError += copy.error;
    }
}

// Takes no lock, because AppendedTo and Acknowledge call it while holding mutex_, which is not
// recursive.
std::string BenchRecordStore::Description() const {
    return "base du banc " + frames::PathText(databaseFile_);
}

std::string BenchRecordStore::AppendedTo() const {
    const std::lock_guard guard(mutex_);
    std::string text = "la " + Description();
    if (status_.spreadsheetLate == 0)
        return text + " et à sa copie tableur " + frames::PathText(spreadsheetFile_);
    std::string late;
    for (const SpreadsheetCopy& copy : copies_) {
        if (copy.late == 0)
            continue;
        late += (late.empty() ? "" : " ; ") + std::string("copie tableur ") +
                frames::PathText(copy.file) + " en retard de " + RecordCountText(copy.late) +
                " : " + copy.cause;
    }
    return text + " (" + late + ")";
}

// Returns an error only when the database did not keep the record; a late spreadsheet shows in the
// status instead.
std::string BenchRecordStore::Append(const CheckRecord& record) {
    CheckRecord kept = record;
    if (kept.id.empty())
        kept.id = NewId();
    std::unique_lock lock(mutex_);
    // Taken before Ready(), which may itself change the status.
    const StoreStatus before = status_;
    std::string error;
    if (!Ready()) {
        error = RecordNotSaved(status_.error);
    } else if (std::string failure = database_->Append(RecordTable::Bench, {kept});
               !failure.empty()) {
        status_.error = failure;
        error = RecordNotSaved(failure);
    } else {
        status_.error.clear();
        // Can come after the new record is stored, since Import places the older records ahead of
        // those present.
        if (!takeOverError_.empty())
            TakeOverSpreadsheet();
        CatchUpSpreadsheet();
    }
    TellIfChanged(lock, before);
    return error;
}

// Leaves the lock released, so callers must not touch guarded state afterwards. The listener is
// copied under the lock and called outside it, which lets it call Status() without deadlock.
void BenchRecordStore::TellIfChanged(std::unique_lock<std::mutex>& lock,
                                     const StoreStatus& before) {
    const bool changed = status_ != before;
    const std::function<void()> listener = listener_;
    lock.unlock();
    if (changed && listener)
        listener();
}

// The condition is run as SQL, so outside values belong in params, as Day and SerialNumber do with
// ?1.
RecordQuery BenchRecordStore::Query(const std::string& condition,
                                    const std::vector<std::string>& params) {
    const std::lock_guard guard(mutex_);
    RecordQuery query;
    if (!Ready()) {
        query.error = status_.error;
        return query;
    }
    query.error = database_->Select(RecordTable::Bench, condition, params, query.records);
    return query;
}

RecordQuery BenchRecordStore::Recent(std::size_t count) {
    // SQLite integers are signed 64-bit, so a larger count is capped to the highest value LIMIT
    // can take.
    const auto limit = std::min<std::uintmax_t>(count, std::numeric_limits<std::int64_t>::max());
    // Select puts this text after WHERE; the leading 1 is a condition true for every row. The
    // newest arrival comes first.
    return Query("1 ORDER BY arrivee DESC LIMIT " + std::to_string(limit), {});
}

RecordQuery BenchRecordStore::Day(const std::string& date) {
    return Query("date = ?1 ORDER BY heure, arrivee", {date});
}

RecordQuery BenchRecordStore::SerialNumber(const std::string& serialNumber) {
    return Query("numero_serie = ?1 ORDER BY date, heure, arrivee", {serialNumber});
}

// Gives the last known state without checking or reopening the database.
StoreStatus BenchRecordStore::Status() const {
    const std::lock_guard guard(mutex_);
    return status_;
}

void BenchRecordStore::SetStatusListener(std::function<void()> listener) {
    const std::lock_guard guard(mutex_);
    listener_ = std::move(listener);
}

// An unknown record is reported to the caller only: the database answered properly, so
// status_.error is cleared.
std::string BenchRecordStore::Acknowledge(const Acknowledgement& acknowledgement) {
    std::unique_lock lock(mutex_);
    const StoreStatus before = status_;
    std::string error;
    bool recordFound = false;
    if (!Ready()) {
        error = AcknowledgementNotSaved(status_.error);
    } else if (std::string failure =
                   database_->Acknowledge(RecordTable::Bench, acknowledgement, recordFound);
               !failure.empty()) {
        status_.error = failure;
        error = AcknowledgementNotSaved(failure);
    } else {
        status_.error.clear();
        if (!recordFound)
            error = "Acquittement non enregistré : aucun bilan " + acknowledgement.checkId +
                    " dans la " + Description();
    }
    TellIfChanged(lock, before);
    return error;
}

} // namespace records
