#include "byte_source.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace commands {

namespace {

constexpr std::size_t ReadBlock = std::size_t{64} * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string Reason(int error) {
    return std::strerror(error);
}

std::string MegaBytes(std::uint64_t bytes) {
    return std::to_string(bytes / (std::uint64_t{1024} * 1024)) + " Mio";
}

std::string Seconds(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) +
           " s";
}

} // namespace

bool ReadWholeSource(const std::string& name,
                     const std::function<void(std::string_view block)>& consume,
                     const StreamBounds& bounds, std::string& error) {
    // Not blocking, so that a FIFO with no writer does not hold the open.
    const FileDescriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        error = Reason(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        error = Reason(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = Reason(EISDIR);
        return false;
    }
    const bool regular = S_ISREG(status.st_mode);
    const bool fifo = S_ISFIFO(status.st_mode);
    if (regular) {
        ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    // A FIFO reads as ended while no writer has come: only once one has
    // (bytes came, or the read would wait for them) does an end count.
    bool writerSeen = !fifo;
    bool writerWaitOver = false;
    std::uint64_t total = 0;
    std::array<char, ReadBlock> buffer{};
    while (true) {
        const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
        if (got > 0) {
            writerSeen = true;
            total += static_cast<std::uint64_t>(got);
            if (!regular && total > bounds.maxBytes) {
                error = "source sans fin refusée : plus de " + MegaBytes(bounds.maxBytes) +
                        " lus, lecture arrêtée";
                return false;
            }
            consume(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            continue;
        }
        if (got == 0 && writerSeen) {
            return true;
        }
        if (got == 0 && writerWaitOver) {
            error = "aucun programme n'y a écrit en " + Seconds(bounds.quietLimit) +
                    " : lecture abandonnée";
            return false;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = Reason(errno);
            return false;
        }
        if (got < 0 && fifo) {
            writerSeen = true; // a writer holds the FIFO open
        }
        // Waits for bytes: without a bound for a FIFO whose writer is there,
        // within the quiet limit otherwise.
        const bool bounded = !fifo || !writerSeen;
        pollfd watched{file.Get(), POLLIN, 0};
        const int ready =
            ::poll(&watched, 1, bounded ? static_cast<int>(bounds.quietLimit.count()) : -1);
        if (ready < 0 && errno != EINTR) {
            error = Reason(errno);
            return false;
        }
        if (ready == 0 && fifo) {
            // One more read tells a writer that is there but silent (the
            // read would wait) from none at all (the read ends).
            writerWaitOver = true;
            continue;
        }
        if (ready == 0) {
            error =
                "aucun octet en " + Seconds(bounds.quietLimit) + " : lecture arrêtée avant la fin";
            return false;
        }
        if (fifo && (watched.revents & (POLLIN | POLLHUP)) != 0) {
            writerSeen = true;
        }
    }
}

} // namespace commands
