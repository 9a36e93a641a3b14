// The station profile as the start-up chooses it (--profil, the setting
// station/profil, the built-in one), refused whole before the station is
// made, and what every check of the station then asks.
#include "app/command_line.h"
#include "app/station_start.h"
#include "commands/check_command.h"
#include "sim/simulated_box.h"
#include "station/station_settings.h"
#include "tests/boxcheck/check_rig.h"
#include "tests/station/station_rig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A profile file in folder: the check's short limits, then more.
QString WriteProfile(const QTemporaryDir& folder, const QString& name, const QByteArray& more) {
    // The fast profile's text comes first and more is appended to it, so more has to open its own
    // table, as "[lecture]" does. A failure ends the process through qFatal, because a QVERIFY in
    // a helper could not stop the calling test.
    QFile fast(stationrig::FastProfileFile());
    if (!fast.open(QIODevice::ReadOnly))
        qFatal("cannot read the fast profile");
    QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(fast.readAll() + more) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void SetProfileSetting(const QString& file) {
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    settings->setValue(QString::fromLatin1(station::ProfileSetting), file);
    // Writes the value out at once, so that settings opened afterwards find it.
    settings->sync();
}

// Puts a program name before the arguments, as a real command line has: "--check" alone becomes
// "qualven-tests --check". An action other than Run ends the process with the parser's text.
app::CommandLine Parsed(const QStringList& arguments) {
    app::CommandLine commandLine =
        app::ParseCommandLine(QStringList{u"qualven-tests"_s} + arguments);
    if (commandLine.action != app::CommandLine::Action::Run)
        qFatal("%s", qPrintable(commandLine.text));
    return commandLine;
}

} // namespace

// The tests share two profile files written once, atelier.toml with 4 frames and ligne-2.toml with
// 5, and one settings store that is emptied before each row.
class TestStationStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void profileChosen_data();
    void profileChosen();
    void refusedProfileMakesNoStation_data();
    void refusedProfileMakesNoStation();
    void checkAsksTheProfilesFrames_data();
    void checkAsksTheProfilesFrames();
    void helpNamesTheProfile();

private:
    // The user's settings, away from the real ones.
    QTemporaryDir configHome_;
    QTemporaryDir folder_;
    QString workshop_;
    QString line2_;
};

void TestStationStart::initTestCase() {
    QVERIFY(configHome_.isValid());
    // Has to come before the first OpenSettings. QSettings looks for user files under this folder,
    // and init, which runs next, would otherwise clear the user's own settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
    workshop_ = WriteProfile(folder_, u"atelier.toml"_s, "[lecture]\ntrames = 4\n");
    line2_ = WriteProfile(folder_, u"ligne-2.toml"_s, "[lecture]\ntrames = 5\n");
}

// Runs before every data row. Without it the profile set by one row would still be chosen in the
// next, and the rows that expect the built-in profile would fail.
void TestStationStart::init() {
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    settings->clear();
    settings->sync();
}

void TestStationStart::profileChosen_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setting"); // "atelier", "ligne-2" or none
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("silenceMs");
    // The type is registered by Qt itself, so the list of meters can be a column like the others.
    QTest::addColumn<std::vector<int>>("meters");
    QTest::newRow("none") << QStringList{} << QString() << u"défaut"_s << 3 << 2000
                          << std::vector<int>{1, 2};
    // The 300 ms of silence come from the fast profile's text, against 2000 ms in the built-in
    // one, so this column shows which profile was really used.
    QTest::newRow("the setting's")
        << QStringList{} << u"atelier"_s << u"atelier.toml"_s << 4 << 300 << std::vector<int>{1, 2};
    QTest::newRow("--profil over the setting")
        << QStringList{u"--profil"_s, u"ligne-2"_s} << u"atelier"_s << u"ligne-2.toml"_s << 5 << 300
        << std::vector<int>{1, 2};
    // Only what the command line names is replaced: frames go from the profile's 5 to 2 and the
    // meters become 2 alone, while the silence stays at the profile's 300 ms.
    QTest::newRow("--frames over the profile")
        << QStringList{u"--check"_s, u"--frames"_s, u"2"_s,      u"--meters"_s,
                       u"2"_s,       u"--profil"_s, u"ligne-2"_s}
        << QString() << u"ligne-2.toml"_s << 2 << 300 << std::vector<int>{2};
    QTest::newRow("--frames over the built-in profile")
        << QStringList{u"--check"_s, u"--frames=7"_s} << QString() << u"défaut"_s << 7 << 2000
        << std::vector<int>{1, 2};
}

void TestStationStart::profileChosen() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, setting);
    QFETCH(QString, name);
    QFETCH(int, frames);
    QFETCH(int, silenceMs);
    QFETCH(std::vector<int>, meters);
    const QHash<QString, QString> files{{u"atelier"_s, workshop_}, {u"ligne-2"_s, line2_}};
    // Rows name the files by short words, and the real paths in the temporary folder are put in
    // here: "--profil ligne-2" becomes "--profil" and the full path of ligne-2.toml.
    arguments.replaceInStrings(u"ligne-2"_s, line2_);
    if (!setting.isEmpty())
        SetProfileSetting(files[setting]);
    sim::SimulatedBox box(checkrig::FastBox(sim::SimulatedFault::None));
    const app::StartedStation started =
        app::StartStation(Parsed(arguments), box.Driver(), folder_.path().toStdString());
    QVERIFY2(started.station, qPrintable(started.profileError));
    const station::LoadedProfile& profile = started.station->Profile();
    QCOMPARE(profile.name, name);
    // The part before the first dot is the key: "atelier.toml" gives "atelier" and so the workshop
    // file. "défaut" is not in the table and gives an empty string, as the built-in profile has no
    // file.
    QCOMPARE(profile.file, files.value(name.section(u'.', 0, 0)));
    // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
    QCOMPARE(profile.sha256.size(), 64);
    const boxcheck::CheckOptions& options = started.station->CheckOptions();
    QCOMPARE(options.frames, frames);
    QCOMPARE(options.limits.silence, std::chrono::milliseconds(silenceMs));
    QCOMPARE(options.meters, meters);
    if (profile.file.isEmpty())
        QCOMPARE(profile.sha256, station::BuiltInProfile().sha256);
}

