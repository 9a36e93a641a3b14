#include "frame_log_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace frames::detail {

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

// Opens file for appending; refuses anything but a regular file. On success
// fd is open and info describes it.
FileAppendResult OpenForAppend(const std::filesystem::path& file, int& fd, struct stat& info) {
    // Anything but a regular file is refused before it is opened: opening a
    // FIFO waits for a reader, and opening a device may act on it. A directory
    // fails to open for writing, with a reason of its own.
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return NotRegularFile();
    }

    // O_NONBLOCK: should a FIFO take the file's place after the test above,
    // the open fails at once instead of waiting for a reader.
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
        fd = -1;
        return Failure(statError);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fd = -1;
        return NotRegularFile();
    }
    return {};
}

// Appends every byte or none: what a failed write left of them is cut off
// again, back to the end the file had before.
FileAppendResult AppendWhole(int fd, std::string_view bytes) {
    std::size_t written = 0;
    const int writeError = WriteAll(fd, bytes, written);
    if (writeError == 0) {
        return {};
    }
    FileAppendResult result = Failure(writeError);
    if (written == 0) {
        return result;
    }
    // With O_APPEND each write starts at the end of the file, so the offset
    // now stands just after the part written.
    int cutError = 0;
    const off_t after = ::lseek(fd, 0, SEEK_CUR);
    if (after < 0) {
        cutError = errno;
    } else {
        while (::ftruncate(fd, after - static_cast<off_t>(written)) != 0) {
            if (errno != EINTR) {
                cutError = errno;
                break;
            }
        }
    }
    if (cutError != 0) {
        result.reason += PartialFrameLeftReason + std::string(std::strerror(cutError));
    }
    return result;
}

// On Linux the descriptor is released even when close reports EINTR, so it is
// not retried; an EINTR there loses nothing already written.
int CloseFile(int fd) {
    return (::close(fd) != 0 && errno != EINTR) ? errno : 0;
}

} // namespace

void PrepareFileWrites() {
    // Past a file-size limit the system would end the program with SIGXFSZ,
    // leaving a torn frame; ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
}

FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes) {
    int fd = -1;
    struct stat info {};
    if (FileAppendResult opened = OpenForAppend(file, fd, info); !opened.saved) {
        return opened;
    }
    FileAppendResult result = AppendWhole(fd, bytes);
    const int closeError = CloseFile(fd);
    if (result.saved && closeError != 0) {
        return Failure(closeError);
    }
    return result;
}

bool AppendingFile::IsOpenAt(const std::filesystem::path& file) const {
    struct stat info {};
    return fd_ >= 0 && file == path_ && ::stat(file.c_str(), &info) == 0 &&
           static_cast<std::uint64_t>(info.st_dev) == device_ &&
           static_cast<std::uint64_t>(info.st_ino) == inode_;
}

FileAppendResult AppendingFile::Open(const std::filesystem::path& file) {
    Close();
    struct stat info {};
    FileAppendResult opened = OpenForAppend(file, fd_, info);
    if (opened.saved) {
        path_ = file;
        device_ = static_cast<std::uint64_t>(info.st_dev);
        inode_ = static_cast<std::uint64_t>(info.st_ino);
    }
    return opened;
}

FileAppendResult AppendingFile::Append(std::string_view bytes) {
    FileAppendResult result = AppendWhole(fd_, bytes);
    if (!result.saved) {
        // The next frame opens the name again, as after any failure.
        Close();
    }
    return result;
}

void AppendingFile::Close() {
    if (fd_ >= 0) {
        CloseFile(fd_);
        fd_ = -1;
    }
}

} // namespace frames::detail
