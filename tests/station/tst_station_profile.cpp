// The station profile: its TOML text read over the built-in profile, refused
// whole at the first fault with its key and line, and traced by its name and
// the SHA-256 of its bytes.
#include "adapter/interface_detection.h"
#include "boxcheck/check_report.h"
#include "station/profile_file.h"
#include "station/station_profile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <regex>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Stands for a missing bound in the expected profiles. Infinity equals itself, so a profile
// holding it can still be compared whole with ==, which would not work with nan.
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Creates or overwrites the file and returns its full path. The QFile closes as it goes out of
// scope, so the bytes are on disk before a caller hands the path to the loader. A failed write
// ends the whole run through qFatal, because a test reading a half-written file would report the
// wrong fault.
QString WriteFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// What the system's own tool says of a file's bytes.
QString Sha256Sum(const QString& file) {
    QProcess tool;
    tool.start(u"sha256sum"_s, {file});
    // An empty text means the tool did not start, timed out or failed. Compared with a real hash
    // it makes the test fail rather than pass unnoticed.
    if (!tool.waitForFinished() || tool.exitCode() != 0)
        return {};
    // The tool prints the hash, spaces, then the file name; the part before the first space is the
    // hash.
    return QString::fromLatin1(tool.readAllStandardOutput()).section(u' ', 0, 0);
}

// A text accepted over the default, and what it changes of it.
struct Accepted {
    // The change is applied to a fresh default profile and the result compared whole with the
    // parsed one. An entry therefore also proves that the fields it does not mention kept their
    // default values.
    const char* name;
    const char* text;
    std::function<void(station::StationProfile&)> change;
};

