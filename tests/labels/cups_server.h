#pragma once

// The tests' own print server (cups_server.sh), as a test drives it. The
// test's build names the script (QUALVEN_CUPS_SERVER) and the file in which
// it keeps what it started (QUALVEN_CUPS_STATE).

#include <QProcess>
#include <QString>
#include <fstream>
#include <string>

struct CupsServerState {
    std::string folder; // the server's own folder
    std::string socket; // what CUPS_SERVER names to reach it
    std::string pid;    // cupsd's
    std::string queue;  // the cups-pdf queue
    std::string output; // where cups-pdf writes this user's PDF files
};

// What the running server's script left in its state file; all empty when
// no server runs.
inline CupsServerState ReadCupsServerState() {
    CupsServerState state;
    std::ifstream file(QUALVEN_CUPS_STATE);
    for (std::string line; std::getline(file, line);) {
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        for (auto [name, field] : {std::pair{"folder", &state.folder},
                                   {"socket", &state.socket},
                                   {"pid", &state.pid},
                                   {"queue", &state.queue},
                                   {"output", &state.output}}) {
            if (key == name) {
                *field = value;
            }
        }
    }
    return state;
}

// Runs the script's action ("start" or "stop"); its error output when it fails.
inline QString RunCupsServer(const char* action) {
    QProcess process;
    process.start(QStringLiteral(QUALVEN_CUPS_SERVER),
                  {QString::fromLatin1(action), QStringLiteral(QUALVEN_CUPS_STATE)});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return QStringLiteral("cups_server.sh %1 failed: ").arg(QString::fromLatin1(action)) +
               QString::fromUtf8(process.readAllStandardError());
    }
    return {};
}
