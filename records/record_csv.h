#pragma once

#include "records/check_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record's CSV form, made to open by double-click in a French spreadsheet:
// UTF-8 with a byte-order mark at the start of the file, ';' between fields,
// CR LF after each line, a field quoted with '"' (inner quotes doubled) when
// it holds ';', '"', CR or LF. Text that a spreadsheet would turn into a number
// or a formula (the meter addresses, the USB serial number, any field starting
// with '=', '+', '-' or '@') is written as a text formula ="..." which a reader
// strips back to the bare text.
namespace records {

inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The header line, CR LF included, no byte-order mark.
const std::string& CsvHeader();

// The record's line, CR LF included.
std::string CsvLine(const CheckRecord& record);

// The record's columns, by name (the header's, which the database's columns
// mirror), and its fields as bare text in that order: no marking, no quoting;
// a meter not tested has empty counts.
const std::vector<std::string_view>& FieldNames();
std::vector<std::string> FieldTexts(const CheckRecord& record);
// The record of bare field texts in FieldNames' order; nothing when their
// number is wrong or a count or the duration is not a number (empty reads 0).
std::optional<CheckRecord> RecordOfFields(std::vector<std::string> fields);

// The measurements' CSV form (mesures.csv), by the same rules: one line per
// measurement, under the record's identifier. Numbers are written with '.'
// and as many digits as they need, never as a formula; a limit the
// measurement has not, or a value that is no finite number, is an empty cell.
// Never read back.
const std::string& MeasurementCsvHeader();
const std::vector<std::string_view>& MeasurementFieldNames();
// The record's measurements' lines, CR LF included; empty when it has none.
std::string MeasurementCsvLines(const CheckRecord& record);
// A finite number as the measurements' lines write it (empty otherwise).
std::string MeasurementNumberText(double value);

struct ParsedRecords {
    std::vector<CheckRecord> records;
    // Lines that could not be read as a record (damaged, foreign, torn):
    // skipped, never fatal. Empty lines and header lines are not counted.
    std::size_t skippedLines = 0;
};

// Reads the records of a file's bytes, in file order (never measurements). Columns are matched by
// the header's names, so a file of an earlier format gives what it holds
// (missing fields stay empty); its "PASS"/"FAIL" results read as
// "CONFORME"/"NON CONFORME". Without a header line the columns are taken in
// today's order. Any input is safe.
ParsedRecords ParseRecords(std::string_view text);

} // namespace records
