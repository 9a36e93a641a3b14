#pragma once

#include "boxcheck/check_report.h"
#include "station/station_profile.h"

#include <QString>
#include <optional>

namespace station {

// The name of the built-in profile, in the records and the help (UTF-8).
inline constexpr char BuiltInProfileName[] = "défaut";

// A profile with what traces it: the station gives both to the records.
struct LoadedProfile {
    StationProfile profile = DefaultStationProfile();
    // The file's name without its folder, or BuiltInProfileName.
    QString name;
    // SHA-256 of the file's bytes, or of the built-in profile's example text,
    // in lower-case hexadecimal.
    QString sha256;
    // The file as given; empty for the built-in profile.
    QString file;
};

// The built-in profile, with the hash of ExampleProfileText(): a file that
// holds exactly that text carries the same hash under its own name.
LoadedProfile BuiltInProfile();

struct ProfileLoad {
    // Set only when the whole file is valid.
    std::optional<LoadedProfile> loaded;
    // "FILE, ligne N, clé KEY : MESSAGE", or why the file cannot be read.
    QString error;
};

// Reads and checks the profile of a file.
ProfileLoad LoadProfileFile(const QString& file);

// The check's options as the profile gives them: its frames and the time
// limits, the rest as CheckOptions has it.
boxcheck::CheckOptions ProfileCheckOptions(const StationProfile& profile);

} // namespace station
