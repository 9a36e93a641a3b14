/*
 * Finds for each decoded argument the argv entry that decodes to the same text, searching onward
 * from the last match so that a repeated name takes successive entries.
 */
#include "native_arguments.h"

#include <QFile>

namespace app {

std::vector<std::string> NativeArguments(int argc, char* argv[], const QStringList& arguments) {
    std::vector<std::string> native;
    native.reserve(static_cast<std::size_t>(arguments.size()));
    int next = 1; // argv[0] is the program
    for (const QString& argument : arguments) {
        int found = next;
        while (found < argc && QString::fromLocal8Bit(argv[found]) != argument) {
            ++found;
        }
        if (found < argc) {
            native.emplace_back(argv[found]);
            next = found + 1;
        } else {
            // next stays where it was, so later arguments can still match.
            native.push_back(QFile::encodeName(argument).toStdString());
        }
    }
    return native;
}

} // namespace app
