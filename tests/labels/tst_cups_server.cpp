// The test print server's script on a server of its own: a start after a
// crash, and a stop that leaves no process and no folder behind.
#include "cups_server.h"

#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <filesystem>

namespace {

bool Running(const std::string& pid) {
    return !pid.empty() && std::filesystem::exists("/proc/" + pid);
}

// Whether the server's queue accepts jobs, as lpstat asks it.
bool QueueAccepts(const CupsServerState& state) {
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"),
                 {QStringLiteral("-h"), QString::fromStdString(state.socket), QStringLiteral("-a"),
                  QString::fromStdString(state.queue)});
    return lpstat.waitForFinished(30000) && lpstat.exitStatus() == QProcess::NormalExit &&
           lpstat.exitCode() == 0;
}

} // namespace

class CupsServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAgainAfterACrashAndStopsClean();
    void cleanupTestCase() { RunCupsServer("stop"); }
};

void CupsServerTest::startsAgainAfterACrashAndStopsClean() {
    QCOMPARE(RunCupsServer("start"), QString());
    const CupsServerState crashed = ReadCupsServerState();
    QVERIFY(Running(crashed.pid));
    QVERIFY(QueueAccepts(crashed));

    QCOMPARE(::kill(std::stoi(crashed.pid), SIGKILL), 0);
    QTRY_VERIFY(!Running(crashed.pid));
    QCOMPARE(RunCupsServer("start"), QString());
    const CupsServerState restarted = ReadCupsServerState();
    QVERIFY(restarted.folder != crashed.folder);
    QVERIFY(!std::filesystem::exists(crashed.folder));
    QVERIFY(QueueAccepts(restarted));

    QCOMPARE(RunCupsServer("stop"), QString());
    QVERIFY(!Running(restarted.pid));
    QVERIFY(!std::filesystem::exists(restarted.folder));
    QVERIFY(!QFileInfo::exists(QStringLiteral(QUALVEN_CUPS_STATE)));
    QCOMPARE(RunCupsServer("stop"), QString());
}

QTEST_MAIN(CupsServerTest)
#include "tst_cups_server.moc"
