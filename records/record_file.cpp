/*
 * Appends records and measurements to CSV files and reads a record file back whole. Both kinds of
 * append build all their lines first, then go through AppendLines, which looks at the file's start
 * to decide whether to continue it, begin it with a header or move it aside first. Failures come
 * back as text, exceptions included, and an empty text means success. The functions ending in
 * Cause give the bare reason, which AppendRecords turns into a full message.
 */
#include "record_file.h"

#include "frames/frame_log_file.h"
#include "frames/path_text.h"

#include <array>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace records {

namespace {

// The bytes of a name, to make a sibling's name from; messages use PathText.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string NotWritten(const std::filesystem::path& file, const std::string& reason) {
    return "Bilan non enregistré dans " + frames::PathText(file) + " : " + reason;
}

// Fifteen characters, year first and seconds last, so names made from it sort by time.
std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    // The Windows function takes its arguments in the opposite order to localtime_r.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::array<char, 32> stamp{};
    const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
    return std::string(stamp.data(), length);
}

// A line torn by a program that ended in the middle of its write is closed
// before the next one, so that it costs that line only.
bool EndsOpen(const std::filesystem::path& file) {
    // Opened at its end, so that tellg gives the size: an empty file, or one that cannot be
    // opened, has no line to close.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0)
        return false;
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    return in && last != '\n';
}

// What AppendLines finds at the start of a file: Empty gets a header, Header is continued, Other
// is moved aside and begun anew, Unreadable stops the append.
enum class FileStart { Empty, Header, Other, Unreadable };

FileStart ReadStart(const std::filesystem::path& file, const std::string& header) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return FileStart::Unreadable;
    // Room for the mark and the header together; a file without the mark fills the rest with its
    // first record, which starts_with ignores.
    std::string start(ByteOrderMark.size() + header.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    if (start.empty())
        return FileStart::Empty;
    std::string_view view = start;
    if (view.starts_with(ByteOrderMark))
        view.remove_prefix(ByteOrderMark.size());
    // The whole header line must match, its CR LF included. A file with fewer columns, or with a
    // header torn halfway, is therefore Other, and new lines never land under columns that do not
    // fit them.
    return view.starts_with(header) ? FileStart::Header : FileStart::Other;
}

// Appends lines to a CSV file of the given header: see AppendRecords.
AppendFailure AppendLines(const std::filesystem::path& file, const std::string& header,
                          const std::string& lines) try {
    std::error_code error;
    // A bare file name has no parent and needs no folder. Otherwise one level is created at most,
    // so the folder above must exist; a folder already there is no error.
    if (!file.parent_path().empty()) {
        std::filesystem::create_directory(file.parent_path(), error);
        if (error)
            return {"impossible de créer le dossier " + frames::PathText(file.parent_path()) +
                        " : " + error.message(),
                    true};
    }

    // Stays true for a file that is missing, empty or just moved aside: in these cases the mark
    // and the header are written first.
    bool isNew = true;
    bool endsOpen = false;
    // Only a regular file is looked into: anything else (a FIFO would make
    // the read wait) is refused by the append itself.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::is_regular_file(status)) {
        switch (ReadStart(file, header)) {
        case FileStart::Empty:
            break;
        case FileStart::Header:
            isNew = false;
            endsOpen = EndsOpen(file);
            break;
        case FileStart::Other:
            if (std::string moved = MoveAside(file, {}); !moved.empty())
                return {moved};
            break;
        case FileStart::Unreadable:
            return {"le fichier ne peut pas être lu"};
        }
    } else if (std::filesystem::exists(status)) {
        // Keeps the header out of something that is not a regular file, and with no lines to add
        // the call ends before the append.
        isNew = false;
    }
    // Nothing to add to a file that has its header already: left untouched.
    if (!isNew && lines.empty())
        return {};

    // A new file gets its mark and header even when there are no lines, so an empty list of
    // records still creates it.
    std::string bytes;
    if (isNew)
        bytes = std::string(ByteOrderMark) + header;
    else if (endsOpen)
        bytes = "\r\n";
    bytes += lines;
    const frames::detail::FileAppendResult result = frames::detail::AppendToFile(file, bytes);
    if (!result.saved)
        return {result.reason};
    return {};
} catch (const std::exception& failure) {
    // Out of memory or a path that cannot be converted: still the operator's text.
    return {failure.what()};
}

} // namespace

