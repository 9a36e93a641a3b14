#pragma once

#include "records/bench_database.h"
#include "records/record_store.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace records {

// The bench's own records: the database bilan.sqlite in the log folder, and
// bilan.csv beside it as the spreadsheet's copy. A record is kept once the
// database has committed it; the copy follows, and when bilan.csv cannot be
// written (read-only, locked by a spreadsheet, disk full) the lines it missed
// are written, in order, at the next write that succeeds. The copy is never
// read back. The folder may be shared by several programs at once.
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
    // Recent by order of arrival; Day and SerialNumber by date and time.
    RecordQuery Recent(std::size_t count) override;
    RecordQuery Day(const std::string& date) override;
    RecordQuery SerialNumber(const std::string& serialNumber) override;
    StoreStatus Status() const override;
    void SetStatusListener(std::function<void()> listener) override;

    const std::filesystem::path& DatabaseFile() const { return databaseFile_; }
    const std::filesystem::path& SpreadsheetFile() const { return spreadsheetFile_; }

private:
    // Opens the database again when it failed or was moved; the caller holds mutex_.
    bool Ready();
    void TakeOverSpreadsheet();
    void CatchUpSpreadsheet();
    RecordQuery Query(const std::string& condition, const std::vector<std::string>& params);

    std::filesystem::path databaseFile_;
    std::filesystem::path spreadsheetFile_;
    mutable std::mutex mutex_;
    std::unique_ptr<BenchDatabase> database_;
    StoreStatus status_;
    std::string spreadsheetCause_; // why the copy is late, the system's words
    std::string takeOverError_;    // why bilan.csv could not be taken in yet
    std::function<void()> listener_;
};

} // namespace records
