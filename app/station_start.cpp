/*
 * Builds the station for a run: the profile is settled first, then the record store is opened,
 * then both go into a StationSetup that is moved into the Station. ProfileReport goes through the
 * same LoadChosenProfile, so the help text names the profile a start would take. Settings carried
 * over count only for calls that read the settings afterwards.
 */
#include "station_start.h"

#include "app/record_store_choice.h"
#include "frames/path_text.h"
#include "station/station_settings.h"

using namespace Qt::StringLiterals;

namespace app {

station::ProfileLoad LoadChosenProfile(const CommandLine& commandLine, QSettings& settings) {
    // A file named on the command line is final: if it fails to load, neither the setting nor the
    // built-in profile is tried.
    if (!commandLine.profileFile.isEmpty())
        return station::LoadProfileFile(commandLine.profileFile);
    const QString setting = QString::fromLatin1(station::ProfileSetting);
    const QString file = settings.value(setting).toString();
    if (file.isEmpty())
        return {station::BuiltInProfile(), {}};
    station::ProfileLoad load = station::LoadProfileFile(file);
    // Names the setting, so the operator can tell this refusal from one of a file given on the
    // command line.
    if (!load.loaded)
        load.error = u"réglage %1, "_s.arg(setting) + load.error;
    return load;
}

StartedStation StartStation(const CommandLine& commandLine, adapter::FtDriver& driver,
                            const std::filesystem::path& logFolderParent) {
    StartedStation started;
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    station::ProfileLoad profile = LoadChosenProfile(commandLine, *settings);
    if (!profile.loaded) {
        started.profileError = u"Profil de station refusé : "_s + profile.error;
        return started;
    }
    started.store = OpenChosenRecordStore(commandLine, *settings, logFolderParent);
    station::StationSetup setup;
    setup.driver = &driver;
    setup.programFolder = logFolderParent;
    // The station gets a plain pointer while started keeps ownership. StartedStation declares
    // store before station, so the station is destroyed first.
    setup.records = started.store.store.get();
    setup.operatorName = commandLine.operatorName;
    // Assigns the whole options object, so the command line's values must come after it. Meters
    // and mode are always replaced, but frames only when given: a profile asking for 5 frames
    // keeps 5 when --frames is absent.
    setup.checkOptions = station::ProfileCheckOptions(profile.loaded->profile);
    setup.checkOptions.meters = commandLine.checkOptions.meters;
    setup.checkOptions.mode = commandLine.checkOptions.mode;
    if (commandLine.framesGiven)
        setup.checkOptions.frames = commandLine.checkOptions.frames;
    // Moved only now, because the check options above are still read from this profile.
    setup.profile = std::move(*profile.loaded);
    setup.version = ProgramVersion();
    started.station = std::make_unique<station::Station>(std::move(setup));
    return started;
}

std::string ProfileReport(const CommandLine& commandLine, QSettings& settings) {
    const station::ProfileLoad load = LoadChosenProfile(commandLine, settings);
    if (!load.loaded)
        return "Station profile refused: " + load.error.toStdString() + '\n';
    const station::LoadedProfile& profile = *load.loaded;
    // An empty file name marks the built-in profile, which is then shown by its own name.
    const std::string named = profile.file.isEmpty()
                                  ? profile.name.toStdString() + " (built in)"
                                  : frames::EscapeForTerminal(profile.file.toStdString());
    return "Station profile: " + named + ", SHA-256 " + profile.sha256.toStdString() + '\n';
}

void CarryOverOldUserSettings() {
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    const std::unique_ptr<QSettings> older = station::OpenOldUserSettings();
    station::CarryOverOldSettings(*settings, *older);
}

} // namespace app
