/*
 * A check report becomes one line of a semicolon-separated file, appended after those already
 * there. The header and the line are built by two separate functions that share only the quoting
 * and joining, so their columns must be kept in the same number and order by hand: 5 for the
 * check, 5 for each of two meters, 2 for the verdict, 17 in all. Failures come back as text, not
 * as exceptions from the file system queries.
 */
#include "check_record.h"

#include "frames/frame_log_file.h"
#include "frames/path_text.h"

#include <QStringList>
#include <system_error>

using namespace Qt::StringLiterals;

namespace boxcheck {

namespace {

constexpr char Separator = ';';
constexpr char LineEnd[] = "\r\n";

std::string Field(const QString& text) {
    std::string field = text.toStdString();
    if (field.find_first_of(";\"\r\n") == std::string::npos)
        return field;
    // A quote inside the field is doubled, so that a reader can tell it from the closing one:
    // a;"b" is written as "a;""b""".
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Join(const QStringList& fields) {
    std::string line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += Separator;
        line += Field(fields[i]);
    }
    return line + LineEnd;
}

} // namespace

std::string CheckRecordHeader() {
    QStringList fields = {u"date"_s, u"heure"_s, u"interface"_s, u"numero_serie"_s, u"port"_s};
    // The first arg fills %1 with the meter and the second fills %2 with the name, giving
    // compteur1_mode to compteur2_resultat.
    for (const int meter : {1, 2}) {
        for (const QString& name :
             {u"mode"_s, u"adresse"_s, u"trames"_s, u"invalides"_s, u"resultat"_s})
            fields.append(u"compteur%1_%2"_s.arg(meter).arg(name));
    }
    fields << u"verdict"_s << u"raison"_s;
    return Join(fields);
}

std::string CheckRecordLine(const CheckReport& report) {
    QStringList fields = {report.started.toString(u"yyyy-MM-dd"_s),
                          report.started.toString(u"HH:mm:ss"_s), report.boxDescription,
                          report.serialNumber, report.port};
    // Meters are looked up by number, not by position, so a check that read meter 2 first still
    // fills the right columns.
    for (const int number : {1, 2}) {
        const MeterReport* found = nullptr;
        for (const MeterReport& meter : report.meters) {
            if (meter.meter == number)
                found = &meter;
        }
        if (found == nullptr) {
            // Five empty fields hold the place of the absent meter; with fewer, the verdict would
            // slide under a meter's heading.
            fields << QString() << QString() << QString() << QString() << QString();
            continue;
        }
        fields << ModeName(found->mode) << found->address << QString::number(found->frames)
               << QString::number(found->failures)
               << (found->passed      ? u"PASS"_s
                   : found->cancelled ? u"annulé"_s
                                      : u"FAIL"_s);
    }
    fields << VerdictWord(report.verdict) << report.reason;
    return Join(fields);
}

std::string AppendCheckRecord(const std::filesystem::path& file, const CheckReport& report) {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directory(file.parent_path(), error);
    if (error)
        return "Bilan non enregistré : impossible de créer le dossier " +
               reading::PathText(file.parent_path()) + ": " + error.message();
    std::string bytes = CheckRecordLine(report);
    // A missing file ends the test before its size is asked for. If the size cannot be read,
    // file_size returns the largest value, not 0, so the file is not taken for an empty one.
    const bool isNew =
        !std::filesystem::exists(file, error) || std::filesystem::file_size(file, error) == 0;
    // When the existence query itself fails, exists returns false and isNew is true; testing error
    // keeps a header from landing in the middle of a file.
    if (isNew && !error)
        bytes = CheckRecordHeader() + bytes;
    const reading::detail::FileAppendResult result = reading::detail::AppendToFile(file, bytes);
    if (!result.saved)
        return "Bilan non enregistré dans " + reading::PathText(file) + ": " + result.reason;
    return {};
}

} // namespace boxcheck
