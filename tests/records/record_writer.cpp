// A bench's share of the records in the store tests: appends COUNT records
// with identifiers PREFIX-0 ... through the store that LOCATION names, then
// waits for them to be sent. Exit status 0 when nothing waits any more.
// Usage: record_writer LOCATION LOG_FOLDER PREFIX COUNT
#include "record_samples.h"
#include "records/open_record_store.h"
#include "records/postgres_record_store.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: record_writer LOCATION LOG_FOLDER PREFIX COUNT\n");
        return 2;
    }
    records::OpenedStore opened = records::OpenRecordStore(argv[1], argv[2]);
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        return 2;
    }
    const int count = std::stoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        records::CheckRecord record = SampleRecord();
        record.id = std::string(argv[3]) + "-" + std::to_string(i);
        record.serialNumber = argv[3];
        if (const std::string error = opened.store->Append(record); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    auto* server = dynamic_cast<records::PostgresRecordStore*>(opened.store.get());
    if (server != nullptr && !server->WaitUntilSent(std::chrono::minutes(2))) {
        std::fprintf(stderr, "still waiting: %s\n", server->Status().error.c_str());
        return 1;
    }
    return 0;
}
