#pragma once

#include "records/record_store.h"

#include <filesystem>
#include <memory>
#include <string>

namespace records {

// The queue file of records waiting for the server that earlier versions
// kept in the log folder: taken into the bench's database once, then
// renamed aside.
inline constexpr char QueueFileName[] = "bilan-attente.csv";

struct OpenedStore {
    std::unique_ptr<RecordStore> store; // null when error is set
    std::string error;                  // the operator's text
};

// The store that location names: empty for the bench's own database
// (bilan.sqlite in logFolder, with bilan.csv as its spreadsheet copy), or a PostgreSQL connection
// URI without a password (postgresql://user@host:port/db,
// postgresql:///db?host=/socket/folder&port=N).
OpenedStore OpenRecordStore(const std::string& location, const std::filesystem::path& logFolder);

} // namespace records
