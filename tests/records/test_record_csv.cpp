// The record's CSV form, byte for byte, and the reader on good, old and
// damaged input.
#include "record_samples.h"
#include "records/record_csv.h"
#include "row_name.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using records::CheckRecord;

// These tests pin the written form against literal text, then feed written, shortened and damaged
// text to the reader and compare records and skipped-line counts. Most are tables: a row struct, a
// parameterised test and a list of rows, so a new case is usually one more row. Records come from
// SampleRecord and TracedRecord, changed where a case needs it. This literal is both the expected
// header and the first line of many reader inputs, so a column added to the writer must be added
// here too.
const std::string Header =
    "identifiant;date;heure;duree_s;poste;operateur;version;lancement;options;modele;interface;"
    "numero_serie;port;compteur1_mode;compteur1_adresse;compteur1_trames;compteur1_invalides;"
    "compteur1_resultat;compteur1_raison;compteur2_mode;compteur2_adresse;compteur2_trames;"
    "compteur2_invalides;compteur2_resultat;compteur2_raison;identite_compteurs;verdict;raison;"
    "profil;profil_empreinte;etiquette;lot;essai;quarantaine;verification_banc\r\n";

TEST(RecordCsv, HeaderIsTheAgreedOne) {
    EXPECT_EQ(records::CsvHeader(), Header);
}

