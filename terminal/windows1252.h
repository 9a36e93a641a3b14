#pragma once

#include <cstdint>
#include <optional>

namespace terminal {

// The Unicode character that code page Windows-1252 gives byte. Bytes below
// 0x80 and from 0xA0 are the same as Latin-1; the five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of
// the same value, as Windows does.
char16_t Windows1252ToUnicode(std::uint8_t byte);

// The Windows-1252 byte of character, or nothing when the code page has none.
std::optional<std::uint8_t> UnicodeToWindows1252(char16_t character);

} // namespace terminal
