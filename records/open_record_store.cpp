/*
 * Chooses the store from the location text: empty gives the bench's own store, anything else must
 * pass CheckPostgresUri before a PostgreSQL store is made, which is also given a database path in
 * the log folder.
 */
#include "open_record_store.h"

#include "records/bench_record_store.h"
#include "records/postgres_record_store.h"

namespace records {

OpenedStore OpenRecordStore(const std::string& location, const std::filesystem::path& logFolder) {
    if (location.empty())
        return {std::make_unique<BenchRecordStore>(logFolder), {}};
    if (std::string error = CheckPostgresUri(location); !error.empty())
        return {nullptr, std::move(error)};
    PostgresSettings settings;
    settings.uri = location;
    settings.database = logFolder / DatabaseFileName;
    return {std::make_unique<PostgresRecordStore>(std::move(settings)), {}};
}

} // namespace records
