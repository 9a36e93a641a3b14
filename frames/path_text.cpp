/*
 * Turns bytes and file paths into UTF-8 text that shows control characters and malformed input as
 * visible escapes. EscapeForTerminal goes through the bytes one valid sequence at a time, copying
 * or escaping each. PathText hands it the native bytes of a path, on Windows after converting the
 * UTF-16 units to UTF-8.
 */
#include "path_text.h"

#include <array>
#include <cstdint>

namespace frames {

namespace {

// Writes the lowest digits * 4 bits of value, highest digit first: 0x1B with 2 digits gives "1" at
// shift 4, then "B" at shift 0.
void AppendEscape(std::string& text, const char* prefix, unsigned value, int digits) {
    static constexpr std::array<char, 16> Hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    text += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text += Hex[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

// Length of the valid UTF-8 sequence at the start of bytes, 0 when there is none.
std::size_t ValidSequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(bytes[i]);
    };
    // Reads the first byte unchecked, so bytes must not be empty.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // These limits apply to the second byte only, where overlong forms, surrogates and too large
    // values show; later bytes take the full range 0x80 to 0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid too: E2 82 AC gives 3, E2 82 alone
    // gives 0. The size is tested before the second byte is read.
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

#ifdef _WIN32
// The lead byte carries the top bits and each further byte six more: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}
#endif

} // namespace

std::string EscapeForTerminal(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = ValidSequenceLength(bytes);
        const auto lead = static_cast<std::uint8_t>(bytes.front());
        // Only one byte is passed over after a malformed sequence, so a valid character right
        // behind it is kept: E2 82 41 becomes "\xE2\x82A".
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            AppendEscape(text, "\\x", lead, 2);
            bytes.remove_prefix(1);
            continue;
        }
        const auto second = static_cast<std::uint8_t>(length == 2 ? bytes[1] : 0);
        if (lead == 0xC2 && second < 0xA0) { // U+0080 to U+009F
            AppendEscape(text, "\\u", second, 4);
        } else {
            text.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return text;
}

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& units = path.native();
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<char32_t>(units[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            const auto next = static_cast<char32_t>(units[++i]);
            // Each half of a pair gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200, which is
            // U+1F600. The increment above has already consumed the second half.
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        } else if (high || low) {
            // A surrogate without its partner has no UTF-8 form. Its escape is plain ASCII, which
            // the final pass leaves unchanged.
            AppendEscape(text, "\\u", static_cast<unsigned>(unit), 4);
        } else {
            AppendUtf8(text, unit);
        }
    }
    return EscapeForTerminal(text);
#else
    return EscapeForTerminal(path.native());
#endif
}

} // namespace frames
