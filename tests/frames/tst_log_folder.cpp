/*
 * Checks where frame logs are saved and what happens when they cannot be. ChooseLogFolder takes
 * the program's folder, the application data folder and a probe that tells whether files can be
 * made in a folder, and returns a parent folder with the reason for the choice. The rule is tested
 * with a made-up probe, then the real probe is tried on temporary folders. The last test joins the
 * choice to a FrameLog that first fails and then recovers.
 */
#include "frames/frame_log.h"
#include "frames/log_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

// Lets Place be a column type in the test table, to be read back with QFETCH.
Q_DECLARE_METATYPE(frames::LogFolderChoice::Place)

class LogFolderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
    void nowhereWithoutApplicationDataFolder();
    void probeOnRealFolders();
    void neitherWritableReportsAndReadingGoesOn();
};

// Which folders files can be made in is given by name, so that the rule is
// seen whole even as root, whom permission bits never stop.
void LogFolderTest::rule_data() {
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QStringList>("writable");
    QTest::addColumn<frames::LogFolderChoice::Place>("place");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("programFolderKnown");

    using Place = frames::LogFolderChoice::Place;
    const QString program = u"/opt/qualven"_s;
    // The probe is asked about this subfolder, while the choice returns its parent, so both paths
    // appear in the rows.
    const QString logsBeside = u"/opt/qualven/enregistrements"_s;
    const QString appData = u"/home/op/.local/share/qualven"_s;
    QTest::newRow("writable program folder")
        << program << QStringList{logsBeside, appData} << Place::BesideProgram << program << true;
    QTest::newRow("read-only program folder")
        << program << QStringList{appData} << Place::ApplicationData << appData << true;
    // The application data folder is still chosen when it takes no files. The failure then shows
    // when a frame is saved, where it can be reported.
    QTest::newRow("neither writable")
        << program << QStringList{} << Place::ApplicationData << appData << true;
    QTest::newRow("unknown program folder")
        << QString() << QStringList{appData} << Place::ApplicationData << appData << false;
    // An installed program never writes under the system's program folders,
    // even when it can (as root).
    for (const QString& installed :
         {u"/usr/bin"_s, u"/usr/local/bin"_s, u"/usr/games"_s, u"/usr/lib/qualven"_s, u"/usr"_s,
          u"/bin"_s, u"/sbin"_s, u"/usr/bin/"_s, u"/usr/./bin"_s}) {
        // For "/usr/bin" the list holds "/usr/bin/enregistrements", so the probe would agree, yet
        // application data must win. The forms "/usr/bin/" and "/usr/./bin" must be recognised as
        // the same system folder.
        QTest::newRow(qPrintable(u"system folder "_s + installed))
            << installed << QStringList{installed + u"/enregistrements"_s, appData}
            << Place::ApplicationData << appData << true;
    }
    // These only resemble system folders. "/usrx" and "/binaries" begin with the same letters as
    // "/usr" and "/bin", so whole path parts have to be compared, and a "bin" deeper in the path
    // does not count.
    for (const QString& beside :
         {u"/usrx/bin"_s, u"/home/op/bin"_s, u"/opt/bin"_s, u"/binaries"_s}) {
        QTest::newRow(qPrintable(u"own folder "_s + beside))
            << beside << QStringList{beside + u"/enregistrements"_s, appData}
            << Place::BesideProgram << beside << true;
    }
    // A relative folder would depend on where the program was started. It is treated like an
    // unknown one, even though the probe would accept it.
    QTest::newRow("relative program folder is never used")
        << u"bin"_s << QStringList{u"bin/enregistrements"_s, appData} << Place::ApplicationData
        << appData << false;
}

void LogFolderTest::rule() {
    QFETCH(QString, programFolder);
    QFETCH(QStringList, writable);
    QFETCH(frames::LogFolderChoice::Place, place);
    QFETCH(QString, parent);
    QFETCH(bool, programFolderKnown);
    std::vector<fs::path> probed;
    const auto probe = [&](const fs::path& folder) {
        // Records what is asked, so that the order of the questions can be checked as well as the
        // answer.
        probed.push_back(folder);
        return writable.contains(QString::fromStdString(folder.string()));
    };

    const frames::LogFolderChoice choice = frames::ChooseLogFolder(
        programFolder.toStdString(), "/home/op/.local/share/qualven", probe);

    QCOMPARE(choice.place, place);
    QCOMPARE(QString::fromStdString(choice.parent.string()), parent);
    QCOMPARE(choice.programFolderKnown, programFolderKnown);
    QVERIFY(choice.parent.is_absolute());
    // The folder beside the program must be the first one asked about, with the log subfolder
    // already added to it.
    if (place == frames::LogFolderChoice::Place::BesideProgram)
        QCOMPARE(probed.front(), fs::path(programFolder.toStdString()) / "enregistrements");
}

