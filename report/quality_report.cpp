/*
 * Turns a report request into a finished workbook file. MakeQualityReport checks the period, opens
 * the source, reserves a temporary name in the target's folder, has the workbook written there and
 * renames it over the target. The steps that need no file come first, so their failure leaves
 * nothing to clean up. Once the temporary exists, a failed write or rename removes it. Each step
 * returns the operator's text, and an empty text lets the next one run.
 */
#include "quality_report.h"

#include "frames/path_text.h"
#include "records/bench_database.h"
#include "report/bench_report_source.h"
#include "report/day_text.h"
#include "report/quality_workbook.h"
#include "report/server_report_source.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace report {

namespace {

// Takes a saved errno value. Causes without wording of their own fall back to the system's text.
std::string CauseOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission refusée";
    case ENOENT:
        return "dossier introuvable";
    case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
    case EROFS:
        return "système de fichiers en lecture seule";
    case ENOSPC:
        return "disque plein";
    case EDQUOT:
        return "quota disque dépassé";
    case EISDIR:
        return "c'est un dossier";
    default:
        return std::strerror(error);
    }
}

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A name beside file, made here so that a folder that cannot be written is
// found at once, with its cause.
std::string MakeTemporaryBeside(const std::filesystem::path& file,
                                std::filesystem::path& temporary) {
    // The same folder means the same file system, which rename needs to put the file in place in
    // one step. For rapport.xlsx the pattern is .rapport.xlsx.XXXXXX, and mkstemp replaces the six
    // X in the string itself, so pattern then holds the real name.
    std::string pattern =
        (file.parent_path() / ("." + file.filename().native() + ".XXXXXX")).native();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        return CauseOf(errno);
    ::close(descriptor);
    temporary = pattern;
    return {};
}

} // namespace

std::string CheckDay(const std::string& option, const std::string& text) {
    if (DayOf(text))
        return {};
    return "Date invalide pour " + option + " : « " + text +
           " » (attendu AAAA-MM-JJ, par exemple 2026-03-09)";
}

// An empty end leaves the period open on that side and is not checked.
std::string CheckPeriod(const Period& period) {
    if (!period.from.empty()) {
        if (std::string error = CheckDay("--depuis", period.from); !error.empty())
            return error;
    }
    if (!period.to.empty()) {
        if (std::string error = CheckDay("--jusqu-au", period.to); !error.empty())
            return error;
    }
    // Comparing text is enough here: both ends passed CheckDay, so they have the same width with
    // the year first. Equal ends are a period of one day.
    if (!period.from.empty() && !period.to.empty() && period.from > period.to)
        return "Période vide : le premier jour (" + period.from + ") est après le dernier (" +
               period.to + ")";
    return {};
}

// Returns either a source that Open has accepted or a null source with the error. A source that
// fails to open is destroyed here.
OpenedSource OpenReportSource(const std::string& location, const std::filesystem::path& logFolder) {
    if (location.empty()) {
        auto source = std::make_unique<BenchReportSource>(logFolder / records::DatabaseFileName);
        if (std::string error = source->Open(); !error.empty())
            return {nullptr, std::move(error)};
        return {std::move(source), {}};
    }
    auto source = std::make_unique<ServerReportSource>(location);
    if (std::string error = source->Open(); !error.empty())
        return {nullptr, std::move(error)};
    return {std::move(source), {}};
}

std::string MakeQualityReport(const ReportRequest& request) {
    if (std::string error = CheckPeriod(request.period); !error.empty())
        return error;
    std::error_code ignored;
    // The full path makes the messages clear whatever the current folder. If it cannot be worked
    // out the result is empty, and the file name test below refuses it, as it does a path ending
    // in a slash.
    const std::filesystem::path file = std::filesystem::absolute(request.file, ignored);
    const std::string notWritten = "Rapport non écrit dans " + frames::PathText(file) + " : ";
    if (file.filename().empty())
        return notWritten + "aucun nom de fichier";
    OpenedSource opened = OpenReportSource(request.storeLocation, request.logFolder);
    if (!opened.source)
        return "Rapport non écrit : " + opened.error;

    std::filesystem::path temporary;
    // Done before the queries, so an unwritable folder is reported without waiting for them.
    if (std::string cause = MakeTemporaryBeside(file, temporary); !cause.empty())
        return notWritten + cause;
    const WorkbookHeading heading{request.period,
                                  request.madeAt.empty() ? LocalTimeNow() : request.madeAt};
    std::string error = WriteQualityWorkbook(*opened.source, heading, temporary);
    if (!error.empty()) {
        std::filesystem::remove(temporary, ignored);
        return notWritten + error;
    }
    // The temporary file was made private; the workbook is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    // rename replaces an existing report in one step, so until this point the previous one is
    // still whole under its name.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        // Saved at once, because remove may change errno.
        const int cause = errno;
        std::filesystem::remove(temporary, ignored);
        return notWritten + CauseOf(cause);
    }
    return {};
}

} // namespace report
