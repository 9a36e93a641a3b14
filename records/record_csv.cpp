/*
 * Turns records into CSV text or bare field texts and back, with one table, Columns(), deciding
 * names, order and conversion for both directions. On the way out FieldText gives a member's bare
 * text and CsvField adds the spreadsheet marking and the quotes. On the way in ReadRawRecord
 * undoes the quotes, StripTextFormula the marking, and Store converts the text into the member.
 * FieldTexts and RecordOfFields use the same conversions without the CSV layer. Measurements have
 * a column list of their own and are only written.
 */
#include "record_csv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

namespace records {

namespace {

constexpr char Separator = ';';
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view NotTested = "non testé";
// A line longer than this is damage, not a record: the reader gives up on it
// at once instead of looking for its end through the rest of the file.
constexpr std::size_t LongestRecord = std::size_t{64} * 1024;

using Member = std::variant<std::string CheckRecord::*, double CheckRecord::*, int CheckRecord::*,
                            std::string MeterRecord::*, int MeterRecord::*>;

// Ties a column's name to the member that holds its value. FieldText and Store choose the
// conversion from the kind of member pointer, so a new column of a known kind needs only a new
// entry in Columns().
struct Column {
    std::string_view name;
    Member member;
    // Which of the record's two meters the member belongs to; null for a member of CheckRecord
    // itself. It must be set when member points into MeterRecord, because FieldText and Store
    // follow it without a test.
    MeterRecord CheckRecord::*meter = nullptr;
    // Written as a text formula whatever it holds, so that a spreadsheet
    // keeps it as text (leading zeros, long digit strings).
    bool asText = false;
};

// The flag first picks the names only and meter picks the data, so the two arguments must agree:
// meter1 with true, meter2 with false.
constexpr std::array<Column, 6> MeterColumns(MeterRecord CheckRecord::*meter, bool first) {
    return {{
        {first ? "compteur1_mode" : "compteur2_mode", &MeterRecord::mode, meter},
        {first ? "compteur1_adresse" : "compteur2_adresse", &MeterRecord::address, meter, true},
        {first ? "compteur1_trames" : "compteur2_trames", &MeterRecord::frames, meter},
        {first ? "compteur1_invalides" : "compteur2_invalides", &MeterRecord::invalid, meter},
        {first ? "compteur1_resultat" : "compteur2_resultat", &MeterRecord::result, meter},
        {first ? "compteur1_raison" : "compteur2_raison", &MeterRecord::reason, meter},
    }};
}

// The order here is the order of CsvLine, FieldNames and FieldTexts, and the one RecordOfFields
// and a file without a header are read by; moving an entry changes them together. The vector is
// static and never changed once built, so the Column pointers that HeaderColumns hands out stay
// valid.
const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> all = {
            {"identifiant", &CheckRecord::id},
            {"date", &CheckRecord::date},
            {"heure", &CheckRecord::time},
            {"duree_s", &CheckRecord::durationSeconds},
            {"poste", &CheckRecord::host},
            {"operateur", &CheckRecord::operatorName},
            {"version", &CheckRecord::version},
            {"lancement", &CheckRecord::launch},
            {"options", &CheckRecord::options},
            {"modele", &CheckRecord::model},
            {"interface", &CheckRecord::interfaceDescription},
            {"numero_serie", &CheckRecord::serialNumber, nullptr, true},
            {"port", &CheckRecord::port},
        };
        for (const Column& column : MeterColumns(&CheckRecord::meter1, true))
            all.push_back(column);
        for (const Column& column : MeterColumns(&CheckRecord::meter2, false))
            all.push_back(column);
        all.push_back({"identite_compteurs", &CheckRecord::meterIdentity});
        all.push_back({"verdict", &CheckRecord::verdict});
        all.push_back({"raison", &CheckRecord::reason});
        all.push_back({"profil", &CheckRecord::profile});
        all.push_back({"profil_empreinte", &CheckRecord::profileHash});
        all.push_back({"etiquette", &CheckRecord::label, nullptr, true});
        all.push_back({"lot", &CheckRecord::lot, nullptr, true});
        all.push_back({"essai", &CheckRecord::attempt});
        all.push_back({"quarantaine", &CheckRecord::quarantine});
        all.push_back({"verification_banc", &CheckRecord::benchCheck});
        return all;
    }();
    return columns;
}

