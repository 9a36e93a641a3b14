#include "frame_log_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reading::detail {

namespace {

FileAppendResult Failure(int error) {
    return {false, std::strerror(error)};
}

FileAppendResult NotRegularFile() {
    return {false, NotRegularFileReason};
}

// Writes every byte, or as many as the file takes before an error; returns
// the error (0 when all were written) and leaves the count in written.
int WriteAll(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += static_cast<std::size_t>(put);
    }
    return 0;
}

} // namespace

void PrepareFileWrites() {
    // Past a file-size limit the system would end the program with SIGXFSZ,
    // leaving a torn frame; ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
}

FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes) {
    // Anything but a regular file is refused before it is opened: opening a
    // FIFO waits for a reader, and opening a device may act on it. A directory
    // fails to open for writing, with a reason of its own.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return NotRegularFile();
    }

    // O_NONBLOCK: should a FIFO take the file's place after the test above,
    // the open fails at once instead of waiting for a reader.
    int fd = -1;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failure(errno);
    }
    if (::fstat(fd, &info) != 0) {
        const int statError = errno;
        ::close(fd);
        return Failure(statError);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return NotRegularFile();
    }

    // A frame is in the log whole or not at all: what a failed write left of
    // it is cut off again.
    std::size_t written = 0;
    const int writeError = WriteAll(fd, bytes, written);
    int cutError = 0;
    if (writeError != 0 && written > 0) {
        while (::ftruncate(fd, info.st_size) != 0) {
            if (errno != EINTR) {
                cutError = errno;
                break;
            }
        }
    }

    // On Linux the descriptor is released even when close reports EINTR, so
    // it is not retried; an EINTR there loses nothing already written.
    const int closeError = (::close(fd) != 0 && errno != EINTR) ? errno : 0;
    if (writeError != 0) {
        FileAppendResult result = Failure(writeError);
        if (cutError != 0) {
            result.reason += PartialFrameLeftReason + std::string(std::strerror(cutError));
        }
        return result;
    }
    if (closeError != 0) {
        return Failure(closeError);
    }
    return {};
}

} // namespace reading::detail
