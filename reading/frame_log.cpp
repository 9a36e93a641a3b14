/*
 * Moves the folder and the reporter into the log without touching any file.
 */
#include "frame_log.h"

namespace reading {

FrameLog::FrameLog(std::filesystem::path programFolder, FailureReporter reporter)
    : programFolder_(std::move(programFolder))
    , reporter_(std::move(reporter)) {}

} // namespace reading
