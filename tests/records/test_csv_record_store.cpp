// The store over the bench's own record file: the reads bench mode makes.
#include "record_samples.h"
#include "records/csv_record_store.h"
#include "records/record_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using records::CheckRecord;

// Each test appends records to a store in a fresh temporary folder, then checks the answers to its
// queries or the bytes on disk. The fixture owns the folder; a test's store is a local, so it is
// gone before the destructor deletes the folder. Check builds records that differ in the fields
// the queries select on, and Ids reduces an answer to its order.
class CsvStore : public testing::Test {
protected:
    CsvStore()
        : folder_(fs::temp_directory_path() /
                  ("qualven-store-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        fs::create_directories(folder_);
    }
    ~CsvStore() override {
        // The error_code overload does not throw, and an exception leaving a destructor would end
        // the whole test program.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static CheckRecord Check(const std::string& id, const std::string& date,
                             const std::string& time, const std::string& serial) {
        CheckRecord record = SampleRecord();
        record.id = id;
        record.date = date;
        record.time = time;
        record.serialNumber = serial;
        // 4.5 fits the single decimal the CSV form writes, so comparing durations is not upset by
        // rounding.
        record.durationSeconds = 4.5;
        return record;
    }
    static std::vector<std::string> Ids(const records::RecordQuery& query) {
        std::vector<std::string> ids;
        for (const CheckRecord& record : query.records)
            ids.push_back(record.id);
        return ids;
    }

    fs::path folder_;
};

TEST_F(CsvStore, WritesExactlyTheRecordFile) {
    records::CsvRecordStore store(folder_ / records::RecordFileName);
    ASSERT_EQ(store.Append(SampleRecord()), "");
    EXPECT_EQ(store.Status().waiting, 0u);

    // Binary mode keeps the CRLF line ends untranslated. The store is still open here, so Append
    // must already have put the bytes on disk.
    std::ifstream in(folder_ / records::RecordFileName, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, std::string(records::ByteOrderMark) + records::CsvHeader() +
                         records::CsvLine(SampleRecord()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(CsvStore, HistoryDayAndSerialNumber) {
    records::CsvRecordStore store(folder_ / records::RecordFileName);
    for (const CheckRecord& record :
         {Check("a", "2026-03-08", "17:00:00", "S1"), Check("b", "2026-03-09", "08:00:00", "S2"),
          Check("c", "2026-03-09", "08:10:00", "S1"), Check("d", "2026-03-09", "09:00:00", "S3")})
        ASSERT_EQ(store.Append(record), "");

    // Recent counts back from the newest: 2 out of a, b, c, d gives d, c, and a limit above the
    // total gives them all. Day and SerialNumber answer oldest first.
    EXPECT_EQ(Ids(store.Recent(2)), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(Ids(store.Recent(10)), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(Ids(store.Day("2026-03-09")), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(Ids(store.SerialNumber("S1")), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(store.SerialNumber("S9").records.empty());
    EXPECT_EQ(store.Recent(1).records.front(), Check("d", "2026-03-09", "09:00:00", "S3"));
}

TEST_F(CsvStore, FailureIsReportedAndKeptInTheStatus) {
    // A directory under the record file's name makes opening it for writing fail.
    fs::create_directory(folder_ / records::RecordFileName);
    records::CsvRecordStore store(folder_ / records::RecordFileName);
    int calls = 0;
    store.SetStatusListener([&] { ++calls; });
    EXPECT_NE(store.Append(SampleRecord()), "");
    EXPECT_NE(store.Status().error, "");
    EXPECT_EQ(calls, 1);
    EXPECT_NE(store.Recent(5).error, "");
}

} // namespace
