#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace frames {

// Bytes as text for a person, safe to print on a terminal: valid UTF-8 is
// kept, except control characters; a control character (C0, DEL) or a byte
// that is not part of a valid UTF-8 sequence shows as "\xHH", a C1 control
// as "\u00HH". Nothing else is changed, so plain text reads as it is.
std::string EscapeForTerminal(std::string_view bytes);

// A path as text for a person, as EscapeForTerminal gives it (an unpaired
// UTF-16 surrogate of a Windows name shows as "\uHHHH"). Never throws for
// the path's content, unlike the standard conversions to UTF-8 or UTF-16.
// Not for opening files: the original path is the one to use for that.
std::string PathText(const std::filesystem::path& path);

} // namespace frames
