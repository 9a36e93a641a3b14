/*
 * Decides which folder will hold the frame log, without creating anything. ChooseLogFolder tries
 * the program's own folder first, ruling out system folders by name and then asking the probe, and
 * falls back to the application data folder, which it does not probe.
 */
#include "log_folder.h"

#include "frame_log.h"

#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace frames {

namespace {

bool IsWritableFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
    constexpr int WriteAccess = 2;
    return _waccess(folder.c_str(), WriteAccess) == 0;
#else
    return access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Whether folder is base or lies inside it, by whole names.
bool IsWithin(const std::filesystem::path& folder, const std::filesystem::path& base) {
    // Comparing name by name puts "/usr/bin" inside "/usr" but not "/usrlocal".
    auto part = folder.begin();
    for (const std::filesystem::path& name : base) {
        if (part == folder.end() || *part != name)
            return false;
        ++part;
    }
    return true;
}

} // namespace

bool IsSystemProgramFolder(const std::filesystem::path& folder) {
    // Without this, "/usr/../opt" would count as inside /usr.
    const std::filesystem::path normal = folder.lexically_normal();
#ifdef _WIN32
    (void)normal;
    return false;
#else
    if (IsWithin(normal, "/usr") || normal == "/bin" || normal == "/sbin")
        return true;
#ifdef QUALVEN_INSTALL_BINDIR
    return normal == std::filesystem::path(QUALVEN_INSTALL_BINDIR).lexically_normal();
#else
    return false;
#endif
#endif
}

bool CanMakeFilesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path existing = folder;
    while (!std::filesystem::exists(existing, error)) {
        // The climb ends at the root, whose parent is itself, or at the empty path that a relative
        // folder leads to.
        if (error || !existing.has_relative_path())
            return false;
        existing = existing.parent_path();
    }
    // The nearest existing name may be a plain file, under which no folder can be made.
    return std::filesystem::is_directory(existing, error) && IsWritableFolder(existing);
}

LogFolderChoice ChooseLogFolder(const std::filesystem::path& programFolder,
                                const std::filesystem::path& applicationDataFolder,
                                const FolderProbe& canMakeFilesIn) {
    LogFolderChoice choice;
    choice.programFolderKnown = programFolder.is_absolute();
    // The probe gets the log folder itself, so one that already exists is judged by its own
    // access, not by that of the program's folder.
    if (choice.programFolderKnown && !IsSystemProgramFolder(programFolder) &&
        canMakeFilesIn(programFolder / FrameLog::FolderName)) {
        choice.place = LogFolderChoice::Place::BesideProgram;
        choice.parent = programFolder;
        return choice;
    }
    if (applicationDataFolder.empty()) {
        choice.place = LogFolderChoice::Place::Nowhere;
        return choice;
    }
    choice.place = LogFolderChoice::Place::ApplicationData;
    choice.parent = applicationDataFolder;
    return choice;
}

} // namespace frames
