#pragma once

#include <filesystem>
#include <functional>

namespace frames {

// Whether files can be made in folder: the folder exists and is writable,
// or the nearest folder above it that exists is, so that it can be made.
bool CanMakeFilesIn(const std::filesystem::path& folder);

using FolderProbe = std::function<bool(const std::filesystem::path& folder)>;

// Whether folder (absolute, symbolic links resolved) is one of the system's
// program folders or inside one: /usr and everything under it, /bin, /sbin,
// and the folder this build installs the program to. An installed program
// writes nothing there, whoever runs it, root included.
bool IsSystemProgramFolder(const std::filesystem::path& folder);

// Where the log folder "enregistrements" goes.
struct LogFolderChoice {
    enum class Place {
        // Beside the program file: a build tree, a portable copy.
        BesideProgram,
        // In the user's application data folder: an installed program, or a
        // program whose folder is unknown.
        ApplicationData,
        // Neither: the program's folder takes no files and the user has no
        // application data folder (no home). Nothing can be logged or
        // recorded, which the program says at start.
        Nowhere,
    };
    Place place = Place::BesideProgram;
    // The folder that holds "enregistrements"; absolute, empty for Nowhere.
    std::filesystem::path parent;
    // False when the program's folder could not be found at all, which the
    // operator is told.
    bool programFolderKnown = true;
};

// The log folder rule: beside the program file when files can be made there
// and it is not a system program folder (IsSystemProgramFolder), otherwise
// under applicationDataFolder (absolute). An empty or relative
// programFolder means that it is unknown: logs never go to a folder relative
// to wherever the program was started. When files can be made in neither
// place the application data folder is chosen all the same, and the frame
// log reports its failures as for any other folder; an empty
// applicationDataFolder (the user has none) then gives Nowhere.
LogFolderChoice ChooseLogFolder(const std::filesystem::path& programFolder,
                                const std::filesystem::path& applicationDataFolder,
                                const FolderProbe& canMakeFilesIn = CanMakeFilesIn);

} // namespace frames
