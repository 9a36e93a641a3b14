/*
 * Drives a frames::FrameLog on a real temporary folder and checks the bytes it leaves on disk and
 * the failures it reports. The tests append small frames through LogBench, which gathers the
 * reports in a vector, and between appends they delete, move, replace or block the log file or its
 * folder. The log is expected to write to whatever stands under its name at that moment, and to
 * report a run of failures once, until a success or a new session makes the next failure count as
 * new.
 */
#include "frames/frame_log.h"
#include "frames/frame_log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;
using tic::Meter;

// Lets the enum be used in addColumn and QFETCH; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(tic::Meter)
Q_DECLARE_METATYPE(tic::Mode)

namespace {

// A missing file reads as empty, so an expected empty array also stands for "no such file".
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A frame log in a fresh program folder, keeping what it reports.
struct LogBench {
    // The order of the members matters: log needs the folder's path when it is built, and its
    // callback writes to reports, which must exist before log and outlive it. The callback holds
    // this, so a bench must stay where it was created.
    QTemporaryDir programFolder;
    std::vector<std::string> reports;
    frames::FrameLog log{programFolder.path().toStdString(), [this](const std::string& text) {
                              reports.push_back(text);
                          }};

    QString Folder() const { return programFolder.filePath(u"enregistrements"_s); }
    QString File(const QString& name) const { return Folder() + u'/' + name; }
    // Meter and mode are fixed, so these frames go to TIC2STAND.txt.
    bool Append(std::string_view frame) {
        return log.Append(frame, tic::Meter::Meter2, tic::Mode::Standard);
    }
};

enum class Cause { DirectoryAtName, DeviceAtName, FifoAtName, FileAtFolderName };

// What happens to the log between two frames while reading.
enum class Meddling {
    Nothing,
    FileMoved,
    FileDeleted,
    FolderMoved,
    FolderDeleted,
    FileReplaced,
    FileEmptied,
    FileMovedBack,
};

} // namespace

class TestFrameLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileName_data();
    void fileName();
    void appendsFramesByteForByte();
    void recreatesFolderRemovedWhileReading();
    void failureShownOncePerEpisode_data();
    void failureShownOncePerEpisode();
    void newSessionShowsAFailureAgain();
    void followsTheFileOnDisk_data();
    void followsTheFileOnDisk();
};

void TestFrameLog::fileName_data() {
    QTest::addColumn<tic::Meter>("meter");
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<QString>("name");

    const struct {
        tic::Meter meter;
        const char* meterPart;
    } meters[] = {{tic::Meter::Meter1, "1"}, {tic::Meter::Meter2, "2"}, {tic::Meter::None, ""}};
    // None leaves its part of the name empty: Meter1 without a mode gives TIC1.txt, and no meter
    // in Historique gives TICHISTO.txt. The two tables make nine rows.
    const struct {
        tic::Mode mode;
        const char* modePart;
    } modes[] = {
        {tic::Mode::Historique, "HISTO"}, {tic::Mode::Standard, "STAND"}, {tic::Mode::None, ""}};
    for (const auto& meter : meters) {
        for (const auto& mode : modes) {
            const QString name = u"TIC%1%2.txt"_s.arg(QLatin1StringView(meter.meterPart),
                                                      QLatin1StringView(mode.modePart));
            QTest::newRow(qPrintable(name)) << meter.meter << mode.mode << name;
        }
    }
}

void TestFrameLog::fileName() {
    QFETCH(tic::Meter, meter);
    QFETCH(tic::Mode, mode);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(frames::FrameLogFileName(meter, mode)), name);
}

void TestFrameLog::appendsFramesByteForByte() {
    LogBench bench;
    const char firstBytes[] = "\x02\nADCO 0\0\x80\xff L\r\x03";
    // The length is given because the bytes hold a NUL: built from the bare pointer, the string
    // would stop after "ADCO 0". The 1 leaves out the literal's own terminator.
    const std::string first(firstBytes, sizeof firstBytes - 1);
    const std::string second = "\x02\r\x03";
    QVERIFY(bench.Append(first));
    QVERIFY(bench.Append(second));
    // Goes past the bench's Append to reach a second file from the same log, which shows that
    // frames of different meters do not mix.
    QVERIFY(bench.log.Append(second, tic::Meter::None, tic::Mode::Historique));

    // The frames follow one another directly, with nothing added between them.
    QCOMPARE(ReadAll(bench.File(u"TIC2STAND.txt"_s)), QByteArray::fromStdString(first + second));
    QCOMPARE(ReadAll(bench.File(u"TICHISTO.txt"_s)), QByteArray::fromStdString(second));
    QCOMPARE(bench.reports.size(), 0u);
}

