#include "bench_record_store.h"

#include "frames/path_text.h"
#include "records/record_file.h"

#include <array>
#include <cstdint>
#include <limits>
#include <random>

namespace records {

namespace {

// Kept in the database: bilan.csv found when it was made has been taken in,
// and the last record copied to the spreadsheet file.
constexpr char SpreadsheetTakenOver[] = "bilan_csv_repris";
constexpr char SpreadsheetProgress[] = "copie_tableur";

std::string NewId() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t value = generator();
        for (std::size_t k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4, random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += "0123456789abcdef"[bytes[i] >> 4];
        id += "0123456789abcdef"[bytes[i] & 0xF];
    }
    return id;
}

std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " bilan" : " bilans");
}

bool operator!=(const StoreStatus& a, const StoreStatus& b) {
    return a.waiting != b.waiting || a.error != b.error || a.spreadsheetLate != b.spreadsheetLate ||
           a.spreadsheetError != b.spreadsheetError;
}

} // namespace

BenchRecordStore::BenchRecordStore(const std::filesystem::path& logFolder)
    : databaseFile_(logFolder / DatabaseFileName)
    , spreadsheetFile_(logFolder / RecordFileName) {
    const std::lock_guard guard(mutex_);
    Ready();
}

BenchRecordStore::~BenchRecordStore() = default;

bool BenchRecordStore::Ready() {
    if (database_ != nullptr && database_->OpenError().empty() && database_->StillAtItsName())
        return true;
    database_.reset();
    database_ = std::make_unique<BenchDatabase>(databaseFile_);
    status_.error = database_->OpenError();
    if (!status_.error.empty())
        return false;
    TakeOverSpreadsheet();
    CatchUpSpreadsheet();
    return true;
}

void BenchRecordStore::TakeOverSpreadsheet() {
    takeOverError_ = database_->Import(
        RecordTable::Bench, SpreadsheetTakenOver, [this](std::vector<CheckRecord>& records) {
            RecordFileContents contents = ReadRecordFile(spreadsheetFile_);
            records = std::move(contents.parsed.records);
            return contents.error;
        });
}

void BenchRecordStore::CatchUpSpreadsheet() {
    if (!takeOverError_.empty()) {
        // Written to before it was read, the file would be taken in with
        // copies of the database's own records.
        std::size_t late = 0;
        database_->CountNotCopied(SpreadsheetProgress, late);
        status_.spreadsheetLate = late;
        status_.spreadsheetError = "Copie tableur " + frames::PathText(spreadsheetFile_) +
                                   " en attente : le fichier existant n'a pas pu être repris "
                                   "dans la base du banc : " +
                                   takeOverError_;
        spreadsheetCause_ = "le fichier existant n'a pas pu être repris";
        return;
    }
    const BenchDatabase::CopyOutcome outcome =
        database_->CopyNew(SpreadsheetProgress, [this](const std::vector<CheckRecord>& records) {
            return AppendRecordsCause(spreadsheetFile_, records).cause;
        });
    if (!outcome.error.empty()) {
        std::size_t late = 0;
        if (database_->CountNotCopied(SpreadsheetProgress, late).empty())
            status_.spreadsheetLate = late;
        spreadsheetCause_ = outcome.error;
    } else {
        status_.spreadsheetLate = outcome.late;
        spreadsheetCause_ = outcome.copyError;
    }
    status_.spreadsheetError = status_.spreadsheetLate == 0
                                   ? std::string()
                                   : "Copie tableur " + frames::PathText(spreadsheetFile_) +
                                         " non écrite : " + spreadsheetCause_;
}

std::string BenchRecordStore::Description() const {
    return "base du banc " + frames::PathText(databaseFile_);
}

std::string BenchRecordStore::AppendedTo() const {
    const std::lock_guard guard(mutex_);
    std::string text = "la " + Description();
    if (status_.spreadsheetLate == 0)
        return text + " et à sa copie tableur " + frames::PathText(spreadsheetFile_);
    return text + " (copie tableur " + frames::PathText(spreadsheetFile_) + " en retard de " +
           Records(status_.spreadsheetLate) + " : " + spreadsheetCause_ + ")";
}

std::string BenchRecordStore::Append(const CheckRecord& record) {
    CheckRecord kept = record;
    if (kept.id.empty())
        kept.id = NewId();
    std::unique_lock lock(mutex_);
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
        if (!takeOverError_.empty())
            TakeOverSpreadsheet();
        CatchUpSpreadsheet();
    }
    const bool changed = status_ != before;
    const std::function<void()> listener = listener_;
    lock.unlock();
    if (changed && listener)
        listener();
    return error;
}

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
    const auto limit = std::min<std::uintmax_t>(count, std::numeric_limits<std::int64_t>::max());
    return Query("1 ORDER BY arrivee DESC LIMIT " + std::to_string(limit), {});
}

RecordQuery BenchRecordStore::Day(const std::string& date) {
    return Query("date = ?1 ORDER BY heure, arrivee", {date});
}

RecordQuery BenchRecordStore::SerialNumber(const std::string& serialNumber) {
    return Query("numero_serie = ?1 ORDER BY date, heure, arrivee", {serialNumber});
}

StoreStatus BenchRecordStore::Status() const {
    const std::lock_guard guard(mutex_);
    return status_;
}

void BenchRecordStore::SetStatusListener(std::function<void()> listener) {
    const std::lock_guard guard(mutex_);
    listener_ = std::move(listener);
}

} // namespace records
