#pragma once

#include "records/bench_database.h"
#include "records/record_file.h"
#include "records/record_store.h"

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

namespace records {

// The bench's own records: the database bilan.sqlite in the log folder, and
// beside it the spreadsheet's copies, bilan.csv of the records and
// mesures.csv of their measurements. A record is kept once the database has
// committed it; the copies follow, each on its own, and when one cannot be
// written (read-only, locked by a spreadsheet, disk full) the lines it missed
// are written, in order, at its next write that succeeds. The copies are
// never read back. The folder may be shared by several programs at once.
class BenchRecordStore final : public RecordStore {
public:
    // Opens (or makes) the database; a bilan.csv found when the database is
    // made is taken into it once, and counted as copied already.
    explicit BenchRecordStore(const std::filesystem::path& logFolder);
    ~BenchRecordStore() override;
    BenchRecordStore(const BenchRecordStore&) = delete;
    BenchRecordStore& operator=(const BenchRecordStore&) = delete;

    std::string Description() const override;
    std::string AppendedTo() const override;
    // A record without an identifier is given one here.
    std::string Append(const CheckRecord& record) override;
    // The check must be in the database: an unknown one is refused.
    std::string Acknowledge(const Acknowledgement& acknowledgement) override;
    // Recent by order of arrival; Day and SerialNumber by date and time.
    RecordQuery Recent(std::size_t count) override;
    RecordQuery Day(const std::string& date) override;
    RecordQuery SerialNumber(const std::string& serialNumber) override;
    StoreStatus Status() const override;
    void SetStatusListener(std::function<void()> listener) override;

    const std::filesystem::path& DatabaseFile() const { return databaseFile_; }
    const std::filesystem::path& SpreadsheetFile() const { return spreadsheetFile_; }
    const std::filesystem::path& MeasurementFile() const { return measurementFile_; }

private:
    // Opens the database again when it failed or was moved; the caller holds mutex_.
    bool Ready();
    void TakeOverSpreadsheet();
    void CatchUpSpreadsheet();
    RecordQuery Query(const std::string& condition, const std::vector<std::string>& params);
    // Releases lock, then tells the listener when the status is no longer
    // before: outside the lock, so that it may read the status.
    void TellIfChanged(std::unique_lock<std::mutex>& lock, const StoreStatus& before);

    struct SpreadsheetCopy {
        std::filesystem::path file;
        const char* progressKey;
        AppendFailure (*append)(const std::filesystem::path&, const std::vector<CheckRecord>&);
        std::size_t late = 0;
        std::string cause; // why it is late, the system's words
        std::string error; // the same, the operator's text naming the file
    };

    std::filesystem::path databaseFile_;
    std::filesystem::path spreadsheetFile_;
    std::filesystem::path measurementFile_;
    std::array<SpreadsheetCopy, 2> copies_; // bilan.csv, then mesures.csv
    mutable std::mutex mutex_;
    std::unique_ptr<BenchDatabase> database_;
    StoreStatus status_;
    std::string takeOverError_; // why bilan.csv could not be taken in yet
    std::function<void()> listener_;
};

} // namespace records
