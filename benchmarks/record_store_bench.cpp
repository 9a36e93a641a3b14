// The PostgreSQL record store under a year of a busy site's checks: inserts
// RECORDS records through the store (queue file, sender thread, server), then
// reads the history table of one box by its serial number, and the day's
// records, many times. Prints the figures.
// Usage: record_store_bench URI LOG_FOLDER [RECORDS]
#include "records/postgres_record_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

records::CheckRecord Check(int number) {
    records::CheckRecord record;
    // Everything in the record follows from its number, so two runs of the same length hand over
    // the same ids and the same contents.
    record.id = "bench-" + std::to_string(number);
    // About three hundred checks a day.
    const int day = (number / 300) % 336;
    // The 336 days are twelve months of 28, so each date exists whatever the month. Record 19500
    // falls on day 65: month 1 + 65 / 28 = 3, day of month 1 + 65 % 28 = 10, hence 2026-03-10.
    // From record 100800 on, the dates start again at 1 January.
    const int month = 1 + day / 28;
    record.date = "2026-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-" +
                  std::string(day % 28 < 9 ? "0" : "") + std::to_string(1 + day % 28);
    record.time = "14:05:07";
    record.durationSeconds = 11.2;
    record.host = "banc-" + std::to_string(number % 4);
    record.operatorName = "opérateur";
    record.version = "1.21";
    record.launch = "banc";
    record.options = "--meters 1,2 --mode auto --frames 3";
    record.model = "2 compteurs";
    record.interfaceDescription = "Interface USB 2 TIC";
    // Ten checks of each box.
    record.serialNumber = "FT" + std::to_string(100000 + number / 10);
    record.port = "ttyUSB0";
    record.meter1 = {"Historique", "031328187235", 4, 0, "CONFORME", ""};
    record.meter2 = {"Standard", "021875123456", 3, 0, "CONFORME", ""};
    record.meterIdentity = "vérifiée";
    record.verdict = number % 20 == 0 ? "NON CONFORME" : "CONFORME";
    record.reason = number % 20 == 0 ? "compteur 2 : aucun octet reçu" : "";
    return record;
}

// Calls read with 0 to repeats - 1 and keeps the count of the last call only, as the size shown
// beside the times. The vector is sorted for the median, its upper middle for an even number
// (index 100 of 200), and for the worst, its last. At least one repeat is needed.
template <typename Read>
void Time(const char* what, int repeats, Read read) {
    std::vector<double> times;
    std::size_t found = 0;
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        found = read(i);
        times.push_back(Seconds(Clock::now() - start) * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s %6zu records, median %.2f ms, worst %.2f ms (%d reads)\n", what, found,
                times[times.size() / 2], times.back(), repeats);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: record_store_bench URI LOG_FOLDER [RECORDS]\n");
        return 2;
    }
    const int count = argc > 3 ? std::stoi(argv[3]) : 100000;
    records::PostgresSettings settings;
    settings.uri = argv[1];
    settings.database = std::filesystem::path(argv[2]) / records::DatabaseFileName;
    records::PostgresRecordStore store(settings);
    // Waiting before the clock starts keeps anything the store still had to send out of the
    // figures.
    if (!store.WaitUntilSent(std::chrono::seconds(30)) || !store.Status().error.empty()) {
        std::fprintf(stderr, "%s\n", store.Status().error.c_str());
        return 1;
    }

    Clock::time_point start = Clock::now();
    Clock::duration longestAppend{};
    for (int i = 0; i < count; ++i) {
        const Clock::time_point before = Clock::now();
        // The append is timed together with building its record.
        store.Append(Check(i));
        longestAppend = std::max(longestAppend, Clock::now() - before);
    }
    const double appended = Seconds(Clock::now() - start);
    if (!store.WaitUntilSent(std::chrono::minutes(30))) {
        std::fprintf(stderr, "%s\n", store.Status().error.c_str());
        return 1;
    }
    // Counted from the same start as the hand-over, so this includes the appends and the rate
    // covers the whole path to the server.
    const double sent = Seconds(Clock::now() - start);
    std::printf("%d records: handed over in %.2f s (longest append %.3f ms), all on the server "
                "after %.2f s: %.0f records/s\n",
                count, appended, Seconds(longestAppend) * 1000, sent, count / sent);

    Time("history of one serial number", 200, [&](int i) {
        // A step of 37 spreads the reads over the boxes. With 100000 records there are 10000 boxes
        // and i * 37 reaches 7363 at most, so the 200 reads ask for 200 different ones.
        return store.SerialNumber("FT" + std::to_string(100000 + (i * 37) % (count / 10)))
            .records.size();
    });
    // One pass over the calendar puts records 19500 to 19799 on this day, so a shorter run inserts
    // fewer or none for it.
    Time("one day's records", 20, [&](int) { return store.Day("2026-03-10").records.size(); });
    Time("the 50 most recent", 50, [&](int) { return store.Recent(50).records.size(); });
    return 0;
}