const std::vector<Accepted>& AcceptedTexts() {
    static const std::vector<Accepted> table = {
        {"empty file", "",
         [](station::StationProfile&) {
         }},
        {"only comments", "# rien\n\n# toujours rien\n",
         [](station::StationProfile&) {
         }},
        {"frames alone", "[lecture]\ntrames = 5\n",
         [](station::StationProfile& profile) {
             profile.frames = 5;
         }},
        {"dotted keys", "lecture.standard.trame_ms = 400\nsilence.duree_ms = 300\n",
         [](station::StationProfile& profile) {
             // Dotted keys at the top of the text reach nested tables without a header, and one
             // text may change several tables.
             profile.standard.frame = std::chrono::milliseconds(400);
             profile.silence = std::chrono::milliseconds(300);
         }},
        {"a bound given keeps the other", "[compteur.debit_pourcent]\nmin = 85.5\n",
         [](station::StationProfile& profile) {
             // Just the low bound is expected to change, so the high bound has to come from the
             // default and not be reset by opening the table.
             profile.meter.ratePercent.low = 85.5;
         }},
        {"inf takes a bound away", "[compteur.trames_lues]\nmax = inf\nmin = -inf\n",
         [](station::StationProfile& profile) {
             // The low bound is not mentioned here: min = -inf must read back as the low bound the
             // default already has. The text also gives max before min, so the order of the two
             // keys must not matter.
             profile.meter.framesRead.high = Infinity;
         }},
        {"a low bound where there was none", "[commutation_ms]\nmin = 1\nmarge = 0\n",
         [](station::StationProfile& profile) {
             profile.switchingMs.low = 1;
             profile.switchingMs.margin = 0;
         }},
        {"low equal to high", "[silence.octets]\nmin = 0\nmax = 0\n",
         [](station::StationProfile& profile) {
             // The high bound is absent here because the default already has the 0 that the text
             // gives. Equal bounds are a valid range; a low bound is refused once it is above the
             // high one.
             profile.silenceBytes.low = 0;
         }},
        {"first byte limit", "[compteur.premier_octet_ms]\nmax = 2500.0\n",
         [](station::StationProfile& profile) {
             // A number written with a decimal point is accepted here because its value is whole.
             // The refused rows show the other side: 999.5 is refused for this key, and 3.0 is
             // refused for trames, which wants a TOML integer.
             profile.meter.firstByteMs.high = 2500;
         }},
        {"models replaced, the chip's descriptions with them",
         "[[modeles]]\ndescriptions_usb = [\"Boîtier TIC\"]\ncompteurs = 1\n",
         [](station::StationProfile& profile) {
             // The list in the text replaces the default models instead of adding to them. The
             // chip's descriptions follow from it although the text has no key for them, so the
             // two lists cannot drift apart.
             profile.models = {{.usbDescriptions = {"Boîtier TIC"}, .meters = 1}};
             profile.chip.descriptions = {"Boîtier TIC"};
         }},
        {"chip and production",
         "[puce]\ncbus1_es = false\nnumero_serie = '^QV\\d{6}$'\n"
         "[production]\nechecs_avant_quarantaine = 1\nscan_etiquette_obligatoire = true\n",
         [](station::StationProfile& profile) {
             profile.chip.cbus1Io = false;
             // The pattern stands in single quotes in the TOML text, where backslashes are kept as
             // they are. The doubled backslash is for C++ alone: both sides hold \d.
             profile.chip.serialPattern = "^QV\\d{6}$";
             profile.failuresBeforeQuarantine = 1;
             profile.label.required = true;
         }},
        {"label, operators, reference boxes, acknowledgement and printer",
         "[production]\netiquette_motif = '^SN:(\\w+) LOT:(\\d+)$'\n"
         "etiquette_champs = [\"numero_serie\", \"lot\"]\noperateurs = [\"Éloïse\", \"Marc\"]\n"
         "boitiers_reference = [\"SIM00001\"]\nverification_banc_heures = 0\n"
         "acquittement_rejet = false\nimprimante_etiquettes = \"etiquettes\"\n",
         [](station::StationProfile& profile) {
             profile.label.pattern = "^SN:(\\w+) LOT:(\\d+)$";
             // The fields keep the order of the text, and the pattern has one group for each: two
             // groups, two fields.
             profile.label.fields = {station::LabelField::SerialNumber, station::LabelField::Lot};
             profile.operators = {"Éloïse", "Marc"};
             profile.referenceBoxes = {"SIM00001"};
             // Zero is a valid number of hours here, whereas zero for echecs_avant_quarantaine is
             // refused as out of range.
             profile.benchCheckHours = 0;
             profile.rejectAcknowledgement = false;
             profile.labelPrinter = "etiquettes";
         }},
    };
    return table;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows of the slot it is named after. The tests share no fixture: those that need files make their
// own temporary folder, which is deleted when the test returns.
class TestStationProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exampleReadsBackToTheDefault();
    void defaultIsTheCheckAsItRuns();
    void acceptedTextsChangeWhatTheySay();
    void refused_data();
    void refused();
    void refusedFileNamesItself();
    void unreadableFiles_data();
    void unreadableFiles();
    void hashFollowsTheBytes();
};

void TestStationProfile::exampleReadsBackToTheDefault() {
    const std::string example = station::ExampleProfileText();
    const station::ProfileParse parse = station::ParseStationProfile(example);
    QVERIFY2(parse.profile.has_value(), station::ProfileErrorText(parse.error, "exemple").c_str());
    QVERIFY(*parse.profile == station::DefaultStationProfile());

    // Every key of the example says what it does.
    const QStringList lines = QString::fromStdString(example).split(u'\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        // Blank lines, comments and table headers need no explanation, and a key may carry its own
        // after two spaces and a '#'. Any other line counts as a key, so a value continued on a
        // second line would need a comment above it too.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'[') ||
            line.contains(u"  # "_s))
            continue;
        // The index test comes first because a key on the very first line has no line before it to
        // look at.
        QVERIFY2(index > 0 && lines[index - 1].startsWith(u'#'),
                 qPrintable(u"no comment above: "_s + line));
    }
}

