#pragma once

#include <QString>
#include <Qt>
#include <string>

namespace terminal {

// The bytes that a key press in the terminal view sends on the line: one per
// character the keyboard produces, in Windows-1252. Enter gives CR alone and
// Ctrl+Enter LF, Backspace 0x08 and Ctrl+Backspace DEL (0x7F), Escape 0x1B,
// Ctrl with a letter or one of @ [ \ ] ^ _ the control byte 0x00 to 0x1F. Tab and keys that produce
// no character (arrows, Home, Delete, function keys) give nothing, as do characters that
// Windows-1252 cannot encode. text is the key event's text.
std::string TypedBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text);

} // namespace terminal
