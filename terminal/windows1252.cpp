/*
 * Converts single characters between Windows-1252 and UTF-16 with one 32-entry table, indexed in
 * one direction and searched in the other.
 */
#include "windows1252.h"

#include <array>

namespace terminal {

namespace {

// Bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> HighControlRange = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

} // namespace

char16_t Windows1252ToUnicode(std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return HighControlRange[byte - 0x80u];
    }
    // Widening is the whole conversion here: 0xE9 becomes U+00E9.
    return byte;
}

std::optional<std::uint8_t> UnicodeToWindows1252(char16_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<std::uint8_t>(character);
    }
    // U+0080 to U+009F are searched for too: U+0081 gives 0x81, but U+0080 is not in the table and
    // gives nothing.
    for (std::size_t index = 0; index < HighControlRange.size(); ++index) {
        if (HighControlRange[index] == character) {
            return static_cast<std::uint8_t>(0x80 + index);
        }
    }
    return std::nullopt;
}

} // namespace terminal