void TestStationProfile::defaultIsTheCheckAsItRuns() {
    const station::StationProfile profile = station::DefaultStationProfile();
    // Default-constructed options are the reference. Changing a default in the profile or in the
    // check alone makes the comparisons below fail, so both have to be changed together.
    const boxcheck::CheckOptions today;
    const boxcheck::CheckOptions fromProfile = station::ProfileCheckOptions(profile);
    QCOMPARE(fromProfile.frames, today.frames);
    QCOMPARE(fromProfile.limits.historiqueStart, today.limits.historiqueStart);
    QCOMPARE(fromProfile.limits.historiqueFrame, today.limits.historiqueFrame);
    QCOMPARE(fromProfile.limits.standardStart, today.limits.standardStart);
    QCOMPARE(fromProfile.limits.standardFrame, today.limits.standardFrame);
    QCOMPARE(fromProfile.limits.firstByte, today.limits.firstByte);
    QCOMPARE(fromProfile.limits.silence, today.limits.silence);
    // The meters, the mode and the learned meters are the command line's and
    // the settings'.
    QCOMPARE(fromProfile.meters, today.meters);
    QCOMPARE(fromProfile.mode, today.mode);
    QVERIFY(!fromProfile.learned);

    // The models are those that detection recognises, with the meters the
    // check gives each.
    std::vector<std::string> recognised(adapter::RecognisedInterfaceDescriptions.begin(),
                                        adapter::RecognisedInterfaceDescriptions.end());
    QCOMPARE(profile.chip.descriptions, recognised);
    for (const station::BoxModel& model : profile.models) {
        for (const std::string& description : model.usbDescriptions)
            QCOMPARE(model.meters, boxcheck::ModelMeters(QString::fromStdString(description)));
    }

    // The serial numbers of the chip maker and of the simulated boxes.
    const std::regex pattern(profile.chip.serialPattern);
    for (const char* serial : {"SIM00001", "SIM00002", "A5XK3RJT", "A10KZ3QX"})
        QVERIFY2(std::regex_match(serial, pattern), serial);
    // Near misses of the eight-character SIM00001: nothing at all, one digit too few, one too
    // many, and the right length with a space inside.
    for (const char* serial : {"", "SIM0001", "SIM000001", "SIM 0001"})
        QVERIFY2(!std::regex_match(serial, pattern), serial);
}

void TestStationProfile::acceptedTextsChangeWhatTheySay() {
    // A failed check returns from the function, so the entries after the first failing one are not
    // tried. The entry's name in the message tells which one it was.
    for (const Accepted& accepted : AcceptedTexts()) {
        const station::ProfileParse parse = station::ParseStationProfile(accepted.text);
        QVERIFY2(parse.profile.has_value(), (std::string(accepted.name) + ": " +
                                             station::ProfileErrorText(parse.error, "texte"))
                                                .c_str());
        // Built anew for each entry, so that one entry's change cannot leak into the next
        // expectation.
        station::StationProfile expected = station::DefaultStationProfile();
        accepted.change(expected);
        QVERIFY2(*parse.profile == expected, accepted.name);
    }
}

