#pragma once

#include "records/record_store.h"

#include <filesystem>
#include <memory>
#include <string>

namespace records {

// The queue of records waiting for the server, in the log folder.
inline constexpr char QueueFileName[] = "bilan-attente.csv";

struct OpenedStore {
    std::unique_ptr<RecordStore> store; // null when error is set
    std::string error;                  // the operator's text
};

// The store that location names: empty for the bench's record file
// (bilan.csv in logFolder), or a PostgreSQL connection URI without a password
// (postgresql://user@host:port/db, postgresql:///db?host=/socket/folder&port=N).
OpenedStore OpenRecordStore(const std::string& location, const std::filesystem::path& logFolder);

} // namespace records
