// The record file on disk: real files in a temporary folder.
#include "record_samples.h"
#include "records/record_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using records::CheckRecord;

class RecordFolder : public testing::Test {
protected:
    RecordFolder()
        : folder_(fs::temp_directory_path() /
                  ("qualven-records-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        fs::create_directories(folder_);
    }
    ~RecordFolder() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static std::string Contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }

    const std::string start_ = std::string(records::ByteOrderMark) + records::CsvHeader();
    fs::path folder_;
};

TEST_F(RecordFolder, NewFileGetsMarkAndHeaderOnce) {
    const fs::path file = folder_ / records::RecordFileName;
    CheckRecord second = SampleRecord();
    second.id = "second";
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");
    EXPECT_EQ(records::AppendRecord(file, second), "");

    const std::string bytes = Contents(file);
    EXPECT_EQ(bytes, start_ + records::CsvLine(SampleRecord()) + records::CsvLine(second));
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF"
                                  "identifiant;date;"));
    EXPECT_NE(bytes.find("\"=\"\"031328187235\"\"\""), std::string::npos);
}

TEST_F(RecordFolder, EmptyFileGetsTheHeader) {
    const fs::path file = folder_ / records::RecordFileName;
    Write(file, "");
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");
    EXPECT_EQ(Contents(file), start_ + records::CsvLine(SampleRecord()));
}

TEST_F(RecordFolder, FileWithTheHeaderButNoMarkIsAppendedTo) {
    const fs::path file = folder_ / records::RecordFileName;
    Write(file, records::CsvHeader());
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");
    EXPECT_EQ(Contents(file), records::CsvHeader() + records::CsvLine(SampleRecord()));
}

TEST_F(RecordFolder, FileOfAnotherFormatIsSetAsideWhole) {
    const fs::path file = folder_ / records::RecordFileName;
    const std::string old = "date;heure;interface;verdict;raison\r\n2025-11-02;09:12:44;;PASS;\r\n";
    const std::string older = "date;verdict\r\n2025-10-01;FAIL\r\n";
    Write(file, old);
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");
    // A second old file in the same second must not take the first one's name.
    fs::rename(file, folder_ / "current.csv");
    Write(file, older);
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");

    std::set<std::string> kept;
    for (const std::string& name : Names()) {
        if (name == "bilan.csv" || name == "current.csv")
            continue;
        EXPECT_TRUE(name.starts_with("bilan-") && name.ends_with(".csv")) << name;
        EXPECT_GE(name.size(), std::string("bilan-20260309-140507.csv").size()) << name;
        kept.insert(Contents(folder_ / name));
    }
    EXPECT_EQ(kept, (std::set<std::string>{old, older}));
    EXPECT_EQ(Contents(file), start_ + records::CsvLine(SampleRecord()));
    EXPECT_EQ(Contents(folder_ / "current.csv"), start_ + records::CsvLine(SampleRecord()));
}

class EarlierVersionFile : public RecordFolder,
                           public testing::WithParamInterface<std::string_view> {};

TEST_P(EarlierVersionFile, IsSetAsideBeforeTheNewHeader) {
    const fs::path file = folder_ / records::RecordFileName;
    CheckRecord earlier = TracedRecord();
    earlier.id = "id-1";
    earlier.durationSeconds = 9.5;
    earlier.measurements.clear();
    const std::string previous = std::string(records::ByteOrderMark) + HeaderUpTo(GetParam()) +
                                 LineUpTo(earlier, GetParam());
    Write(file, previous);
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");

    EXPECT_EQ(Contents(file), start_ + records::CsvLine(SampleRecord()));
    std::vector<std::string> aside;
    for (const std::string& name : Names()) {
        if (name != "bilan.csv")
            aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("bilan-")) << aside[0];
    EXPECT_EQ(Contents(folder_ / aside[0]), previous);
    // Its record still reads, with what that version had.
    const records::ParsedRecords kept = records::ReadRecordFile(folder_ / aside[0]).parsed;
    EXPECT_EQ(kept.records, std::vector<CheckRecord>{AsVersionUpTo(earlier, GetParam())});
}

INSTANTIATE_TEST_SUITE_P(Versions, EarlierVersionFile,
                         testing::Values(Version1LastColumn, Version2LastColumn),
                         [](const testing::TestParamInfo<std::string_view>& row) {
                             return "up_to_" + std::string(row.param);
                         });

