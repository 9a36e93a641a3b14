#include "station_start.h"

#include "app/record_store_choice.h"
#include "station/station_settings.h"

namespace app {

StartedStation StartStation(const CommandLine& commandLine, adapter::FtDriver& driver,
                            const std::filesystem::path& logFolderParent) {
    StartedStation started;
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    started.store = OpenChosenRecordStore(commandLine, *settings, logFolderParent);
    station::StationSetup setup;
    setup.driver = &driver;
    setup.programFolder = logFolderParent;
    setup.records = started.store.store.get();
    setup.operatorName = commandLine.operatorName;
    setup.checkOptions = commandLine.checkOptions;
    setup.version = ProgramVersion();
    started.station = std::make_unique<station::Station>(std::move(setup));
    return started;
}

void CarryOverOldUserSettings() {
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    const std::unique_ptr<QSettings> older = station::OpenOldUserSettings();
    station::CarryOverOldSettings(*settings, *older);
}

} // namespace app
