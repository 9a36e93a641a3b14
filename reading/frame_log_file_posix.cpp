#include "frame_log_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace reading::detail {

namespace {

FileAppendResult Failure(int error) {
    return {false, std::strerror(error)};
}

} // namespace

FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failure(errno);
    }

    int writeError = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            writeError = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }

    // On Linux the descriptor is released even when close reports EINTR, so
    // it is not retried; an EINTR there loses nothing already written.
    const int closeError = (::close(fd) != 0 && errno != EINTR) ? errno : 0;
    if (writeError != 0) {
        return Failure(writeError);
    }
    if (closeError != 0) {
        return Failure(closeError);
    }
    return {};
}

} // namespace reading::detail