// Each row gives a text, then the exact key and line of its fault and a part of the message. The
// key is empty where the text fails as TOML, before there is a key to blame.
void TestStationProfile::refused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("said");
    // Each begins with a valid change that must not survive the refusal.
    const QByteArray valid = "[lecture]\ntrames = 7\n";

    QTest::newRow("syntax") << valid + "[compteur\nmax = 1\n"
                            << QString() << 3 << u"syntaxe TOML"_s;
    // The byte 0xFF cannot occur in UTF-8, and it is refused even inside a comment.
    QTest::newRow("not UTF-8") << valid + "# \xff\n" << QString() << 3 << u"syntaxe TOML"_s;
    QTest::newRow("same key twice") << valid + "trames = 8\n"
                                    << QString() << 3 << u"syntaxe TOML"_s;
    QTest::newRow("accent in a key") << valid + "[silence]\ndurée_ms = 2000\n"
                                     << QString() << 4 << u"caractère non ASCII"_s;
    QTest::newRow("accent after a value")
        << QByteArray("[lecture]\ntrames = 3é\n") << QString() << 2 << u"caractère non ASCII"_s;
    QTest::newRow("accent after a line-ending backslash")
        << valid + "[[modeles]]\ndescriptions_usb = [\"\"\"A\\\n  é\"\"\"]\ncompteurs = 2\n"
        << QString() << 5 << u"barre oblique inverse"_s;
    QTest::newRow("unknown table") << valid + "\n[lectures]\ntrames = 3\n"
                                   << u"lectures"_s << 4 << u"clé inconnue"_s;
    QTest::newRow("typo in a table")
        << valid + "[lecture.historique]\ndemarage_ms = 3000\n"
        << u"lecture.historique.demarage_ms"_s << 4 << u"clé inconnue"_s;
    QTest::newRow("typo in a limit") << valid + "[compteur.trames_lues]\nmaxi = 4\n"
                                     << u"compteur.trames_lues.maxi"_s << 4 << u"clé inconnue"_s;
    // Models are numbered from 0 in the key. This text also lacks compteurs, but the unknown key
    // is what gets reported, which points at the typo.
    QTest::newRow("typo in a model")
        << valid + "[[modeles]]\ndescriptions_usb = [\"A\"]\ncompteur = 1\n"
        << u"modeles[0].compteur"_s << 5 << u"clé inconnue"_s;
    // This row and those below that change trames do not begin with the valid text, because TOML
    // refuses a second [lecture] table and that fault would hide the one under test.
    QTest::newRow("frames as text") << QByteArray("[lecture]\ntrames = \"3\"\n")
                                    << u"lecture.trames"_s << 2 << u"nombre entier attendu"_s;
    QTest::newRow("frames not whole") << QByteArray("[lecture]\ntrames = 3.0\n")
                                      << u"lecture.trames"_s << 2 << u"nombre entier attendu"_s;
    QTest::newRow("no frame") << QByteArray("[lecture]\ntrames = 0\n") << u"lecture.trames"_s << 2
                              << u"valeur 0 hors limites : de 1 à 1000"_s;
    QTest::newRow("too many frames") << QByteArray("[lecture]\n\ntrames = 1001\n")
                                     << u"lecture.trames"_s << 3 << u"hors limites"_s;
    QTest::newRow("frame of no time") << valid + "[lecture.standard]\ntrame_ms = 0\n"
                                      << u"lecture.standard.trame_ms"_s << 4 << u"hors limites"_s;
    QTest::newRow("negative start")
        << valid + "[lecture.historique]\ndemarrage_ms = -1\n"
        << u"lecture.historique.demarrage_ms"_s << 4 << u"hors limites"_s;
    // Stands alone because after the valid text the dotted key would belong to [lecture] and be an
    // unknown key.
    QTest::newRow("silence too long") << QByteArray("silence.duree_ms = 600001\n")
                                      << u"silence.duree_ms"_s << 1 << u"hors limites"_s;
    // Placed before the valid text: a key of the top level has to come before the first table
    // header. The same holds for the empty modeles list further down.
    QTest::newRow("table given a value")
        << "compteur = 3\n" + valid << u"compteur"_s << 1 << u"table attendue"_s;
    QTest::newRow("limit given a value")
        << valid + "[compteur]\npremier_octet_ms = 1000\n"
        << u"compteur.premier_octet_ms"_s << 4 << u"table attendue"_s;
    QTest::newRow("bound as text") << valid + "[commutation_ms]\nmax = \"1000\"\n"
                                   << u"commutation_ms.max"_s << 4 << u"nombre attendu"_s;
    QTest::newRow("negative bound") << valid + "[compteur.trames_lues]\nmax = -1\n"
                                    << u"compteur.trames_lues.max"_s << 4 << u"hors limites"_s;
    // Infinity is accepted as a high bound, where it means no limit, but a low bound of inf would
    // leave no value that passes.
    QTest::newRow("low bound of inf") << valid + "[compteur.trames_lues]\nmin = inf\n"
                                      << u"compteur.trames_lues.min"_s << 4 << u"hors limites"_s;
    // Ordering comparisons with nan are all false, so a range test written as "below the least or
    // above the greatest" would let it through. This row holds the reader to refusing it.
    QTest::newRow("nan") << valid + "[compteur.debit_pourcent]\nmax = nan\n"
                         << u"compteur.debit_pourcent.max"_s << 4 << u"hors limites"_s;
    QTest::newRow("infinite margin") << valid + "[silence.octets]\nmarge = inf\n"
                                     << u"silence.octets.marge"_s << 4 << u"hors limites"_s;
    QTest::newRow("low above high")
        << valid + "[compteur.debit_pourcent]\nmax = 80\nmin = 90\n"
        << u"compteur.debit_pourcent.min"_s << 5 << u"min (90) au-dessus de max (80)"_s;
    // No max is given, so 20000 is compared with the default's 15000. Bounds have to be checked
    // after the text is laid over the default, not as each key is read.
    QTest::newRow("low above the default high")
        << valid + "[compteur.premiere_trame_valide_ms]\nmin = 20000\n"
        << u"compteur.premiere_trame_valide_ms.min"_s << 4 << u"au-dessus de max (15000)"_s;
    // Other limits accept max = inf, but the wait for the first byte needs an end.
    QTest::newRow("first byte without limit")
        << valid + "[compteur.premier_octet_ms]\nmax = inf\n"
        << u"compteur.premier_octet_ms.max"_s << 4 << u"délai du premier octet"_s;
    QTest::newRow("first byte not whole")
        << valid + "[compteur.premier_octet_ms]\nmax = 999.5\n"
        << u"compteur.premier_octet_ms.max"_s << 4 << u"un nombre entier de 1 à 600000"_s;
    QTest::newRow("boolean as number") << valid + "[puce]\ncbus0_es = 1\n"
                                       << u"puce.cbus0_es"_s << 4 << u"booléen attendu"_s;
    QTest::newRow("pattern not a pattern")
        << valid + "[puce]\nnumero_serie = '[A-'\n"
        << u"puce.numero_serie"_s << 4 << u"expression régulière invalide"_s;
    QTest::newRow("pattern empty") << valid + "[puce]\nnumero_serie = ''\n"
                                   << u"puce.numero_serie"_s << 4 << u"vide"_s;
    QTest::newRow("no quarantine")
        << valid + "[production]\nechecs_avant_quarantaine = 0\n"
        << u"production.echecs_avant_quarantaine"_s << 4 << u"hors limites"_s;
    QTest::newRow("label with fewer groups than fields")
        << valid +
               "[production]\netiquette_motif = '^(.+)$'\netiquette_champs = [\"numero_serie\", "
               "\"lot\"]\n"
        << u"production.etiquette_motif"_s << 4 << u"1 groupe(s) pour 2 champ(s)"_s;
    QTest::newRow("label field unknown")
        << valid + "[production]\netiquette_champs = [\"serie\"]\n"
        << u"production.etiquette_champs"_s << 4 << u"champ \"serie\" inconnu"_s;
    // The pattern has two groups for the two fields, so the counts agree and the repeated field is
    // the one fault left to find.
    QTest::newRow("label field twice")
        << valid +
               "[production]\netiquette_motif = '^(.)(.)$'\netiquette_champs = [\"lot\", \"lot\"]\n"
        << u"production.etiquette_champs"_s << 5 << u"donné deux fois"_s;
    QTest::newRow("operator twice") << valid + "[production]\noperateurs = [\"Marc\", \"Marc\"]\n"
                                    << u"production.operateurs"_s << 4 << u"donné deux fois"_s;
    QTest::newRow("printer with a slash")
        << valid + "[production]\nimprimante_etiquettes = \"../etiquettes\"\n"
        << u"production.imprimante_etiquettes"_s << 4 << u"nom de file d'impression invalide"_s;
    QTest::newRow("no model") << "modeles = []\n" + valid << u"modeles"_s << 1
                              << u"au moins un modèle"_s;
    QTest::newRow("models as a table") << valid + "[modeles]\ncompteurs = 2\n"
                                       << u"modeles"_s << 3 << u"[[modeles]]"_s;
    QTest::newRow("three meters") << valid +
                                         "[[modeles]]\ndescriptions_usb = [\"A\"]\ncompteurs = 3\n"
                                  << u"modeles[0].compteurs"_s << 5 << u"de 1 à 2"_s;
    // A missing key has no line of its own, so the line is that of the model's [[modeles]] header.
    QTest::newRow("meters missing") << valid + "[[modeles]]\ndescriptions_usb = [\"A\"]\n"
                                    << u"modeles[0].compteurs"_s << 3 << u"clé manquante"_s;
    QTest::newRow("description as text")
        << valid + "[[modeles]]\ndescriptions_usb = \"A\"\ncompteurs = 2\n"
        << u"modeles[0].descriptions_usb"_s << 4 << u"tableau de textes"_s;
    QTest::newRow("empty description")
        << valid + "[[modeles]]\ndescriptions_usb = [\"A\", \"\"]\ncompteurs = 2\n"
        << u"modeles[0].descriptions_usb"_s << 4 << u"description vide"_s;
    QTest::newRow("description in two models")
        << valid + "[[modeles]]\ndescriptions_usb = [\"A\"]\ncompteurs = 2\n"
                   "[[modeles]]\ndescriptions_usb = [\"B\",\n  \"A\"]\ncompteurs = 1\n"
        << u"modeles[1].descriptions_usb"_s << 8 << u"déjà donnée à modeles[0]"_s;
}

