/*
 * Keeps check records in one CSV file: Append hands the record to AppendRecord, and the queries
 * read the whole file again through ReadAll, then drop what was not asked for. The last append's
 * error is the only state kept, and Status gives it back.
 */
#include "csv_record_store.h"

#include "frames/path_text.h"
#include "records/record_file.h"

#include <algorithm>

namespace records {

CsvRecordStore::CsvRecordStore(std::filesystem::path file)
    : file_(std::move(file)) {}

std::string CsvRecordStore::Description() const {
    return frames::PathText(file_);
}

std::string CsvRecordStore::Append(const CheckRecord& record) {
    std::string error = AppendRecord(file_, record);
    // The listener hears of changes only: a first failure, a different error or a recovery, not
    // the same error again. lastError_ is set before the call, so a listener that reads Status()
    // sees the new value.
    const bool changed = error != lastError_;
    lastError_ = error;
    if (changed && listener_)
        listener_();
    return error;
}

RecordQuery CsvRecordStore::ReadAll() {
    RecordFileContents contents = ReadRecordFile(file_);
    return {std::move(contents.parsed.records), std::move(contents.error)};
}

RecordQuery CsvRecordStore::Recent(std::size_t count) {
    RecordQuery query = ReadAll();
    // The file is in order of arrival: its last lines are the newest.
    std::reverse(query.records.begin(), query.records.end());
    if (query.records.size() > count)
        query.records.resize(count);
    return query;
}

RecordQuery CsvRecordStore::Day(const std::string& date) {
    RecordQuery query = ReadAll();
    // The matches stay in file order, oldest arrival first, unlike those of Recent.
    std::erase_if(query.records, [&](const CheckRecord& record) { return record.date != date; });
    return query;
}

RecordQuery CsvRecordStore::SerialNumber(const std::string& serialNumber) {
    RecordQuery query = ReadAll();
    std::erase_if(query.records,
                  [&](const CheckRecord& record) { return record.serialNumber != serialNumber; });
    return query;
}

StoreStatus CsvRecordStore::Status() const {
    return {0, lastError_};
}

void CsvRecordStore::SetStatusListener(std::function<void()> listener) {
    listener_ = std::move(listener);
}

} // namespace records
