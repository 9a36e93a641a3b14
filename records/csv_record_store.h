#pragma once

#include "records/record_store.h"

#include <filesystem>

namespace records {

// The bench's own record file (bilan.csv in the log folder): nothing to
// install, one bench. Appends are written at once, in the caller's thread, as
// the single write of AppendRecord; nothing ever waits.
class CsvRecordStore final : public RecordStore {
public:
    explicit CsvRecordStore(std::filesystem::path file);

    std::string Description() const override;
    std::string Append(const CheckRecord& record) override;
    RecordQuery Recent(std::size_t count) override;
    RecordQuery Day(const std::string& date) override;
    RecordQuery SerialNumber(const std::string& serialNumber) override;
    StoreStatus Status() const override;
    void SetStatusListener(std::function<void()> listener) override;

    const std::filesystem::path& File() const { return file_; }

private:
    RecordQuery ReadAll();

    std::filesystem::path file_;
    std::string lastError_;
    std::function<void()> listener_;
};

} // namespace records
