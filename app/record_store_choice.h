#pragma once

#include "app/command_line.h"
#include "records/open_record_store.h"

#include <QSettings>
#include <QString>
#include <filesystem>
#include <string>

namespace app {

// What --records takes besides a URI: the bench's own file, whatever the
// setting says.
inline constexpr char RecordFileChoice[] = "csv";

// The store's location in use: --records when given, otherwise the setting
// (station::RecordStoreSetting: a PostgreSQL connection URI without a
// password); empty for the bench's own file, enregistrements/bilan.csv.
QString RecordStoreLocation(const CommandLine& commandLine, QSettings& settings);

// Opens the store in use; records go under logFolderParent's
// "enregistrements". A setting that cannot be used is said in error and the
// bench's own file is used, so no record is lost.
records::OpenedStore OpenChosenRecordStore(const CommandLine& commandLine, QSettings& settings,
                                           const std::filesystem::path& logFolderParent);

// The help text's line naming the store in use.
std::string RecordStoreReport(const CommandLine& commandLine, QSettings& settings,
                              const std::filesystem::path& logFolderParent);

} // namespace app
