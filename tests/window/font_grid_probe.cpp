// Prints, for the terminal view that the program builds with the fonts that
// this process finds, the face it draws with, its cell width, and the advance
// of each printable character it can show ("U+XXXX advance", 0 when the face
// has no glyph for it). Run by tst_font_fallback under chosen font sets.
#include "terminal/terminal_view.h"
#include "terminal/windows1252.h"
#include "window/application_fonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QRawFont>
#include <QTextStream>

int main(int argc, char* argv[]) {
    const QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    window::LoadApplicationFonts(arguments.value(1));
    const terminal::TerminalView view;
    QTextStream out(stdout);
    const QRawFont raw = QRawFont::fromFont(view.font());
    out << "family " << QFontInfo(view.font()).family() << '\n';
    out << "cell " << view.CellSize().width() << '\n';
    for (int byte = 0x20; byte < 0x100; ++byte) {
        const char16_t character = terminal::Windows1252ToUnicode(static_cast<std::uint8_t>(byte));
        if (!QChar(character).isPrint() || QChar(character).isSpace()) {
            continue;
        }
        const QList<quint32> glyph = raw.glyphIndexesForString(QString(QChar(character)));
        const qreal advance =
            glyph.value(0) == 0 ? 0.0 : raw.advancesForGlyphIndexes(glyph).value(0).x();
        out << QStringLiteral("U+%1 ").arg(int(character), 4, 16, QLatin1Char('0')) << advance
            << '\n';
    }
    return 0;
}
