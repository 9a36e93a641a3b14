/*
 * Makes the quality report and prints its error or the path written.
 */
#include "report_command.h"

#include "frames/path_text.h"

#include <QString>
#include <filesystem>

namespace commands {

int RunReportCommand(const report::ReportRequest& request, QTextStream& out, QTextStream& err) {
    if (const std::string error = report::MakeQualityReport(request); !error.empty()) {
        err << QString::fromStdString(error) << Qt::endl;
        return 2;
    }
    // The absolute path serves the message only, so failing to resolve it does not change the
    // status.
    std::error_code ignored;
    const std::filesystem::path written = std::filesystem::absolute(request.file, ignored);
    out << QStringLiteral("Rapport écrit dans ")
        << QString::fromStdString(frames::PathText(written)) << Qt::endl;
    return 0;
}

} // namespace commands
