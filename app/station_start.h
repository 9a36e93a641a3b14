#pragma once

#include "adapter/ft_driver.h"
#include "app/command_line.h"
#include "records/open_record_store.h"
#include "station/station.h"

#include <filesystem>
#include <memory>
#include <string>

namespace app {

// The station as the command line and the settings make it, with the record
// store it writes to.
struct StartedStation {
    // Owns the store; null when the station uses the bench's own file.
    records::OpenedStore store;
    std::unique_ptr<station::Station> station;
};

// Makes the one station of this run on driver, which must outlive it: the
// store chosen (--records or the setting; a setting that cannot be used is
// said in store.error and the bench's own file takes the records), the
// operator, the check options, the learned meters of the user's settings.
StartedStation StartStation(const CommandLine& commandLine, adapter::FtDriver& driver,
                            const std::filesystem::path& logFolderParent);

// Takes into the program's settings, once, what earlier versions kept
// elsewhere.
void CarryOverOldUserSettings();

} // namespace app
