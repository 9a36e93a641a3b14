#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The file system access of the frame log, one implementation per platform.
namespace reading::detail {

struct FileAppendResult {
    bool saved = true;
    // The system's reason when not saved, UTF-8.
    std::string reason;
};

// Opens the file for appending, creating it when missing, writes every byte
// and closes it again. While it is open other programs may read it but not
// write it (where the platform can forbid that). The file is closed when this
// returns, whatever failed.
FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace reading::detail