void TestFrameLog::recreatesFolderRemovedWhileReading() {
    LogBench bench;
    // The literal is split because \x takes in the hexadecimal digits that follow: "\x02A" would
    // be the single byte 0x2A.
    QVERIFY(bench.Append("\x02"
                         "A\r\x03"));
    QVERIFY(QDir(bench.Folder()).removeRecursively());
    QVERIFY(bench.Append("\x02"
                         "B\r\x03"));
    // Frame A went with the folder; the new file starts with B.
    QCOMPARE(ReadAll(bench.File(u"TIC2STAND.txt"_s)), "\x02"_ba
                                                      "B\r\x03");
}

void TestFrameLog::failureShownOncePerEpisode_data() {
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("reason");

    QTest::newRow("name taken by a directory") << Cause::DirectoryAtName << u"Is a directory"_s;
    // /dev/full would fail every write as a full disk does, yet a device is
    // never taken for the log.
    QTest::newRow("name taken by a device")
        << Cause::DeviceAtName << QString::fromUtf8(frames::detail::NotRegularFileReason);
    // By default, opening a FIFO to write waits for a reader, so a log that did not look at the
    // file type first could hang here.
    QTest::newRow("name taken by a FIFO")
        << Cause::FifoAtName << QString::fromUtf8(frames::detail::NotRegularFileReason);
    QTest::newRow("folder name taken by a file") << Cause::FileAtFolderName << u"File exists"_s;
}

void TestFrameLog::failureShownOncePerEpisode() {
    QFETCH(Cause, cause);
    QFETCH(QString, reason);

    LogBench bench;
    const QString file = bench.File(u"TIC2STAND.txt"_s);
    // The first three causes put something inside the folder, so it must exist before the log has
    // made it.
    QVERIFY(QDir().mkpath(bench.Folder()));
    const auto setCause = [&] {
        switch (cause) {
        case Cause::DirectoryAtName:
            return QDir().mkdir(file);
        case Cause::DeviceAtName:
            return QFile::link(u"/dev/full"_s, file);
        case Cause::FifoAtName:
            return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
        case Cause::FileAtFolderName:
            // The folder goes first to free its name, then an empty file takes it. The temporary
            // QFile closes at once, but the file stays.
            return QDir(bench.Folder()).removeRecursively() &&
                   QFile(bench.Folder()).open(QIODevice::WriteOnly);
        }
        return false;
    };
    const auto removeCause = [&] {
        // Whatever stands at the folder's name is removed, with the cause inside it if it is a
        // folder. A link to the device goes without touching the device. The log then has to make
        // the folder again by itself.
        return QFileInfo(bench.Folder()).isDir() ? QDir(bench.Folder()).removeRecursively()
                                                 : QFile::remove(bench.Folder());
    };

    QVERIFY(setCause());
    QVERIFY(!bench.Append("\x02"
                          "lost 1\r\x03"));
    QVERIFY(!bench.Append("\x02"
                          "lost 2\r\x03"));
    // Two frames were lost, but the second failure belongs to the same episode and adds no report.
    QCOMPARE(bench.reports.size(), 1u);
    const QString report = QString::fromStdString(bench.reports.front());
    QVERIFY2(report.startsWith(u"Trame non enregistrée dans "_s + file), qPrintable(report));
    QVERIFY2(report.endsWith(reason), qPrintable(report));

    QVERIFY(removeCause());
    QVERIFY(bench.Append("\x02"
                         "saved\r\x03"));
    // Frames lost during the failure are not kept and written later; the file starts with the
    // first one saved.
    QCOMPARE(ReadAll(file), "\x02"_ba
                            "saved\r\x03");
    QCOMPARE(bench.reports.size(), 1u);

    // After a success, the next failure is a new episode and shown again.
    QVERIFY(QFile::remove(file));
    QVERIFY(setCause());
    QVERIFY(!bench.Append("\x02"
                          "lost 3\r\x03"));
    QCOMPARE(bench.reports.size(), 2u);
}

void TestFrameLog::newSessionShowsAFailureAgain() {
    LogBench bench;
    // Makes a directory under the log file's own name, so that appending fails until the end of
    // the test.
    QVERIFY(QDir().mkpath(bench.File(u"TIC2STAND.txt"_s)));
    QVERIFY(!bench.Append("\x02"
                          "lost 1\r\x03"));
    bench.log.BeginSession();
    QVERIFY(!bench.Append("\x02"
                          "lost 2\r\x03"));
    QVERIFY(!bench.Append("\x02"
                          "lost 3\r\x03"));
    // The first loss is reported, the second again because a session began in between, and the
    // third is not: two reports for three lost frames.
    QCOMPARE(bench.reports.size(), 2u);
}

