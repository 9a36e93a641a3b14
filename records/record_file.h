#pragma once

#include "records/check_record.h"
#include "records/record_csv.h"

#include <filesystem>
#include <string>
#include <vector>

// The record file of a bench: one CSV file that grows by one line per check.
namespace records {

inline constexpr char RecordFileName[] = "bilan.csv";
// Its measurements' copy, beside it.
inline constexpr char MeasurementFileName[] = "mesures.csv";

// Appends the record's line to file in one write, preceded by the byte-order
// mark and the header when the file is new or empty. An existing file whose
// first line is another header (an earlier format, a foreign file) is never
// rewritten nor appended to: it is first renamed to <name>-AAAAMMJJ-HHMMSS.csv
// in the same folder (a free name, never replacing a file), so no file holds
// two headers. Creates the file's folder (one level) when missing.
// Returns the operator's text of the failure, empty on success; never throws.
std::string AppendRecord(const std::filesystem::path& file, const CheckRecord& record);
// The same for several records, all in the one write.
std::string AppendRecords(const std::filesystem::path& file,
                          const std::vector<CheckRecord>& records);

struct AppendFailure {
    std::string cause;   // the system's words; empty on success
    bool folder = false; // the file's folder could not be made
};
// AppendRecords for a caller that words the failure itself.
AppendFailure AppendRecordsCause(const std::filesystem::path& file,
                                 const std::vector<CheckRecord>& records);

// The same for the measurements' file: the records' measurements lines
// (none for a record without measurements), under its own header.
AppendFailure AppendMeasurementsCause(const std::filesystem::path& file,
                                      const std::vector<CheckRecord>& records);

// Renames file to <name>-<label>-AAAAMMJJ-HHMMSS<extension> (without label:
// <name>-AAAAMMJJ-HHMMSS<extension>) in its folder, under a name not taken.
// Returns the operator's text of the failure, empty on success.
std::string MoveAside(const std::filesystem::path& file, const std::string& label);

struct RecordFileContents {
    ParsedRecords parsed;
    // The operator's text when the file exists but cannot be read; a missing
    // file is no error (no record yet).
    std::string error;
};

// Reads every record of the file back; never throws.
RecordFileContents ReadRecordFile(const std::filesystem::path& file);

} // namespace records
