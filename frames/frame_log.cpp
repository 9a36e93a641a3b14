/*
 * Appends frames to a text file chosen by meter and mode, in a folder under the program's own. The
 * file stays open between calls and is opened again when file_ is not open at the wanted path. A
 * failed Append returns false each time, but is reported once per run of failures.
 */
#include "frame_log.h"

#include "path_text.h"

#include <system_error>
#include <utility>

namespace frames {

std::string FrameLogFileName(tic::Meter meter, tic::Mode mode) {
    // Meter1 with Historique gives TIC1HISTO.txt; None adds nothing, so None for both gives
    // TIC.txt.
    std::string name = "TIC";
    switch (meter) {
    case tic::Meter::Meter1:
        name += '1';
        break;
    case tic::Meter::Meter2:
        name += '2';
        break;
    case tic::Meter::None:
        break;
    }
    switch (mode) {
    case tic::Mode::Historique:
        name += "HISTO";
        break;
    case tic::Mode::Standard:
        name += "STAND";
        break;
    case tic::Mode::None:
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

bool FrameLog::Append(std::string_view frame, tic::Meter meter, tic::Mode mode) {
    const std::filesystem::path folder = Folder();
    const std::filesystem::path file = folder / FrameLogFileName(meter, mode);

    if (!file_.IsOpenAt(file)) {
        // The folder may have been removed while reading: made again before
        // the file is opened.
        file_.Close();
        std::error_code error;
        // A folder that exists already is no error. Only the last level is made, so the program's
        // folder itself must exist.
        std::filesystem::create_directory(folder, error);
        if (error) {
            Report(file, "impossible de créer le dossier " + PathText(folder) + ": " + error.message());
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
    // A frame got through, so the next failure is news again and will be reported.
    failing_ = false;
    return true;
}

void FrameLog::Report(const std::filesystem::path& file, const std::string& reason) {
    if (failing_) {
        return;
    }
    failing_ = true;
    // The reporter may be empty; the caller then learns of the failure from the false result
    // alone.
    if (reporter_) {
        reporter_("Trame non enregistrée dans " + PathText(file) + ": " + reason);
    }
}

} // namespace frames
