/*
 * Finds the two candidate folders for the frame logs, the program's own and the user's data
 * folder, and words the result for the operator. ChooseProgramLogFolder hands both to the shared
 * rule, where an empty path stands for a folder that could not be determined. LogFolderReport then
 * turns that choice into text.
 */
#include "program_folder.h"

#include "frames/frame_log.h"
#include "frames/log_folder.h"
#include "frames/path_text.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <string>

#ifdef __linux__
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace app {

std::filesystem::path ProgramFolder() {
#ifdef __linux__
    std::string target(256, '\0');
    while (true) {
        const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0)
            return {};
        // readlink cuts a long path without an error and adds no terminator, so a length that
        // fills the buffer may be a cut path. Only a shorter one is accepted; otherwise the buffer
        // doubles, 256 to 512 and so on.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    const std::filesystem::path file(target);
    // A target that is not an absolute path gives the empty answer too.
    return file.is_absolute() ? file.parent_path() : std::filesystem::path();
#elif defined(_WIN32)
    std::wstring file(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (length == 0)
            return {};
        // On a path too long for the buffer the call returns the buffer's full size, hence the
        // strict comparison before the size is doubled.
        if (length < file.size()) {
            file.resize(length);
            break;
        }
        file.resize(file.size() * 2);
    }
    return std::filesystem::path(file).parent_path();
#else
    return {};
#endif
}

std::filesystem::path ApplicationDataFolder() {
#ifndef _WIN32
    // Without a home, Qt would answer a folder under the root of the file
    // system, which is no user's.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An absolute XDG_DATA_HOME is enough without HOME; a relative one is not, since its
    // replacement below starts from the home folder.
    if (qEnvironmentVariableIsEmpty("HOME") && !QDir::isAbsolutePath(dataHome))
        return {};
#endif
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#ifndef _WIN32
    // A relative XDG_DATA_HOME is invalid and must be ignored: it would put
    // the logs wherever the program happens to be started.
    if (!dataHome.isEmpty() && QDir::isRelativePath(dataHome) && folder.startsWith(dataHome)) {
        // Only the leading part is replaced: with XDG_DATA_HOME set to "data", "data/x" becomes
        // ".local/share/x" under the home folder.
        folder = QDir::homePath() + u"/.local/share"_s + folder.mid(dataHome.size());
    }
#endif
#ifdef _WIN32
    return std::filesystem::path(folder.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
}

frames::LogFolderChoice ChooseProgramLogFolder() {
    return frames::ChooseLogFolder(ProgramFolder(), ApplicationDataFolder());
}

std::string LogFolderReport(const frames::LogFolderChoice& choice) {
    // Returns before choice.parent is read, as there is no folder to name.
    if (choice.place == frames::LogFolderChoice::Place::Nowhere)
        return NoLogFolderText + std::string("\n");
    std::string report;
    if (!choice.programFolderKnown)
        report += "The program's folder could not be found: frame logs go to the user's "
                  "application data folder.\n";
    const std::filesystem::path folder = choice.parent / frames::FrameLog::FolderName;
    report += "Frame logs are written to: ";
#ifdef _WIN32
    report += QString::fromStdWString(folder.native()).toLocal8Bit().toStdString();
#else
    report += frames::PathText(folder);
#endif
    report += '\n';
    return report;
}

} // namespace app