void TestStationProfile::refused() {
    QFETCH(QByteArray, text);
    QFETCH(QString, key);
    QFETCH(int, line);
    QFETCH(QString, said);
    const station::ProfileParse parse =
        station::ParseStationProfile(std::string_view(text.constData(), text.size()));
    // Nothing of a refused text is kept, not even what came before its fault.
    QVERIFY(!parse.profile.has_value());
    // Key and line must match exactly, while the message need only contain the expected part, so
    // its wording can grow without touching the rows.
    QCOMPARE(QString::fromStdString(parse.error.key), key);
    QCOMPARE(parse.error.line, line);
    QVERIFY2(QString::fromStdString(parse.error.message).contains(said),
             parse.error.message.c_str());
}

// The operator's text names the file, the line and the key, and the file
// gives no profile.
void TestStationProfile::refusedFileNamesItself() {
    QTemporaryDir folder;
    const QString file = WriteFile(folder, u"atelier.toml"_s,
                                   "[lecture]\ntrames = 7\n[lecture.standard]\n"
                                   "trame_ms = 2500\nmarge = 10\n");
    const station::ProfileLoad load = station::LoadProfileFile(file);
    QVERIFY(!load.loaded);
    // The whole message is compared, punctuation included. marge is a key of limits such as
    // silence.octets but not of lecture.standard, so it is unknown here, on the fifth line.
    QCOMPARE(load.error, file + u", ligne 5, clé lecture.standard.marge : clé inconnue"_s);

    const station::ProfileLoad syntax =
        station::LoadProfileFile(WriteFile(folder, u"syntaxe.toml"_s, "trames = = 3\n"));
    QVERIFY(!syntax.loaded);
    // A syntax fault gives a column in place of a key. The column number is left open by this
    // check.
    QVERIFY2(syntax.error.contains(u"syntaxe.toml, ligne 1, colonne "_s), qPrintable(syntax.error));
}

