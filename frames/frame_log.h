#pragma once

#include "frame_log_file.h"
#include "tic/tic.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace frames {

// Name of the log file for a meter and mode, e.g. "TIC2STAND.txt".
std::string FrameLogFileName(tic::Meter meter, tic::Mode mode);

// Appends frames to one file per meter and mode in the folder
// "enregistrements" under the folder that ChooseLogFolder picked. Each frame
// is written whole before Append returns, or not at all. The file stays open
// between frames only while its name still leads to it: a file or folder
// moved or deleted while reading is made again at the next frame.
// A failure is reported once per episode through the reporter; the next
// success, or the next session, ends the episode.
class FrameLog {
public:
    // Receives the operator's text (UTF-8) of a failure. It is called from
    // inside a delivery of received bytes, so it must neither throw nor run a
    // modal loop there (post the box instead).
    using FailureReporter = std::function<void(const std::string& text)>;

    static constexpr char FolderName[] = "enregistrements";

    // Also makes the process fail a write past a file-size limit with an
    // error instead of ending it (on POSIX, SIGXFSZ is ignored from here on).
    FrameLog(std::filesystem::path programFolder, FailureReporter reporter);

    // Reading starts: a failure from now on is reported even when the last
    // session ended while the log was failing.
    void BeginSession() {
        failing_ = false;
        file_.Close();
    }

    // Creates the folder when missing, then appends the frame to the file of
    // the meter and mode. Returns false when the frame could not be saved.
    // Never throws.
    bool Append(std::string_view frame, tic::Meter meter, tic::Mode mode);

    std::filesystem::path Folder() const;

private:
    void Report(const std::filesystem::path& file, const std::string& reason);

    std::filesystem::path programFolder_;
    FailureReporter reporter_;
    bool failing_ = false;
    detail::AppendingFile file_;
};

} // namespace frames
