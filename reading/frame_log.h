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
// "enregistrements" under the folder that ChooseLogFolder picked. Each frame is written whole
// and the file closed before Append returns. A failure is reported once per
// episode through the reporter; the next success ends the episode.
class FrameLog {
public:
    // Receives the operator's text (UTF-8) of a failure. It is called from
    // inside a delivery of received bytes, so it must neither throw nor run a
    // modal loop there (post the box instead).
    using FailureReporter = std::function<void(const std::string& text)>;

    static constexpr char FolderName[] = "enregistrements";

    FrameLog(std::filesystem::path programFolder, FailureReporter reporter);

    // Creates the folder when missing, then appends the frame to the file of
    // the meter and mode. Returns false when the frame could not be saved.
    // Never throws.
    bool Append(std::string_view frame, MeterChoice meter, ModeChoice mode);

    std::filesystem::path Folder() const;

private:
    void Report(const std::filesystem::path& file, const std::string& reason);

    std::filesystem::path programFolder_;
    FailureReporter reporter_;
    bool failing_ = false;
};

} // namespace reading
