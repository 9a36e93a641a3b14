/*
 * Turns one key press into the bytes to send, in three stages: keys with a fixed answer, then Ctrl
 * combinations, then the text that the keyboard layout produced. An earlier stage ends the search,
 * so a Ctrl combination without a control byte gives an empty string instead of falling back to
 * its text.
 */
#include "terminal_keys.h"

#include "windows1252.h"

namespace terminal {

namespace {

// Ctrl+@ .. Ctrl+_ follow the ASCII rule: the key's code less 0x40.
std::string ControlByte(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return std::string(1, static_cast<char>(key - Qt::Key_A + 1));
    }
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_BracketLeft:
    case Qt::Key_Backslash:
    case Qt::Key_BracketRight:
    case Qt::Key_AsciiCircum:
    case Qt::Key_Underscore:
        // The one-character constructor keeps a zero byte: Ctrl+@ gives a string of length 1
        // holding 0x00, not an empty one. Ctrl+[ gives 0x5B - 0x40 = 0x1B, as Escape does.
        return std::string(1, static_cast<char>(key - 0x40));
    default:
        return {};
    }
}

} // namespace

std::string TypedBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Ctrl+Alt is how Windows reports AltGr, which produces ordinary characters.
    const bool control =
        modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return {};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return control ? "\n" : "\r";
    case Qt::Key_Backspace:
        return control ? "\x7F" : "\b";
    case Qt::Key_Escape:
        return "\x1B";
    default:
        break;
    }
    if (control) {
        return ControlByte(key);
    }
    std::string bytes;
    for (const QChar character : text) {
        const auto byte = UnicodeToWindows1252(character.unicode());
        // Control codes carried by the text are dropped here, so they are sent only by the fixed
        // keys and ControlByte.
        if (byte && *byte >= 0x20 && *byte != 0x7F) {
            bytes.push_back(static_cast<char>(*byte));
        }
    }
    return bytes;
}

} // namespace terminal
