#pragma once

// The tests' own PostgreSQL server (postgres_cluster.sh), as a test drives it.
// The test's build names the script (QUALVEN_PG_CLUSTER) and the file in
// which it keeps the cluster's socket folder and port (QUALVEN_PG_STATE).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <fstream>
#include <string>

// Where the running cluster listens, as the script left it; empty when it
// does not run.
struct ClusterAddress {
    std::string socketFolder;
    std::string port;

    std::string Uri(const std::string& user, const std::string& database) const {
        return "postgresql:///" + database + "?host=" + socketFolder + "&port=" + port +
               "&user=" + user;
    }
};

inline ClusterAddress ReadClusterAddress() {
    ClusterAddress address;
    std::ifstream(QUALVEN_PG_STATE) >> address.socketFolder >> address.port;
    return address;
}

// Runs the script's action: "pause" stops the server, "resume" starts it again.
inline bool RunCluster(const char* action) {
    QProcess process;
    process.start(QStringLiteral(QUALVEN_PG_CLUSTER),
                  {QString::fromLatin1(action), QStringLiteral(QUALVEN_PG_STATE)});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
