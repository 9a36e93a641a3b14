#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace station {

// The organisation under which the program keeps its one settings file.
inline constexpr char SettingsOrganisation[] = "QUALVEN";

// The operator set in the window's menu; the command line's --operator
// goes before it.
inline constexpr char OperatorSetting[] = "station/operateur";
// The station profile's file (TOML) when --profil gives none; the built-in
// profile when empty.
inline constexpr char ProfileSetting[] = "station/profil";
// The store of the records: see the start-up's record store choice.
inline constexpr char RecordStoreSetting[] = "records/store";
// Bench mode at start, and its sound.
inline constexpr char BenchModeSetting[] = "banc/actif";
inline constexpr char BenchSoundSetting[] = "banc/son";

// The program's settings: the file given (INI), or the user's settings of
// SettingsOrganisation and the application's name.
std::unique_ptr<QSettings> OpenSettings(const QString& file = {});

// Earlier versions kept the bench's meters and the record store under a
// placeholder organisation. Copies what settings lacks of older once, and
// marks it done in settings so that a later change is never undone; returns
// whether anything was copied.
bool CarryOverOldSettings(QSettings& settings, QSettings& older);

// The user's settings of those earlier versions.
std::unique_ptr<QSettings> OpenOldUserSettings();

} // namespace station
