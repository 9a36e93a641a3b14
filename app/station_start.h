#pragma once

#include "adapter/ft_driver.h"
#include "app/command_line.h"
#include "records/open_record_store.h"
#include "station/profile_file.h"
#include "station/station.h"

#include <QSettings>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>

namespace app {

// The station as the command line and the settings make it, with the record
// store it writes to.
struct StartedStation {
    // Owns the store; null when the station uses the bench's own file.
    records::OpenedStore store;
    // Null when the profile was refused.
    std::unique_ptr<station::Station> station;
    // Why the station profile was refused, for the operator; empty when the
    // station is made.
    QString profileError;
};

// The station profile in use: --profil's file, else the setting's
// (station::ProfileSetting), else the built-in one. A file that does not
// check gives the error only, with where it was named.
station::ProfileLoad LoadChosenProfile(const CommandLine& commandLine, QSettings& settings);

// Makes the one station of this run on driver, which must outlive it: the
// profile chosen, refused whole (profileError, no station, no store opened)
// when its file does not check; the store chosen (--records or the setting;
// a setting that cannot be used is said in store.error and the bench's own
// file takes the records), the operator, the check options (the profile's
// frames and limits, the command line's meters, mode and --frames over
// them), the learned meters of the user's settings.
StartedStation StartStation(const CommandLine& commandLine, adapter::FtDriver& driver,
                            const std::filesystem::path& logFolderParent);

// The help text's line naming the station profile in use and its hash, or
// why it is refused.
std::string ProfileReport(const CommandLine& commandLine, QSettings& settings);

// Takes into the program's settings, once, what earlier versions kept
// elsewhere.
void CarryOverOldUserSettings();

} // namespace app