void TestFrameLog::followsTheFileOnDisk_data() {
    QTest::addColumn<Meddling>("meddling");
    // The bytes then under the log's name and under the name it was moved to.
    QTest::addColumn<QByteArray>("atLogName");
    QTest::addColumn<QByteArray>("atMovedName");

    // The first frame is written before the meddling, the other two after it. The third shows that
    // the log stays with the file it found for the second.
    const QByteArray first = "\x02"
                             "A 1\r\x03";
    const QByteArray second = "\x02"
                              "B 2\r\x03";
    const QByteArray third = "\x02"
                             "C 3\r\x03";
    QTest::newRow("nothing") << Meddling::Nothing << first + second + third << QByteArray();
    // The moved file must keep just the first frame: a log that went on writing to its open file
    // would add the others there.
    QTest::newRow("file moved") << Meddling::FileMoved << second + third << first;
    QTest::newRow("file deleted") << Meddling::FileDeleted << second + third << QByteArray();
    QTest::newRow("folder moved") << Meddling::FolderMoved << second + third << first;
    QTest::newRow("folder deleted") << Meddling::FolderDeleted << second + third << QByteArray();
    // The first frame is gone with the file that was replaced, and the new content is appended to,
    // not overwritten.
    QTest::newRow("file replaced by another")
        << Meddling::FileReplaced << "other\n"_ba + second + third << QByteArray();
    QTest::newRow("file emptied") << Meddling::FileEmptied << second + third << QByteArray();
    QTest::newRow("file moved away and back")
        << Meddling::FileMovedBack << first + second + third << QByteArray();
}

void TestFrameLog::followsTheFileOnDisk() {
    QFETCH(Meddling, meddling);
    QFETCH(QByteArray, atLogName);
    QFETCH(QByteArray, atMovedName);

    LogBench bench;
    const QString file = bench.File(u"TIC2STAND.txt"_s);
    const QString movedFolder = bench.programFolder.filePath(u"ailleurs"_s);
    const QString movedFile = movedFolder + u"/TIC2STAND.txt"_s;
    QVERIFY(QDir().mkpath(movedFolder));
    const auto meddle = [&] {
        switch (meddling) {
        case Meddling::Nothing:
            return true;
        case Meddling::FileMoved:
            return QFile::rename(file, movedFile);
        case Meddling::FileDeleted:
            return QFile::remove(file);
        case Meddling::FolderMoved:
            // The target folder made above has to go before the rename, as its name must be free.
            // The old log then lies at movedFile, the same path as when the file alone is moved.
            return QDir(movedFolder).removeRecursively() &&
                   QDir().rename(bench.Folder(), movedFolder);
        case Meddling::FolderDeleted:
            return QDir(bench.Folder()).removeRecursively();
        case Meddling::FileReplaced: {
            // Written beside, then renamed over the log, as editors save.
            const QString other = movedFolder + u"/other"_s;
            QFile replacement(other);
            if (!replacement.open(QIODevice::WriteOnly) || replacement.write("other\n") != 6) {
                return false;
            }
            replacement.close();
            // The system's rename puts the new file over the log in one step, where QFile::rename
            // refuses a name already in use.
            return ::rename(QFile::encodeName(other).constData(),
                            QFile::encodeName(file).constData()) == 0;
        }
        case Meddling::FileEmptied:
            // The file stays the same and just loses its content. A writer that kept its old
            // position would leave a gap of NUL bytes before the next frame.
            return QFile::resize(file, 0);
        case Meddling::FileMovedBack:
            return QFile::rename(file, movedFile) && QFile::rename(movedFile, file);
        }
        return false;
    };

    QVERIFY(bench.Append("\x02"
                         "A 1\r\x03"));
    QVERIFY(meddle());
    QVERIFY(bench.Append("\x02"
                         "B 2\r\x03"));
    QVERIFY(bench.Append("\x02"
                         "C 3\r\x03"));

    QCOMPARE(ReadAll(file), atLogName);
    QCOMPARE(ReadAll(movedFile), atMovedName);
    // Following the file is part of normal work, so none of these changes may produce a report.
    QCOMPARE(bench.reports.size(), 0u);
}

QTEST_GUILESS_MAIN(TestFrameLog)
#include "tst_frame_log.moc"
