#include "frame_log.h"

#include <system_error>
#include <utility>

namespace reading {

namespace {

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string FrameLogFileName(MeterChoice meter, ModeChoice mode) {
    std::string name = "TIC";
    switch (meter) {
    case MeterChoice::Meter1:
        name += '1';
        break;
    case MeterChoice::Meter2:
        name += '2';
        break;
    case MeterChoice::None:
        break;
    }
    switch (mode) {
    case ModeChoice::Historique:
        name += "HISTO";
        break;
    case ModeChoice::Standard:
        name += "STAND";
        break;
    case ModeChoice::None:
        break;
    }
    return name + ".txt";
}

FrameLog::FrameLog(std::filesystem::path programFolder, FailureReporter reporter)
    : programFolder_(std::move(programFolder))
    , reporter_(std::move(reporter)) {
    detail::PrepareFileWrites();
}

std::filesystem::path FrameLog::Folder() const {
    return programFolder_ / FolderName;
}

bool FrameLog::Append(std::string_view frame, MeterChoice meter, ModeChoice mode) {
    const std::filesystem::path folder = Folder();
    const std::filesystem::path file = folder / FrameLogFileName(meter, mode);

    if (!file_.IsOpenAt(file)) {
        // The folder may have been removed while reading: made again before
        // the file is opened.
        file_.Close();
        std::error_code error;
        std::filesystem::create_directory(folder, error);
        if (error) {
            Report(file, "impossible de créer le dossier " + Utf8(folder) + ": " + error.message());
            return false;
        }
        if (const detail::FileAppendResult opened = file_.Open(file); !opened.saved) {
            Report(file, opened.reason);
            return false;
        }
    }
    if (const detail::FileAppendResult result = file_.Append(frame); !result.saved) {
        Report(file, result.reason);
        return false;
    }
    failing_ = false;
    return true;
}

void FrameLog::Report(const std::filesystem::path& file, const std::string& reason) {
    if (failing_) {
        return;
    }
    failing_ = true;
    if (reporter_) {
        reporter_("Trame non enregistrée dans " + Utf8(file) + ": " + reason);
    }
}

} // namespace reading
