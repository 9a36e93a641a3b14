/*
 * Starts the built program through /bin/sh with --check --simulate and examines what it leaves
 * behind: exit status, printed text, lock file and the single line of its CSV record. One test
 * waits until the check holds its port open, then sends a signal and expects a cancelled record.
 * The other closes the program's output after one line and expects a full, successful run. Both
 * work in a temporary folder that holds a copy of the program, serves as its configuration folder
 * and receives the record.
 */
#include "records/record_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QString ReadFile(const QString& path) {
    QFile file(path);
    // A file that does not exist yet reads as an empty string, so a caller can poll for text
    // without handling errors.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Whether the process holds the file open, as its descriptors in /proc show.
bool HoldsOpen(qint64 pid, const QString& path) {
    // Descriptors appear there as symbolic links to what they have open, so path must be absolute
    // to match. Once the process has ended the folder is gone, the list is empty and the answer is
    // false.
    const QDir descriptors(u"/proc/%1/fd"_s.arg(pid));
    for (const QFileInfo& descriptor : descriptors.entryInfoList(QDir::Files | QDir::System)) {
        if (descriptor.symLinkTarget() == path)
            return true;
    }
    return false;
}

} // namespace

// A check stopped by Ctrl-C, a logout or a supervisor must release what it
// holds: the port's lock file, and its record says it was cancelled.
class TestCheckSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopsAndReleases_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("backgroundJob");
        // 128 plus the signal number, as shells count it: SIGHUP is 1 and gives 129, SIGINT 2
        // gives 130, SIGTERM 15 gives 143.
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SIGINT") << SIGINT << false << 130 << u"arrêté par SIGINT"_s;
        QTest::newRow("SIGTERM") << SIGTERM << false << 143 << u"arrêté par SIGTERM"_s;
        QTest::newRow("SIGHUP") << SIGHUP << false << 129 << u"arrêté par SIGHUP"_s;
        // A non-interactive shell starts a background job with SIGINT
        // ignored; the program's own check must still stop on it.
        QTest::newRow("SIGINT, background job of a shell")
            << SIGINT << true << 130 << u"arrêté par SIGINT"_s;
    }
    void stopsAndReleases() {
        QFETCH(int, signalNumber);
        QFETCH(bool, backgroundJob);
        QFETCH(int, exitStatus);
        QFETCH(QString, reason);
        const QTemporaryDir programFolder;
        const QString program = programFolder.filePath(u"qualven-tests"_s);
        QVERIFY(QFile::copy(QStringLiteral(QUALVEN_PROGRAM), program));
        const QString out = programFolder.filePath(u"out"_s);
        const QString pidFile = programFolder.filePath(u"pid"_s);

        // The shell ends with the program's status either way.
        const QString script =
            backgroundJob
                ? u"\"$1\" --check --simulate >\"$2/out\" 2>&1 & "
                  "echo $! >\"$2/pid\"; wait $!"_s
                : u"echo $$ >\"$2/pid\"; exec \"$1\" --check --simulate >\"$2/out\" 2>&1"_s;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, programFolder.path());
        QProcess shell;
        shell.setProcessEnvironment(environment);
        shell.start(u"/bin/sh"_s, {u"-c"_s, script, u"sh"_s, program, programFolder.path()});
        QVERIFY(shell.waitForStarted());

        // The detection line names the port; the check opens it for meter 1.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(out).contains(u"Détection"_s), 60000);
        // The comma in the pattern keeps a half-written number from matching: "port pts/12," gives
        // pts/12.
        const QRegularExpressionMatch port =
            QRegularExpression(u"port (pts/\\d+),"_s).match(ReadFile(out));
        QVERIFY2(port.hasMatch(), qPrintable(ReadFile(out)));
        const qint64 pid = ReadFile(pidFile).trimmed().toLongLong();
        QVERIFY(pid > 0);
        const QString portPath = u"/dev/"_s + port.captured(1);
        // The signal must arrive while the port is open, or there would be nothing to release.
        QTRY_VERIFY2_WITH_TIMEOUT(HoldsOpen(pid, portPath), qPrintable(portPath), 60000);
        // pts/12 gives LCK..pts_12, since a slash cannot stand in a file name.
        const QString lockFile = u"/var/lock/LCK.."_s + port.captured(1).replace(u'/', u'_');
        if (QFileInfo(u"/var/lock"_s).isWritable())
            QVERIFY2(QFile::exists(lockFile), qPrintable(lockFile));

        QCOMPARE(::kill(static_cast<pid_t>(pid), signalNumber), 0);
        QVERIFY(shell.waitForFinished(60000));
        // With exec, a normal exit shows that the program caught the signal and ended by itself
        // instead of being killed by it.
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), exitStatus);
        QVERIFY2(ReadFile(out).endsWith(u"annulé : "_s + reason + u'\n'),
                 qPrintable(ReadFile(out)));
        QVERIFY(!QFile::exists(lockFile));
        const std::vector<records::CheckRecord> lines =
            records::ReadRecordFile(
                programFolder.filePath(u"enregistrements/bilan.csv"_s).toStdString())
                .parsed.records;
        // A failed comparison leaves the test here, so lines[0] is not read from an empty vector.
        QCOMPARE(lines.size(), std::size_t{1});
        QCOMPARE(lines[0].verdict, std::string("annulé"));
        QCOMPARE(QString::fromStdString(lines[0].reason), reason);
        QCOMPARE(lines[0].launch, std::string("ligne de commande"));
        QCOMPARE(lines[0].meter1.result, std::string("annulé"));
    }

    // A reader that goes away (| head -n 1) ends nothing: the check runs to
    // its end, its record whole, and says its own verdict.
    void closedOutputEndsNothing() {
        const QTemporaryDir programFolder;
        const QString program = programFolder.filePath(u"qualven-tests"_s);
        QVERIFY(QFile::copy(QStringLiteral(QUALVEN_PROGRAM), program));
        // The status is saved inside the braces because the pipeline's own status is that of head.
        // Once head has its line and leaves, later writes meet a closed pipe, which by default
        // kills the writer with SIGPIPE.
        const QString script =
            u"{ \"$1\" --check --simulate 2>\"$2/err\"; echo $? >\"$2/status\"; } "
            "| head -n 1 >\"$2/out\""_s;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, programFolder.path());
        QProcess shell;
        shell.setProcessEnvironment(environment);
        shell.start(u"/bin/sh"_s, {u"-c"_s, script, u"sh"_s, program, programFolder.path()});
        QVERIFY(shell.waitForFinished(120000));

        QCOMPARE(ReadFile(programFolder.filePath(u"out"_s)).count(u'\n'), 1);
        QCOMPARE(ReadFile(programFolder.filePath(u"status"_s)).trimmed(), u"0"_s);
        const std::vector<records::CheckRecord> lines =
            records::ReadRecordFile(
                programFolder.filePath(u"enregistrements/bilan.csv"_s).toStdString())
                .parsed.records;
        QCOMPARE(lines.size(), std::size_t{1});
        QCOMPARE(lines[0].verdict, std::string("CONFORME"));
        QCOMPARE(lines[0].meter2.result, std::string("CONFORME"));
    }
};

QTEST_GUILESS_MAIN(TestCheckSignals)
#include "tst_check_signals.moc"
