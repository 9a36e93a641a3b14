#pragma once

#include <QStringList>
#include <string>
#include <vector>

namespace app {

// The command line's bytes for each of arguments (taken, in order, from the
// decoded arguments of the program), so that a file name that is not valid
// in the local encoding opens as it was typed rather than as its lossy
// decoding. An argument not found in argv is kept as its local encoding.
std::vector<std::string> NativeArguments(int argc, char* argv[], const QStringList& arguments);

} // namespace app
