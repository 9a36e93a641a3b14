#pragma once

#include <QString>

class QWidget;

namespace window {

// Families that the windows ask for by name.
inline constexpr char WindowFontFamily[] = "MS Sans Serif";
inline constexpr char TerminalFontFamily[] = "Fixedsys";
// A scalable face of the same design as the window font, for sizes and
// weights that the window font's file lacks.
inline constexpr char ScalableWindowFontFamily[] = "Tahoma";

// Where Debian's fonts-wine package puts both fonts; fontconfig does not
// scan this folder, so the program registers the files itself.
inline constexpr char WineFontFolder[] = "/usr/share/wine/fonts";

// Registers ms_sans_serif.ttf, fixedsys.ttf and tahoma.ttf from folder for
// this process; bold Tahoma is the regular face made heavier.
// A font whose file is missing or unreadable is replaced, under its family
// name, by the system's general font or the terminal view's face, so that every
// widget asking for it still gets a close face. Call once, after the
// application object exists and before any window is built.
void LoadApplicationFonts(const QString& folder = QString::fromUtf8(WineFontFolder));

// The window font's file holds a single bitmap face, the one of the window's
// own font (8 pt regular); Qt would draw every other size and weight with it.
// Gives each control of window that asks for the window font's family at a
// size or weight of its own the scalable face instead. Does nothing when the
// window font is scalable. Call after the window's controls are built.
void UseScalableFaceForOwnFonts(QWidget& window);

} // namespace window
