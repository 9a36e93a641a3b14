/*
 * Settles where check records go, from the command line and the settings, then either opens that
 * store or describes it for the help text. Opening and report both start from RecordStoreLocation,
 * so they follow the same choice, and an empty location stands for the bench's own store. A
 * refused location makes the opening fall back to that own store, while the report only runs
 * CheckPostgresUri and opens nothing.
 */
#include "record_store_choice.h"

#include "frames/frame_log.h"
#include "frames/path_text.h"
#include "records/bench_database.h"
#include "records/postgres_record_store.h"
#include "records/record_file.h"
#include "station/station_settings.h"

using namespace Qt::StringLiterals;

namespace app {

QString RecordStoreLocation(const CommandLine& commandLine, QSettings& settings) {
    // recordsGiven decides, not whether the text is empty: --records with an empty value still
    // overrides a URI kept in the setting.
    QString location =
        commandLine.recordsGiven
            ? commandLine.records
            : settings.value(QString::fromLatin1(station::RecordStoreSetting)).toString();
    // Applies to both sources, so "csv" in the setting also ends as the empty location.
    if (location == QString::fromLatin1(RecordFileChoice))
        location.clear();
    return location;
}

records::OpenedStore OpenChosenRecordStore(const CommandLine& commandLine, QSettings& settings,
                                           const std::filesystem::path& logFolderParent) {
    const std::filesystem::path folder = logFolderParent / frames::FrameLog::FolderName;
    records::OpenedStore opened =
        records::OpenRecordStore(RecordStoreLocation(commandLine, settings).toStdString(), folder);
    if (opened.store)
        return opened;
    // Only the setting can get here: --records was checked with the rest of
    // the command line.
    records::OpenedStore fallback = records::OpenRecordStore({}, folder);
    // Here a non-empty error comes together with an open store, so error alone does not mean that
    // records have nowhere to go.
    fallback.error = "Réglage " + std::string(station::RecordStoreSetting) + " refusé, " +
                     opened.error + " ; les bilans vont dans " + fallback.store->Description();
    return fallback;
}

std::string RecordStoreReport(const CommandLine& commandLine, QSettings& settings,
                              const std::filesystem::path& logFolderParent) {
    const std::string location = RecordStoreLocation(commandLine, settings).toStdString();
    const std::filesystem::path folder = logFolderParent / frames::FrameLog::FolderName;
    const std::string database = frames::PathText(folder / records::DatabaseFileName);
    if (location.empty()) {
        return "Check records are kept in the bench's database: " + database +
               "\n  with a copy for spreadsheets: " +
               frames::PathText(folder / records::RecordFileName) + '\n';
    }
    // The same test decides the wording only; user-supplied text is escaped before it reaches the
    // terminal.
    if (const std::string error = records::CheckPostgresUri(location); !error.empty())
        return "Check records: the setting " + std::string(station::RecordStoreSetting) +
               " cannot be used (" + frames::EscapeForTerminal(error) +
               "); records go to the bench's own database\n";
    return "Check records are sent to the PostgreSQL server " +
           frames::EscapeForTerminal(location) + "\n  (they wait in " + database +
           " while it is unreachable)\n";
}

} // namespace app