TEST(RecordCsv, SampleLineByteForByte) {
    // Identifiers and options are written as ="..." so that a spreadsheet keeps them as text; the
    // inner quotes are then doubled and the field quoted, which turns 00A907XK into
    // "=""00A907XK""". The literal must break before the e that follows \xA9, because e is a hex
    // digit and would otherwise join the escape.
    EXPECT_EQ(
        records::CsvLine(SampleRecord()),
        "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;2026-03-09;14:05:07;11.2;banc-2;h\xC3\xA9l\xC3"
        "\xA8ne;1.21;fen\xC3\xAAtre;\"=\"\"--meters 1,2 --mode auto --frames 3\"\"\";2 compteurs;"
        "Interface USB 2 TIC;\"=\"\"00A907XK\"\"\";ttyUSB0;Historique;"
        "\"=\"\"031328187235\"\"\";4;1;CONFORME;;Standard;\"=\"\"021875123456\"\"\";3;0;"
        "CONFORME;;non v\xC3\xA9rifi\xC3\xA9"
        "e;CONFORME;;atelier-nord;"
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08;;;0;;\r\n");
    // The label and the lot as text, whatever digits they hold; the try a number.
    const std::string traced = records::CsvLine(TracedRecord());
    EXPECT_TRUE(traced.ends_with(
        ";\"=\"\"0042-LOT 2026/117\"\"\";\"=\"\"0117\"\"\";3;\xC3\x80 mettre en quarantaine;"
        "v\xC3\xA9rification du banc\r\n"))
        << traced;
}

// The parameter is the name of the last column that the older format had.
class EarlierVersionLine : public testing::TestWithParam<std::string_view> {};

// What the earlier version had not reads empty, the try 0.
TEST_P(EarlierVersionLine, ReadsWithTheLaterColumnsEmpty) {
    CheckRecord written = TracedRecord();
    // The file holds one decimal and no measurements, so the record is brought to what a line can
    // carry before it serves as the expectation.
    written.durationSeconds = 11.2;
    written.measurements.clear();
    const std::string header = HeaderUpTo(GetParam());
    // Guards the test itself: if the shortened header equalled today's, the older format would not
    // be exercised.
    ASSERT_NE(header, records::CsvHeader());
    const records::ParsedRecords parsed = records::ParseRecords(
        std::string(records::ByteOrderMark) + header + LineUpTo(written, GetParam()));
    EXPECT_EQ(parsed.skippedLines, 0u);
    const CheckRecord expected = AsVersionUpTo(written, GetParam());
    // TracedRecord has a try of 3 and a label, so these two checks prove that the expectation
    // really was blanked and the comparison below means something.
    EXPECT_EQ(expected.attempt, 0);
    EXPECT_EQ(expected.label, "");
    EXPECT_EQ(parsed.records, std::vector<CheckRecord>{expected});
}

INSTANTIATE_TEST_SUITE_P(Versions, EarlierVersionLine,
                         testing::Values(Version1LastColumn, Version2LastColumn),
                         [](const testing::TestParamInfo<std::string_view>& row) {
                             // Test names may hold only letters, digits and underscores, which the
                             // column names satisfy.
                             return "up_to_" + std::string(row.param);
                         });

TEST(MeasurementCsv, SampleByteForByte) {
    CheckRecord record = SampleRecord();
    // One row gathers the hard cases: a step that looks like a formula, a name with both separator
    // and quotes, negative numbers, and a bound of 2e-7 that must come out as 0.0000002.
    record.measurements.push_back(
        {"=Puce", "decalage; \"zéro\"", -0.0125, "ms", -1.5, 2e-7, "non conforme"});
    EXPECT_EQ(records::MeasurementCsvHeader(),
              "identifiant_bilan;etape;nom;valeur;unite;bas;haut;resultat\r\n");
    // An absent bound is an empty cell, while a bound of zero is written 0: the first line has 0
    // and 1500, the second has 120 and no upper bound.
    EXPECT_EQ(
        records::MeasurementCsvLines(record),
        "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;Compteur 1;premier_octet_ms;412.5;ms;0;1500;"
        "conforme\r\n"
        "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;Compteur 1;debit_octets_s;121.75;o/s;120;;"
        "limite\r\n"
        "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;Compteur 2;trames;3;trames;;;conforme\r\n"
        // Text like a formula is kept as text, a negative number stays a number.
        "5f0c2a7e-3b1d-4c9a-8e2f-0a1b2c3d4e5f;\"=\"\"=Puce\"\"\";\"decalage; \"\"z\xC3\xA9ro\"\""
        "\";-0.0125;ms;-1.5;0.0000002;non conforme\r\n");
}

struct NumberRow {
    std::string name;
    double value;
    std::string cell; // as it stands between separators on disk
};

class MeasurementNumber : public testing::TestWithParam<NumberRow> {};

// Everything around the value is fixed, so the whole line is compared and a stray character next
// to the number fails too.
TEST_P(MeasurementNumber, WrittenSoThatItReadsBackTheSame) {
    CheckRecord record;
    record.id = "x";
    record.measurements = {
        {"E", "n", GetParam().value, "u", std::nullopt, std::nullopt, "conforme"}};
    EXPECT_EQ(records::MeasurementCsvLines(record),
              "x;E;n;" + GetParam().cell + ";u;;;conforme\r\n");
}

// Finite values take the fewest digits that still give the same double, without an exponent: 0.1 +
// 0.2 needs 0.30000000000000004, and 1e21 is spelled out. NaN and infinity have no digits to write
// and leave the cell empty.
INSTANTIATE_TEST_SUITE_P(
    Values, MeasurementNumber,
    testing::Values(NumberRow{"integer", 1500, "1500"}, NumberRow{"zero", 0, "0"},
                    NumberRow{"negative", -3.5, "-3.5"},
                    NumberRow{"no binary rounding shown", 0.1 + 0.2, "0.30000000000000004"},
                    NumberRow{"small, no exponent", 1.5e-9, "0.0000000015"},
                    NumberRow{"large, no exponent", 1e21, "1000000000000000000000"},
                    NumberRow{"not a number is empty", std::numeric_limits<double>::quiet_NaN(),
                              ""},
                    NumberRow{"infinity is empty", std::numeric_limits<double>::infinity(), ""}),
    RowName<NumberRow>);

struct LineRow {
    std::string name;
    // Applied to a fresh SampleRecord, so a row states just the fields it is about.
    std::function<void(CheckRecord&)> change;
    std::string expectedField; // as it stands between separators on disk
};

class LineField : public testing::TestWithParam<LineRow> {};

TEST_P(LineField, WrittenAsExpected) {
    CheckRecord record = SampleRecord();
    GetParam().change(record);
    const std::string line = records::CsvLine(record);
    // The field is searched for anywhere in the line, so rows include neighbouring separators or
    // values to tie the match to one column.
    EXPECT_NE(line.find(GetParam().expectedField), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("\r\n"));
}

// A quote in a serial number is doubled twice, once inside the ="..." text and once for the CSV:
// A"1 becomes ="A""1" and then "=""A""""1""". An empty address gets no such wrapping. Durations
// round to one decimal, so 9.96 gives 10.0, and 1e100 must print all its digits. For the untested
// meter, the counts of 7 must not appear.
INSTANTIATE_TEST_SUITE_P(
    Fields, LineField,
    testing::Values(
        LineRow{"separator quoted", [](CheckRecord& r) { r.reason = "a;b"; },
                ";\"a;b\";atelier-nord;"},
        LineRow{"quote doubled", [](CheckRecord& r) { r.reason = "dit \"non\""; },
                ";\"dit \"\"non\"\"\";atelier-nord;"},
        LineRow{"line end quoted", [](CheckRecord& r) { r.reason = "ligne\r\nsuite"; },
                ";\"ligne\r\nsuite\";atelier-nord;"},
        LineRow{"duration one decimal", [](CheckRecord& r) { r.durationSeconds = 9.96; }, ";10.0;"},
        LineRow{"duration zero", [](CheckRecord& r) { r.durationSeconds = 0; }, ";0.0;"},
        LineRow{"duration too long for a short buffer",
                [](CheckRecord& r) { r.durationSeconds = 1e100; },
                ";10000000000000000159028911097599180468360808563945281389781327557747838772170381"
                "060813469985856815104.0;"},
        LineRow{"meter not tested has empty counts",
                [](CheckRecord& r) { r.meter2 = {"", "", 7, 7, "non testé", ""}; },
                ";;;;;non testé;;"},
        LineRow{"formula-like text kept as text", [](CheckRecord& r) { r.operatorName = "=1+1"; },
                ";\"=\"\"=1+1\"\"\";"},
        LineRow{"serial with a quote", [](CheckRecord& r) { r.serialNumber = "A\"1"; },
                ";\"=\"\"A\"\"\"\"1\"\"\";"},
        LineRow{"empty address stays empty", [](CheckRecord& r) { r.meter1.address.clear(); },
                ";Historique;;4;"},
        LineRow{"label with leading zeros kept as text", [](CheckRecord& r) { r.label = "00417"; },
                ";\"=\"\"00417\"\"\";;0;"},
        LineRow{"lot of digits kept as text", [](CheckRecord& r) { r.lot = "2026117"; },
                ";\"=\"\"2026117\"\"\";0;"},
        LineRow{"label not read", [](CheckRecord& r) { r.label = records::LabelNotRead; },
                ";\"=\"\"\xC3\xA9tiquette non lue\"\"\";"},
        LineRow{"try a bare number", [](CheckRecord& r) { r.attempt = 12; }, ";;;12;;\r\n"}),
    RowName<LineRow>);

TEST(RecordCsv, RoundTripOfAwkwardRecords) {
    std::vector<CheckRecord> written;
    written.push_back(SampleRecord());
    CheckRecord awkward = SampleRecord();
    // The line end lies inside a quoted field, so the reader must not end the record there.
    awkward.reason = "compteur 2 : \"adresse\"; déjà vue\r\nsur le compteur 1";
    // This value already looks like the text wrapping, so the reader must remove exactly one layer
    // of it.
    awkward.serialNumber = "=\"x\"";
    awkward.operatorName = "-x";
    awkward.meter2 = {"", "", 0, 0, "non testé", ""};
    awkward.verdict = "NON CONFORME";
    awkward.durationSeconds = 3.5;
    awkward.profile = "=atelier; \"nord\"";
    awkward.label = "ORD;\"7\"\r\n=1";
    awkward.lot = "-0007";
    awkward.attempt = -1;
    awkward.quarantine = "@quarantaine";
    // The vector takes a copy, so clearing awkward's measurements later changes the expectation
    // and not what was written.
    written.push_back(awkward);
    written.push_back(TracedRecord());

    std::string text(records::ByteOrderMark);
    text += records::CsvHeader();
    for (const CheckRecord& record : written)
        text += records::CsvLine(record);
    const records::ParsedRecords parsed = records::ParseRecords(text);
    EXPECT_EQ(parsed.skippedLines, 0u);
    // Stops the test here on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(parsed.records.size(), written.size());
    EXPECT_EQ(parsed.records[0].durationSeconds, 11.2);
    CheckRecord first = written[0];
    // The sample's duration is written as 11.2, so that is what the expectation must hold.
    first.durationSeconds = 11.2;
    // Measurements live in mesures.csv, never in bilan.csv.
    first.measurements.clear();
    awkward.measurements.clear();
    EXPECT_EQ(parsed.records[0], first);
    EXPECT_EQ(parsed.records[1], awkward);
    CheckRecord traced = TracedRecord();
    traced.durationSeconds = 11.2;
    traced.measurements.clear();
    EXPECT_EQ(parsed.records[2], traced);
}

struct ParseRow {
    std::string name;
    std::string text;
    std::size_t records;
    // Lines that hold something but give no record; blank lines and headers are not counted.
    std::size_t skipped;
};

class Parse : public testing::TestWithParam<ParseRow> {};

TEST_P(Parse, CountsRecordsAndSkippedLines) {
    const records::ParsedRecords parsed = records::ParseRecords(GetParam().text);
    EXPECT_EQ(parsed.records.size(), GetParam().records);
    EXPECT_EQ(parsed.skippedLines, GetParam().skipped);
}

const std::string Bom(records::ByteOrderMark);
// Built before main runs, from the writer itself, so the reader is tested on what the writer
// produces today.
const std::string Good = records::CsvLine(SampleRecord());
std::string WithoutLineEnd(const std::string& line) {
    // Drops the two bytes of the CRLF that ends each written line.
    return line.substr(0, line.size() - 2);
}

// Damage costs the line it is in: a stray opening quote between good lines leaves 3 records and 1
// skipped. Text without a line end of its own spoils the line it runs into, so "a"b; takes the
// first good line with it. The replacements work on a copy of Good; rfind is needed for the try,
// because an earlier ;0; belongs to a meter's count. The NUL row passes its length of 5, as the
// string would otherwise stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Input, Parse,
    testing::Values(
        ParseRow{"empty", "", 0, 0}, ParseRow{"mark only", Bom, 0, 0},
        ParseRow{"header only", Bom + Header, 0, 0},
        ParseRow{"two good lines", Bom + Header + Good + Good, 2, 0},
        ParseRow{"no line end at the end", Bom + Header + Good + WithoutLineEnd(Good), 2, 0},
        ParseRow{"bare LF line ends", Header + WithoutLineEnd(Good) + "\n" + Good, 2, 0},
        ParseRow{"blank lines ignored", Header + "\r\n" + Good + "\r\n\r\n", 1, 0},
        ParseRow{"too few fields", Header + Good + "a;b;c\r\n" + Good, 2, 1},
        ParseRow{"torn last line", Header + Good + Good.substr(0, 40), 1, 1},
        ParseRow{"unclosed quote costs its line only",
                 Header + Good + "\"x;" + WithoutLineEnd(Good) + "\r\n" + Good + Good, 3, 1},
        ParseRow{"text after a closing quote", Header + "\"a\"b;" + Good + Good, 1, 1},
        ParseRow{"count not a number",
                 Header + std::string(Good).replace(Good.find(";4;1;"), 5, ";4x;1;"), 0, 1},
        ParseRow{"try not a number",
                 Header + std::string(Good).replace(Good.rfind(";0;"), 3, ";1.5;"), 0, 1},
        ParseRow{"a second header is no record", Header + Good + Header + Good, 2, 0},
        ParseRow{"foreign text", "bonjour\nceci n'est pas un bilan\n", 0, 2},
        ParseRow{"no header, today's columns", Good + Good, 2, 0},
        ParseRow{"nul bytes", std::string("\0\0;\0\n", 5), 0, 1}),
    RowName<ParseRow>);

