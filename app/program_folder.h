#pragma once

#include <filesystem>
#include <string>

namespace frames {
struct LogFolderChoice;
}

namespace app {

// The folder that holds the running program's file, from the executable's
// real path as the system gives it (bytes on Linux, so that a folder name
// that is not valid UTF-8 survives); empty when it cannot be known.
std::filesystem::path ProgramFolder();

// The user's application data folder (QStandardPaths::AppDataLocation), in
// the file system's own encoding; a relative XDG_DATA_HOME is ignored, as
// the XDG rules say, so that the folder is always absolute.
std::filesystem::path ApplicationDataFolder();

// Said, and the program ends, when the log folder rule finds no place.
inline constexpr char NoLogFolderText[] =
    "No folder for the frame logs and the check records: the program's folder takes no "
    "files and the user has no home folder (HOME is not set). Set HOME, or run the program "
    "from a folder where it may write.";

// The log folder rule applied to this program on this machine.
frames::LogFolderChoice ChooseProgramLogFolder();

// The lines that tell the operator where the frame logs go: the folder, as
// UTF-8 with any other byte of its name escaped, and a warning when the
// program's folder could not be found.
std::string LogFolderReport(const frames::LogFolderChoice& choice);

} // namespace app