void TestStationProfile::unreadableFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << u"absent.toml"_s << u"fichier introuvable"_s;
    QTest::newRow("a folder") << u"dossier"_s << u"ce n'est pas un fichier"_s;
    QTest::newRow("too large") << u"grand.toml"_s << u"trop grand"_s;
    // The escape character must show as the visible text \x1B, since a raw one could drive the
    // terminal that prints the error.
    QTest::newRow("a control character in its name")
        << u"profil\x1b[2J.toml"_s << u"profil\\x1B[2J.toml"_s;
}

void TestStationProfile::unreadableFiles() {
    QFETCH(QString, name);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(u"dossier"_s));
    // One byte over 1 MiB, all of it a single comment. As TOML it would be accepted, so the size
    // alone can cause the refusal.
    WriteFile(folder, u"grand.toml"_s, QByteArray(1024 * 1024 + 1, '#'));
    // trames outside [lecture] is an unknown key, so the load fails and its error has to quote the
    // file name.
    WriteFile(folder, u"profil\x1b[2J.toml"_s, "trames = 3\n");
    const station::ProfileLoad load = station::LoadProfileFile(folder.filePath(name));
    QVERIFY(!load.loaded);
    QVERIFY2(load.error.contains(said), qPrintable(load.error));
    // Checked for every row, so no error text may carry a raw escape character.
    QVERIFY2(!load.error.contains(u'\x1b'), qPrintable(load.error));
}