// Columns are found by their header names, so 17 columns in another order still land in the right
// fields, and those absent, such as the identifier, stay empty. The old result words are
// translated, PASS to CONFORME and FAIL to NON CONFORME, but the reason is kept as written. The
// second meter's empty counts do not make the line a skipped one.
TEST(RecordCsv, EarlierFormatReadsWhatItHolds) {
    const std::string old =
        "date;heure;interface;numero_serie;port;compteur1_mode;compteur1_adresse;"
        "compteur1_trames;compteur1_invalides;compteur1_resultat;compteur2_mode;"
        "compteur2_adresse;compteur2_trames;compteur2_invalides;compteur2_resultat;verdict;"
        "raison\r\n"
        "2025-11-02;09:12:44;Interface USB 2 TIC;;ttyUSB0;Historique;31328187235;5;0;PASS;;;;;;"
        "FAIL;meter 2: no frame\r\n";
    const records::ParsedRecords parsed = records::ParseRecords(old);
    EXPECT_EQ(parsed.skippedLines, 0u);
    ASSERT_EQ(parsed.records.size(), 1u);
    const CheckRecord& record = parsed.records[0];
    EXPECT_EQ(record.date, "2025-11-02");
    EXPECT_EQ(record.time, "09:12:44");
    EXPECT_EQ(record.interfaceDescription, "Interface USB 2 TIC");
    // The bare digits are taken as they stand, with no leading zero put back.
    EXPECT_EQ(record.meter1.address, "31328187235");
    EXPECT_EQ(record.meter1.frames, 5);
    EXPECT_EQ(record.meter1.result, "CONFORME");
    EXPECT_EQ(record.verdict, "NON CONFORME");
    EXPECT_EQ(record.reason, "meter 2: no frame");
    EXPECT_TRUE(record.id.empty());
}

} // namespace
