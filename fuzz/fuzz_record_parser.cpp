// Feeds arbitrary bytes to the record reader and checks that whatever it
// reads is written back to a line that reads as the same record: a record
// once read survives any number of rewrites unchanged.

#include "records/record_csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "record reader property broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const records::ParsedRecords parsed = records::ParseRecords(text);
    if (parsed.records.size() + parsed.skippedLines > size)
        Fail("more records and skipped lines than bytes");

    for (const records::CheckRecord& record : parsed.records) {
        const std::string line = records::CsvLine(record);
        const records::ParsedRecords again = records::ParseRecords(
            std::string(records::ByteOrderMark) + records::CsvHeader() + line);
        if (again.records.size() != 1 || again.skippedLines != 0)
            Fail("a written line does not read as one record");
        if (records::CsvLine(again.records.front()) != line)
            Fail("a record changes when written and read again");
    }
    return 0;
}
