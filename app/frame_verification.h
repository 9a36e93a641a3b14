#pragma once

#include <QStringList>
#include <cstdio>

namespace app {

// Exit statuses of --verify.
inline constexpr int VerifyAllPass = 0;
inline constexpr int VerifySomeFail = 1;
inline constexpr int VerifyUnreadable = 2;

// Checks every frame of the files, cut by the rules the program logs them
// by (chunks of at most 1024 bytes, as the serial line delivers them). Writes
// one line per failing frame to out (its file, number from 1, byte offset of
// its STX and failing groups), then the summary "N trames, M en erreur" as
// the last line; unreadable files are named on err with the reason. Returns
// VerifyUnreadable when a file could not be read, else VerifySomeFail when a
// frame failed, else VerifyAllPass. Texts are UTF-8.
int VerifyFrameFiles(const QStringList& files, std::FILE* out, std::FILE* err);

} // namespace app