// No home and a program folder that takes no files: nowhere, never a
// folder relative to where the program was started.
void LogFolderTest::nowhereWithoutApplicationDataFolder() {
    const frames::LogFolderChoice choice =
        frames::ChooseLogFolder("/opt/qualven", {}, [](const fs::path&) { return false; });
    QCOMPARE(choice.place, frames::LogFolderChoice::Place::Nowhere);
    QVERIFY(choice.parent.empty());

    // With a program folder that takes files, the lack of an application data folder does not
    // matter.
    const frames::LogFolderChoice beside =
        frames::ChooseLogFolder("/opt/qualven", {}, [](const fs::path&) { return true; });
    QCOMPARE(beside.place, frames::LogFolderChoice::Place::BesideProgram);
}

void LogFolderTest::probeOnRealFolders() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const fs::path folder = root.path().toStdString();
    QFile regular(root.filePath(u"file"_s));
    // Opening for writing creates the file, which is all that is needed: an ordinary file standing
    // where a folder would have to be.
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();

    QVERIFY(frames::CanMakeFilesIn(folder));
    // Neither level exists yet. The answer is still yes, because both can be made under a writable
    // folder.
    QVERIFY(frames::CanMakeFilesIn(folder / "missing" / "enregistrements"));
    QVERIFY(!frames::CanMakeFilesIn(folder / "file"));
    QVERIFY(!frames::CanMakeFilesIn(folder / "file" / "enregistrements"));
}

// No folder can be made under a regular file, whoever runs the test: the
// chosen folder fails, the frame log says so once, and later frames are
// saved as soon as the folder can be made.
void LogFolderTest::neitherWritableReportsAndReadingGoesOn() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QFile regular(root.filePath(u"file"_s));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();
    const fs::path blocked = fs::path(root.path().toStdString()) / "file";
    // No probe is passed, so the real one is used. Both candidates lie under the regular file and
    // both fail.
    const frames::LogFolderChoice choice =
        frames::ChooseLogFolder(blocked / "program", blocked / "data");
    QCOMPARE(choice.place, frames::LogFolderChoice::Place::ApplicationData);

    std::vector<std::string> failures;
    frames::FrameLog log(choice.parent, [&](const std::string& text) { failures.push_back(text); });
    const std::string frame = "\x02"
                              "ADCO 021728123456 =\r\x03";
    QVERIFY(!log.Append(frame, tic::Meter::Meter1, tic::Mode::Historique));
    QVERIFY(!log.Append(frame, tic::Meter::Meter1, tic::Mode::Historique));
    // Two frames were refused but only one message came, so a lasting failure does not repeat
    // itself for every frame.
    QCOMPARE(failures.size(), std::size_t(1));
    // The literal is split after the accent because the "e" that follows would be read as part of
    // the hex escape.
    QVERIFY(failures[0].starts_with("Trame non enregistr\xc3\xa9"
                                    "e dans "));
    QVERIFY(failures[0].find((blocked / "data" / "enregistrements").string()) != std::string::npos);

    // A folder takes the place of the file, up to "data" only. The same log object must then make
    // "enregistrements" itself and save again without being rebuilt.
    QVERIFY(QFile::remove(root.filePath(u"file"_s)));
    QVERIFY(QDir().mkpath(root.filePath(u"file/data"_s)));
    QVERIFY(log.Append(frame, tic::Meter::Meter1, tic::Mode::Historique));
    QFile saved(root.filePath(u"file/data/enregistrements/TIC1HISTO.txt"_s));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file holds the frame once: the two refused earlier were not kept back and written later.
    // It is read while the log is still open, so Append must already have passed its bytes on.
    QCOMPARE(saved.readAll().toStdString(), frame);
}

QTEST_GUILESS_MAIN(LogFolderTest)
#include "tst_log_folder.moc"
