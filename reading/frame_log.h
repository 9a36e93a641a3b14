#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace reading {

enum class MeterChoice { None, Meter1, Meter2 };
enum class ModeChoice { None, Historique, Standard };

// Name of the log file for a meter and mode, e.g. "TIC2STAND.txt".
std::string FrameLogFileName(MeterChoice meter, ModeChoice mode);

// Appends frames to one file per meter and mode in the folder
// "enregistrements" under the program's folder. Each frame is written whole
// and the file closed before Append returns. A failure is reported once per
// episode through the reporter; the next success ends the episode.
class FrameLog {
public:
    using FailureReporter = std::function<void(const std::string& text)>;

    FrameLog(std::filesystem::path programFolder, FailureReporter reporter);

    // Returns false when the frame could not be saved.
    bool Append(std::string_view frame, MeterChoice meter, ModeChoice mode);

    std::filesystem::path Folder() const;

private:
    std::filesystem::path programFolder_;
    FailureReporter reporter_;
    bool failing_ = false;
};

} // namespace reading
