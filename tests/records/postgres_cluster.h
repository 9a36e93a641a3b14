#pragma once

// The tests' own PostgreSQL server (postgres_cluster.sh), as a test drives it.
// The test's build names the script (QUALVEN_PG_CLUSTER) and the file in
// which it keeps the cluster's socket folder and port (QUALVEN_PG_STATE).

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the script's action: "pause" stops the server, "resume" starts it again.
inline bool RunCluster(const char* action) {
    QProcess process;
    process.start(QStringLiteral(QUALVEN_PG_CLUSTER),
                  {QString::fromLatin1(action), QStringLiteral(QUALVEN_PG_STATE)});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