// The new name keeps the folder and the extension: bilan.csv with the label x becomes bilan-x-,
// the local time, then .csv, and the second try adds -2 before the extension. Returns an empty
// text once renamed, otherwise the operator's text, whose wording depends on whether there is a
// label.
std::string MoveAside(const std::filesystem::path& file, const std::string& label) {
    const std::string base =
        Utf8(file.stem()) + "-" + (label.empty() ? std::string() : label + "-") + LocalStamp();
    const std::string extension = Utf8(file.extension());
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = base;
        if (attempt > 1)
            name.append(1, '-').append(std::to_string(attempt));
        name += extension;
        // Built from char8_t so that the bytes are read as UTF-8; from plain char, Windows would
        // use its code page and spoil accents.
        const std::filesystem::path aside =
            file.parent_path() / std::filesystem::path(std::u8string(name.begin(), name.end()));
        std::error_code error;
        // A name that cannot be checked is passed over like one in use, since rename could replace
        // an existing file.
        if (std::filesystem::exists(aside, error) || error)
            continue;
        std::filesystem::rename(file, aside, error);
        if (error)
            return (label.empty() ? "le fichier d'un autre format n'a pas pu être renommé en "
                                  : "le fichier n'a pas pu être renommé en ") +
                   frames::PathText(aside) + " : " + error.message();
        return {};
    }
    return label.empty() ? "aucun nom libre pour mettre de côté le fichier d'un autre format"
                         : "aucun nom libre pour mettre le fichier de côté";
}

std::string AppendRecord(const std::filesystem::path& file, const CheckRecord& record) {
    return AppendRecords(file, {record});
}

std::string AppendRecords(const std::filesystem::path& file,
                          const std::vector<CheckRecord>& records) {
    const AppendFailure failure = AppendRecordsCause(file, records);
    if (failure.cause.empty())
        return {};
    // The cause already names the folder, so the file's path is left out of the message.
    if (failure.folder)
        return "Bilan non enregistré : " + failure.cause;
    return NotWritten(file, failure.cause);
}

AppendFailure AppendRecordsCause(const std::filesystem::path& file,
                                 const std::vector<CheckRecord>& records) try {
    std::string lines;
    for (const CheckRecord& record : records)
        lines += CsvLine(record);
    return AppendLines(file, CsvHeader(), lines);
} catch (const std::exception& failure) {
    return {failure.what()};
}

// A record without measurements adds no line, but the file is still created with its header if it
// was missing.
AppendFailure AppendMeasurementsCause(const std::filesystem::path& file,
                                      const std::vector<CheckRecord>& records) try {
    std::string lines;
    for (const CheckRecord& record : records)
        lines += MeasurementCsvLines(record);
    return AppendLines(file, MeasurementCsvHeader(), lines);
} catch (const std::exception& failure) {
    return {failure.what()};
}

RecordFileContents ReadRecordFile(const std::filesystem::path& file) try {
    RecordFileContents contents;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    // Tested before error, which status may set for a missing file as well: no file yet means no
    // records, not a failure.
    if (status.type() == std::filesystem::file_type::not_found)
        return contents;
    if (error) {
        contents.error = "Bilan illisible : " + frames::PathText(file) + " : " + error.message();
        return contents;
    }
    // Opening a FIFO would wait for a writer, so this comes before the open.
    if (!std::filesystem::is_regular_file(status)) {
        contents.error =
            "Bilan illisible : " + frames::PathText(file) + " n'est pas un fichier ordinaire";
        return contents;
    }
    // Binary, so that ParseRecords gets the bytes as they are on disk, CR LF included.
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        contents.error = "Bilan illisible : " + frames::PathText(file) + " ne peut pas être ouvert";
        return contents;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        contents.error = "Bilan illisible : " + frames::PathText(file) + " : erreur de lecture";
        return contents;
    }
    contents.parsed = ParseRecords(text);
    return contents;
} catch (const std::exception& failure) {
    RecordFileContents contents;
    contents.error = "Bilan illisible : " + frames::PathText(file) + " : " + failure.what();
    return contents;
}

} // namespace records
