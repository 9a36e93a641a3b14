#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reading {

// A path as text for a person, in valid UTF-8, whatever the bytes of its
// name: a byte that is not part of a valid UTF-8 sequence shows as "\xHH"
// (an unpaired UTF-16 surrogate of a Windows name as "\uHHHH"). Never throws
// for the path's content, unlike the standard conversions to UTF-8 or UTF-16.
// Not for opening files: the original path is the one to use for that.
std::string PathText(const std::filesystem::path& path);

// The same for bytes that should be UTF-8 text.
std::string EscapeInvalidUtf8(std::string_view bytes);

} // namespace reading
