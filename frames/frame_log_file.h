#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The file system access of the frame log, one implementation per platform.
namespace frames::detail {

// The reason given when the log's name is taken by anything but a regular
// file (a FIFO, a device, a socket).
inline constexpr char NotRegularFileReason[] = "n'est pas un fichier ordinaire";
// Added to the reason when the part of a frame that a failed write left in
// the file could not be cut off again.
inline constexpr char PartialFrameLeftReason[] =
    "; la partie de trame écrite n'a pas pu être retirée: ";

struct FileAppendResult {
    bool saved = true;
    // The system's reason when not saved, UTF-8.
    std::string reason;
};

// Sets up the process once, before the first append, so that every file
// failure comes back as an error of the call that met it.
void PrepareFileWrites();

// Appends bytes to a regular file, creating it when missing, and closes it
// again. Never waits on anything outside the program: a FIFO, a device or any
// other non-regular file is refused. The bytes are in the file whole or not
// at all: a write that fails part-way is cut back to the file's former end.
// While the file is open other programs may read it but not write it (where
// the platform can forbid that).
FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes);

// A file appended to as AppendToFile does, kept open from one append to the
// next where the platform lets others move or delete an open file (POSIX),
// else opened and closed for each append. The owner looks the name up again
// before each append (IsOpenAt): the open file is used only while the name
// still leads to it (same device and inode), so a file moved, deleted or
// replaced meanwhile is closed and the name opened again, exactly as a fresh
// AppendToFile would.
class AppendingFile {
public:
    AppendingFile() = default;
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;
    ~AppendingFile() { Close(); }

    // Whether a file is open under the name file and the name still leads to it.
    bool IsOpenAt(const std::filesystem::path& file) const;
    // Closes the open file, then opens file for appending, refusing anything
    // but a regular file, as AppendToFile does.
    FileAppendResult Open(const std::filesystem::path& file);
    // Precondition: the last Open succeeded. Appends bytes whole or not at
    // all; after a failure the file is closed.
    FileAppendResult Append(std::string_view bytes);
    void Close();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

} // namespace frames::detail