// Only the first character counts: "-5" is taken for a formula, "5-3" is not.
bool StartsLikeFormula(std::string_view text) {
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// Quotes inside the text are doubled as a formula's string needs: A"B becomes ="A""B".
std::string TextFormula(std::string_view text) {
    std::string formula = "=\"";
    for (const char c : text) {
        if (c == '"')
            formula += '"';
        formula += c;
    }
    return formula + '"';
}

// A field without a special character comes back unchanged; a;b becomes "a;b", and each inner
// quote is doubled.
std::string Quoted(std::string field) {
    if (field.find_first_of(";\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Room for the largest double in fixed notation: a damaged record read back
// from disk may hold any, and must be written back as it was read.
using NumberBuffer = std::array<char, std::numeric_limits<double>::max_exponent10 +
                                          std::numeric_limits<double>::max_digits10 + 16>;

// One decimal is kept, so 12.34 is written as 12.3 and reads back as 12.3.
std::string Seconds(double value) {
    NumberBuffer buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// The shortest text that reads back as the same value, without an exponent,
// which a spreadsheet might not take.
std::string MeasuredNumber(double value) {
    // to_chars would write "inf" or "nan" here, which is no number for a cell.
    if (!std::isfinite(value))
        return {};
    NumberBuffer buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::string MeasuredNumber(const std::optional<double>& value) {
    return value ? MeasuredNumber(*value) : std::string();
}

// A field as it stands on disk: text that a spreadsheet would take for a
// formula (or that must stay text) as a text formula, then quoted if needed.
std::string CsvField(std::string text, bool asText) {
    if (!text.empty() && (asText || StartsLikeFormula(text)))
        text = TextFormula(text);
    // The marking comes before the quoting, as its own quotes must be doubled in turn: the address
    // 00123 becomes ="00123", then "=""00123""" on disk. The reader undoes the two in the opposite
    // order.
    return Quoted(std::move(text));
}

// The variant's alternatives are tried one by one, which leaves the int of a meter for the last
// line, where std::get cannot fail. The double star is there because get_if gives a pointer to a
// member pointer.
std::string FieldText(const Column& column, const CheckRecord& record) {
    const MeterRecord* meter = column.meter != nullptr ? &(record.*column.meter) : nullptr;
    if (const auto* text = std::get_if<std::string CheckRecord::*>(&column.member))
        return record.**text;
    if (const auto* seconds = std::get_if<double CheckRecord::*>(&column.member))
        return Seconds(record.**seconds);
    if (const auto* number = std::get_if<int CheckRecord::*>(&column.member))
        return std::to_string(record.**number);
    if (const auto* text = std::get_if<std::string MeterRecord::*>(&column.member))
        return meter->**text;
    // A meter not tested has nothing to count.
    if (meter->result == NotTested)
        return {};
    // With any other result a count of zero is written as "0", so a meter that was tested and saw
    // nothing stays distinct from one not tested.
    return std::to_string(meter->*std::get<int MeterRecord::*>(column.member));
}

// --- Reading ---

std::string StripTextFormula(std::string field) {
    // Three characters are the least, the empty formula ="" being the shortest; in =" alone one
    // quote would serve as both the opening and the closing one. Other text is returned as it is.
    // A bare text that itself looks like ="x" survives the round trip, since its leading '=' made
    // CsvField wrap it once more.
    if (field.size() < 3 || !std::string_view(field).starts_with("=\"") || field.back() != '"')
        return field;
    std::string bare;
    for (std::size_t i = 2; i + 1 < field.size(); ++i) {
        bare += field[i];
        // Of a doubled quote one is kept and the other stepped over. The bound on i + 2 keeps the
        // closing quote from being taken for the second half of a pair.
        if (field[i] == '"' && i + 2 < field.size() && field[i + 1] == '"')
            ++i;
    }
    return bare;
}

// Empty text gives 0, while text that is not wholly a number gives nothing: "12" is 12, but "12a",
// "1,5", " 12" and an int out of range are refused. from_chars ignores the locale, so the decimal
// sign is '.' on every machine.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    if (text.empty())
        return Number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string OperatorWord(std::string text) {
    // The earlier format's words.
    if (text == "PASS")
        return "CONFORME";
    if (text == "FAIL")
        return "NON CONFORME";
    return text;
}

// The reverse of FieldText. It returns false when a number cannot be read and leaves that member
// as it was; the callers then drop the whole record. Text members accept anything.
bool Store(const Column& column, std::string text, CheckRecord& record) {
    MeterRecord* meter = column.meter != nullptr ? &(record.*column.meter) : nullptr;
    // The earlier words are translated in the verdict and the meters' results only; a reason or an
    // operator's name that reads "PASS" is kept.
    const bool isWord = column.name == "verdict" || column.name.ends_with("_resultat");
    if (const auto* member = std::get_if<std::string CheckRecord::*>(&column.member)) {
        record.** member = isWord ? OperatorWord(std::move(text)) : std::move(text);
        return true;
    }
    if (const auto* member = std::get_if<std::string MeterRecord::*>(&column.member)) {
        meter->** member = isWord ? OperatorWord(std::move(text)) : std::move(text);
        return true;
    }
    if (const auto* member = std::get_if<double CheckRecord::*>(&column.member)) {
        const std::optional<double> value = ParseNumber<double>(text);
        if (value)
            record.** member = *value;
        return value.has_value();
    }
    if (const auto* member = std::get_if<int CheckRecord::*>(&column.member)) {
        const std::optional<int> value = ParseNumber<int>(text);
        if (value)
            record.** member = *value;
        return value.has_value();
    }
    const std::optional<int> value = ParseNumber<int>(text);
    if (value)
        meter->*std::get<int MeterRecord::*>(column.member) = *value;
    return value.has_value();
}

struct RawRecord {
    std::vector<std::string> fields;
    // While this is false, fields holds only what was read before the damage and end is still 0,
    // so neither may be used.
    bool ok = false;
    std::size_t end = 0; // just past the record's line end
};

// Splits one record starting at pos; a quoted field may span lines.
RawRecord ReadRawRecord(std::string_view text, std::size_t pos) {
    RawRecord raw;
    raw.fields.emplace_back();
    const std::size_t start = pos;
    while (pos < text.size()) {
        if (pos - start > LongestRecord)
            return raw;
        // Taken anew for each field, because emplace_back may move the strings and leave an older
        // reference dangling.
        std::string& field = raw.fields.back();
        // A quote opens a quoted field only as its first character; in ab"c it is plain text.
        if (field.empty() && text[pos] == '"') {
            ++pos;
            while (true) {
                // Without a closing quote the record is given up. A closing quote too far away is
                // treated the same, so that a stray one cannot swallow a large part of the file.
                const std::size_t quote = text.find('"', pos);
                if (quote == std::string_view::npos || quote - start > LongestRecord)
                    return raw;
                field.append(text.substr(pos, quote - pos));
                pos = quote + 1;
                // Two quotes in a row stand for one inside the field: "a""b" is read as a, then a
                // quote, then b, and the third search finds the real end.
                if (pos < text.size() && text[pos] == '"') {
                    field += '"';
                    ++pos;
                    continue;
                }
                break;
            }
            // After a closing quote: a separator, a line end or the end.
            if (pos == text.size())
                break;
            if (text[pos] == Separator) {
                raw.fields.emplace_back();
                ++pos;
                continue;
            }
            if (text.substr(pos, 2) == LineEnd) {
                pos += 2;
                break;
            }
            if (text[pos] == '\n') {
                ++pos;
                break;
            }
            // Other text right after a closing quote, as in "a"b, marks the record as damaged.
            return raw;
        }
        const std::size_t stop = text.find_first_of(";\n", pos);
        const std::size_t fieldEnd = stop == std::string_view::npos ? text.size() : stop;
        field.append(text.substr(pos, fieldEnd - pos));
        pos = fieldEnd;
        if (pos == text.size())
            break;
        ++pos;
        // A separator opens the next field at once, so "a;" at the end of the text gives two
        // fields, the second one empty.
        if (text[pos - 1] == Separator) {
            raw.fields.emplace_back();
            continue;
        }
        // The search stopped at LF, so the CR of a CR LF is still at the end of the field. A line
        // ended by LF alone has none and is read as well.
        if (!field.empty() && field.back() == '\r')
            field.pop_back();
        break;
    }
    raw.ok = true;
    raw.end = pos;
    return raw;
}

bool IsBlank(const RawRecord& raw) {
    return raw.fields.size() == 1 && raw.fields.front().empty();
}

// A header names columns only, among them the date and the verdict.
std::optional<std::vector<const Column*>> HeaderColumns(const std::vector<std::string>& fields) {
    bool hasDate = false;
    bool hasVerdict = false;
    std::vector<const Column*> columns;
    for (const std::string& name : fields) {
        if (name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            return std::nullopt;
        hasDate = hasDate || name == "date";
        hasVerdict = hasVerdict || name == "verdict";
        // A name that Columns() does not have is kept as null, so that the later columns still
        // line up with their fields; ParseRecords passes over its values.
        const Column* found = nullptr;
        for (const Column& column : Columns()) {
            if (column.name == name)
                found = &column;
        }
        columns.push_back(found);
    }
    if (!hasDate || !hasVerdict)
        return std::nullopt;
    return columns;
}

} // namespace

// AppendRecords compares a file's start with these exact bytes. Any change to the names or the
// order in Columns() therefore makes existing files count as another format, which are moved aside
// before the next append.
const std::string& CsvHeader() {
    static const std::string header = [] {
        std::string line;
        for (const Column& column : Columns()) {
            if (!line.empty())
                line += Separator;
            line += column.name;
        }
        return line + std::string(LineEnd);
    }();
    return header;
}

std::string CsvLine(const CheckRecord& record) {
    std::string line;
    // A flag rather than a test for an empty line: the first field may itself be empty, and its
    // separator would then be lost and every later field shifted by one.
    bool first = true;
    for (const Column& column : Columns()) {
        if (!first)
            line += Separator;
        first = false;
        line += CsvField(FieldText(column, record), column.asText);
    }
    return line + std::string(LineEnd);
}

const std::string& MeasurementCsvHeader() {
    static const std::string header = [] {
        std::string line;
        for (const std::string_view name : MeasurementFieldNames()) {
            if (!line.empty())
                line += Separator;
            line += name;
        }
        return line + std::string(LineEnd);
    }();
    return header;
}

std::string MeasurementCsvLines(const CheckRecord& record) {
    std::string lines;
    const std::string id = CsvField(record.id, false);
    for (const MeasurementRecord& measurement : record.measurements) {
        // The numbers are left bare, a negative one included: they are
        // numbers, never formulas.
        lines += id;
        // These seven follow the identifier in the order of MeasurementFieldNames, and nothing
        // else ties the two lists together: a change in one must be made in the other.
        for (const std::string& field :
             {CsvField(measurement.step, false), CsvField(measurement.name, false),
              Quoted(MeasuredNumber(measurement.value)), CsvField(measurement.unit, false),
              Quoted(MeasuredNumber(measurement.low)), Quoted(MeasuredNumber(measurement.high)),
              CsvField(measurement.outcome, false)}) {
            lines += Separator;
            lines += field;
        }
        lines += LineEnd;
    }
    return lines;
}

const std::vector<std::string_view>& MeasurementFieldNames() {
    static const std::vector<std::string_view> names = {
        "identifiant_bilan", "etape", "nom", "valeur", "unite", "bas", "haut", "resultat"};
    return names;
}

std::string MeasurementNumberText(double value) {
    return MeasuredNumber(value);
}

// The views point at string literals, so callers may keep them.
const std::vector<std::string_view>& FieldNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const Column& column : Columns())
            all.push_back(column.name);
        return all;
    }();
    return names;
}

std::vector<std::string> FieldTexts(const CheckRecord& record) {
    std::vector<std::string> fields;
    fields.reserve(Columns().size());
    for (const Column& column : Columns())
        fields.push_back(FieldText(column, record));
    return fields;
}

// Takes the fields as FieldTexts gives them: a text such as ="x" is stored as it stands, as no
// marking is stripped here. One bad number discards the whole record.
std::optional<CheckRecord> RecordOfFields(std::vector<std::string> fields) {
    if (fields.size() != Columns().size())
        return std::nullopt;
    CheckRecord record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!Store(Columns()[i], std::move(fields[i]), record))
            return std::nullopt;
    }
    return record;
}

ParsedRecords ParseRecords(std::string_view text) {
    ParsedRecords parsed;
    if (text.starts_with(ByteOrderMark))
        text.remove_prefix(ByteOrderMark.size());
    // The columns in force until a header line replaces them.
    std::vector<const Column*> columns;
    for (const Column& column : Columns())
        columns.push_back(&column);

    std::size_t pos = 0;
    // Each pass moves pos forward by at least one character, through raw.end or nextLine, so the
    // loop ends on any input.
    while (pos < text.size()) {
        // Where reading resumes when this record is damaged: the next line,
        // so that a stray quote costs one line, not the rest of the file.
        const std::size_t newline = text.find('\n', pos);
        const std::size_t nextLine = newline == std::string_view::npos ? text.size() : newline + 1;
        RawRecord raw = ReadRawRecord(text, pos);
        if (!raw.ok) {
            ++parsed.skippedLines;
            pos = nextLine;
            continue;
        }
        if (IsBlank(raw)) {
            pos = raw.end;
            continue;
        }
        // A header is recognised wherever it stands and rules the lines after it, so files of
        // different formats joined end to end are each read by their own columns.
        if (auto header = HeaderColumns(raw.fields)) {
            columns = std::move(*header);
            pos = raw.end;
            continue;
        }
        bool stored = raw.fields.size() == columns.size();
        CheckRecord record;
        for (std::size_t i = 0; stored && i < columns.size(); ++i) {
            if (columns[i] != nullptr)
                stored = Store(*columns[i], StripTextFormula(std::move(raw.fields[i])), record);
        }
        if (!stored) {
            ++parsed.skippedLines;
            // Not raw.end: a stray quote may have drawn several lines into this record, and the
            // good ones among them get their own reading this way.
            pos = nextLine;
            continue;
        }
        parsed.records.push_back(std::move(record));
        pos = raw.end;
    }
    return parsed;
}

} // namespace records
