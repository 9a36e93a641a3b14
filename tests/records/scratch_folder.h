#pragma once

// A temporary folder of real files for the store tests, and a way to make a
// file or folder refuse writes also to root, who ignores permission bits.

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace scratch {

namespace fs = std::filesystem;

inline fs::path NewFolder(const std::string& prefix) {
    static std::atomic<int> made{0};
    fs::path folder =
        fs::temp_directory_path() /
        (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
         "-" + std::to_string(++made));
    fs::create_directories(folder);
    return folder;
}

inline std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The immutable attribute (root only, on ext4, xfs, btrfs...).
inline bool SetImmutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

inline bool Writable(const fs::path& path) {
    if (fs::is_directory(path)) {
        const fs::path probe = path / ".probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Makes path refuse writes while it lives; Made() is false when this system
// gives no way to (then the test skips).
class ReadOnly {
public:
    explicit ReadOnly(fs::path path)
        : path_(std::move(path)) {
        std::error_code ignored;
        fs::permissions(path_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ignored);
        if (!Writable(path_))
            return;
        immutable_ = SetImmutable(path_, true);
    }
    ~ReadOnly() { Undo(); }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    bool Made() const { return !Writable(path_); }
    void Undo() {
        if (immutable_)
            SetImmutable(path_, false);
        immutable_ = false;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ignored);
    }

private:
    fs::path path_;
    bool immutable_ = false;
};

} // namespace scratch