TEST_F(RecordFolder, MeasurementsFileGetsOneLinePerMeasurement) {
    const fs::path file = folder_ / records::MeasurementFileName;
    const std::string start = std::string(records::ByteOrderMark) + records::MeasurementCsvHeader();
    CheckRecord without = SampleRecord();
    without.id = "sans-mesure";
    without.measurements.clear();
    // Made with its header even when the first records measured nothing.
    EXPECT_EQ(records::AppendMeasurementsCause(file, {without}).cause, "");
    EXPECT_EQ(Contents(file), start);
    EXPECT_EQ(records::AppendMeasurementsCause(file, {SampleRecord(), without}).cause, "");
    EXPECT_EQ(records::AppendMeasurementsCause(file, {SampleRecord()}).cause, "");
    EXPECT_EQ(Contents(file), start + records::MeasurementCsvLines(SampleRecord()) +
                                  records::MeasurementCsvLines(SampleRecord()));
    // Another file in its place (bilan.csv's header) is set aside whole.
    Write(file, start_);
    EXPECT_EQ(records::AppendMeasurementsCause(file, {SampleRecord()}).cause, "");
    EXPECT_EQ(Contents(file), start + records::MeasurementCsvLines(SampleRecord()));
    EXPECT_EQ(Names().size(), 2u);
}

TEST_F(RecordFolder, MissingFolderIsMade) {
    const fs::path file = folder_ / "enregistrements" / records::RecordFileName;
    EXPECT_EQ(records::AppendRecord(file, SampleRecord()), "");
    CheckRecord expected = SampleRecord();
    expected.durationSeconds = 11.2; // one decimal on disk
    expected.measurements.clear();   // in mesures.csv
    EXPECT_EQ(records::ReadRecordFile(file).parsed.records, std::vector<CheckRecord>{expected});
}

struct FailureRow {
    std::string name;
    std::function<fs::path(const fs::path&)> place;
};

class AppendFailure : public RecordFolder, public testing::WithParamInterface<FailureRow> {};

TEST_P(AppendFailure, GivesTheOperatorATextAndWritesNothing) {
    const fs::path file = GetParam().place(folder_);
    std::string error;
    EXPECT_NO_THROW(error = records::AppendRecord(file, SampleRecord()));
    EXPECT_TRUE(error.starts_with("Bilan non enregistré")) << error;
}

INSTANTIATE_TEST_SUITE_P(Places, AppendFailure,
                         testing::Values(FailureRow{"two missing folders",
                                                    [](const fs::path& folder) {
                                                        return folder / "a" / "b" / "bilan.csv";
                                                    }},
                                         FailureRow{"a folder in the file's place",
                                                    [](const fs::path& folder) {
                                                        fs::create_directory(folder / "bilan.csv");
                                                        return folder / "bilan.csv";
                                                    }},
                                         FailureRow{"a file in the folder's place",
                                                    [](const fs::path& folder) {
                                                        std::ofstream(folder / "enregistrements")
                                                            << "x";
                                                        return folder / "enregistrements" /
                                                               "bilan.csv";
                                                    }}),
                         [](const testing::TestParamInfo<FailureRow>& row) {
                             std::string name = row.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(RecordFolder, ReadBackEveryRecordInOrder) {
    const fs::path file = folder_ / records::RecordFileName;
    std::vector<CheckRecord> written;
    for (int i = 0; i < 3; ++i) {
        CheckRecord record = SampleRecord();
        record.id = "check-" + std::to_string(i);
        record.durationSeconds = 2.5 * i;
        record.measurements.clear();
        written.push_back(record);
        ASSERT_EQ(records::AppendRecord(file, record), "");
    }
    // A line torn by a crash of another writer costs that line only.
    std::ofstream(file, std::ios::binary | std::ios::app) << "torn;li";
    const records::RecordFileContents contents = records::ReadRecordFile(file);
    EXPECT_EQ(contents.error, "");
    EXPECT_EQ(contents.parsed.records, written);
    EXPECT_EQ(contents.parsed.skippedLines, 1u);
}

TEST_F(RecordFolder, LineTornByACrashCostsThatLineOnly) {
    const fs::path file = folder_ / records::RecordFileName;
    ASSERT_EQ(records::AppendRecord(file, SampleRecord()), "");
    const std::string torn = records::CsvLine(SampleRecord()).substr(0, 30);
    std::ofstream(file, std::ios::binary | std::ios::app) << torn;
    CheckRecord next = SampleRecord();
    next.id = "after the crash";
    ASSERT_EQ(records::AppendRecord(file, next), "");

    EXPECT_EQ(Contents(file),
              start_ + records::CsvLine(SampleRecord()) + torn + "\r\n" + records::CsvLine(next));
    const records::RecordFileContents contents = records::ReadRecordFile(file);
    ASSERT_EQ(contents.parsed.records.size(), 2u);
    EXPECT_EQ(contents.parsed.records[1].id, "after the crash");
    EXPECT_EQ(contents.parsed.skippedLines, 1u);
}

TEST_F(RecordFolder, MissingFileHoldsNoRecordAndNoError) {
    const records::RecordFileContents contents = records::ReadRecordFile(folder_ / "bilan.csv");
    EXPECT_EQ(contents.error, "");
    EXPECT_TRUE(contents.parsed.records.empty());
}

} // namespace