void TestStationProfile::hashFollowsTheBytes() {
    QTemporaryDir folder;
    const QByteArray example = QByteArray::fromStdString(station::ExampleProfileText());
    const QString file = WriteFile(folder, u"atelier.toml"_s, example);

    const station::ProfileLoad first = station::LoadProfileFile(file);
    QVERIFY2(first.loaded, qPrintable(first.error));
    QCOMPARE(first.loaded->name, u"atelier.toml"_s);
    QCOMPARE(first.loaded->file, file);
    QVERIFY(first.loaded->profile == station::DefaultStationProfile());
    // Compared with an independent tool, so a mistake in the program's own hashing cannot confirm
    // itself.
    QCOMPARE(first.loaded->sha256, Sha256Sum(file));
    // Sha256Sum gives an empty text on failure, which would equal an empty hash. The check of the
    // form rules that out, and fixes lower-case digits.
    QVERIFY(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(first.loaded->sha256).hasMatch());

    // The built-in profile carries the hash of the very text that
    // --profil-exemple prints.
    const station::LoadedProfile builtIn = station::BuiltInProfile();
    QCOMPARE(builtIn.name, u"défaut"_s);
    QVERIFY(builtIn.file.isEmpty());
    QCOMPARE(builtIn.sha256, first.loaded->sha256);

    // Read again: the same hash.
    QCOMPARE(station::LoadProfileFile(file).loaded->sha256, first.loaded->sha256);

    // One byte of a comment changed: the same profile, another hash.
    QByteArray changed = example;
    // The example must contain this word, because indexOf gives -1 when it is not found. It must
    // also stand in a comment, or the profiles compared below would differ. One letter is replaced
    // by another, so the size stays the same.
    changed[changed.indexOf("QUALVEN")] = 'q';
    const QString other = WriteFile(folder, u"atelier-2.toml"_s, changed);
    const station::ProfileLoad second = station::LoadProfileFile(other);
    QVERIFY2(second.loaded, qPrintable(second.error));
    QVERIFY(second.loaded->profile == first.loaded->profile);
    QVERIFY(second.loaded->sha256 != first.loaded->sha256);
    QCOMPARE(second.loaded->sha256, Sha256Sum(other));
}

// Runs under a QCoreApplication, without a display; the include after it brings in the code moc
// generates for the class above.
QTEST_GUILESS_MAIN(TestStationProfile)
#include "tst_station_profile.moc"