void TestStationStart::refusedProfileMakesNoStation_data() {
    QTest::addColumn<bool>("fromSetting");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    // A valid change first: it must not reach the station either.
    QTest::newRow("--profil") << false << QByteArray("[lecture]\ntrames = 9\ntrame = 1\n")
                              << u", ligne 3, clé lecture.trame : clé inconnue"_s;
    // The quoted "oui" is a string where a boolean is wanted, and it stands on the fourth line of
    // the text, the line the message must name.
    QTest::newRow("the setting")
        << true << QByteArray("[lecture]\ntrames = 9\n[puce]\ncbus0_es = \"oui\"\n")
        << u", ligne 4, clé puce.cbus0_es : booléen attendu : true ou false"_s;
}

void TestStationStart::refusedProfileMakesNoStation() {
    QFETCH(bool, fromSetting);
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"casse.toml"_s);
    QFile output(file);
    // The text is written alone, without the fast profile before it, so that the line numbers in
    // the expected messages count from the start of the row's text.
    QVERIFY(output.open(QIODevice::WriteOnly) && output.write(text) == text.size());
    // The file object is still in scope when the station starts, so it is closed here to put the
    // buffered text on disk first.
    output.close();
    QStringList arguments{u"--check"_s};
    if (fromSetting)
        SetProfileSetting(file);
    else
        arguments << u"--profil"_s << file;
    sim::SimulatedBox box(checkrig::FastBox(sim::SimulatedFault::None));
    const app::StartedStation started =
        app::StartStation(Parsed(arguments), box.Driver(), folder.path().toStdString());
    QVERIFY(!started.station);
    // A refusal comes before the log store is opened too, not just before the station is made.
    QVERIFY(!started.store.store);
    // The origin "réglage station/profil" is named only when the path came from the settings; with
    // --profil the message goes straight to the file.
    const QString expected = u"Profil de station refusé : "_s +
                             (fromSetting ? u"réglage station/profil, "_s : QString()) + file +
                             said;
    QCOMPARE(started.profileError, expected);
}

void TestStationStart::checkAsksTheProfilesFrames_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("read");
    QTest::newRow("the profile's frames") << QStringList{} << u"(Historique, 4 trame(s)"_s;
    // The arguments of the row follow --profil with the workshop file, so 2 must win over that
    // file's 4 frames.
    QTest::newRow("--frames") << QStringList{u"--frames"_s, u"2"_s} << u"(Historique, 2 trame(s)"_s;
}

// What the check asks of a meter comes from the profile, through the station
// that every door uses.
void TestStationStart::checkAsksTheProfilesFrames() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, read);
    sim::SimulatedBox box(checkrig::FastBox(sim::SimulatedFault::None));
    QTemporaryDir folder;
    const app::StartedStation started = app::StartStation(
        Parsed(QStringList{u"--check"_s, u"--meters"_s, u"1"_s, u"--profil"_s, workshop_} +
               arguments),
        box.Driver(), folder.path().toStdString());
    QVERIFY2(started.station, qPrintable(started.profileError));
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QCOMPARE(commands::RunCheckCommand(*started.station, {}, outStream, errStream), 0);
    const QStringList meter1 = out.split(u'\n').filter(u"Compteur 1 : OK"_s);
    // Exactly one line may report meter 1, and the check also guards the index 0 used next.
    QCOMPARE(meter1.size(), 1);
    QVERIFY2(meter1[0].contains(read), qPrintable(meter1[0]));
}

void TestStationStart::helpNamesTheProfile() {
    // init has emptied the settings, so the first report must fall back to the built-in profile.
    const std::unique_ptr<QSettings> settings = station::OpenSettings();
    QCOMPARE(app::ProfileReport(Parsed({}), *settings),
             "Station profile: défaut (built in), SHA-256 " +
                 station::BuiltInProfile().sha256.toStdString() + '\n');
    const station::ProfileLoad workshop = station::LoadProfileFile(workshop_);
    QVERIFY(workshop.loaded);
    QCOMPARE(app::ProfileReport(Parsed({u"--profil"_s, workshop_}), *settings),
             "Station profile: " + workshop_.toStdString() + ", SHA-256 " +
                 workshop.loaded->sha256.toStdString() + '\n');
    // No file of this name is ever written. QSettings objects on the same file share their values
    // within a process, so the settings opened above see the change, and the report must give the
    // refusal as text.
    SetProfileSetting(folder_.filePath(u"absent.toml"_s));
    QCOMPARE(app::ProfileReport(Parsed({}), *settings),
             "Station profile refused: réglage station/profil, " +
                 folder_.filePath(u"absent.toml"_s).toStdString() + " : fichier introuvable\n");
}

// These tests use no windows, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestStationStart)
#include "tst_station_start.moc"
