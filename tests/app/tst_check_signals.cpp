#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

// A check stopped by Ctrl-C, a logout or a supervisor must release what it
// holds: the port's lock file, and its record says it was cancelled.
class TestCheckSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopsAndReleases_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("SIGHUP") << SIGHUP << 129;
    }
    void stopsAndReleases() {
        QFETCH(int, signalNumber);
        QFETCH(int, exitStatus);
        const QTemporaryDir programFolder;
        const QString program = programFolder.filePath(u"qualven-tests"_s);
        QVERIFY(QFile::copy(QStringLiteral(QUALVEN_PROGRAM), program));

        QProcess check;
        check.start(program, {u"--check"_s, u"--simulate"_s});
        // The detection line names the port; the check opens it for meter 1.
        QString detection;
        while (detection.isEmpty() && check.waitForReadyRead(60000)) {
            while (check.canReadLine() && detection.isEmpty()) {
                const QString line = QString::fromUtf8(check.readLine());
                if (line.startsWith(u"Détection"_s))
                    detection = line;
            }
        }
        const QRegularExpressionMatch port =
            QRegularExpression(u"port (pts/\\d+)"_s).match(detection);
        QVERIFY2(port.hasMatch(), qPrintable(detection));
        const QString lockFile = u"/var/lock/LCK.."_s + port.captured(1).replace(u'/', u'_');
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(lockFile), qPrintable(lockFile), 60000);

        QCOMPARE(::kill(static_cast<pid_t>(check.processId()), signalNumber), 0);
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(check.exitStatus(), QProcess::NormalExit);
        QCOMPARE(check.exitCode(), exitStatus);
        QVERIFY(!QFile::exists(lockFile));
        QFile record(programFolder.filePath(u"enregistrements/bilan.csv"_s));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().trimmed().split('\n');
        QVERIFY2(lines.last().contains("annulé"), lines.last().constData());
    }
};

QTEST_GUILESS_MAIN(TestCheckSignals)
#include "tst_check_signals.moc"
