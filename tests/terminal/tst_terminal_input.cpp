/*
 * Checks both ends of what typing sends: the table between Windows-1252 bytes and Unicode
 * characters, and the choice of bytes for a key press. The first two tests convert in both
 * directions, by chosen rows and then over all 256 bytes. The last one passes a key, its modifiers
 * and the text that came with it to TypedBytes, whose result may rest on any of the three. An
 * empty result means that the key sends nothing.
 */
#include "terminal/terminal_keys.h"
#include "terminal/windows1252.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TerminalInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mapsWindows1252_data();
    void mapsWindows1252();
    void encodesOnlyWindows1252Characters();
    void turnsKeysIntoBytes_data();
    void turnsKeysIntoBytes();
};

void TerminalInputTest::mapsWindows1252_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("character");
    QTest::newRow("ASCII") << 0x41 << 0x41;
    QTest::newRow("DEL") << 0x7F << 0x7F;
    QTest::newRow("euro sign") << 0x80 << 0x20AC;
    // Bytes the code page leaves undefined map to the character of the same number, so that they
    // too survive a round trip.
    QTest::newRow("undefined 0x81 stays a C1 control") << 0x81 << 0x81;
    QTest::newRow("single low quote") << 0x82 << 0x201A;
    QTest::newRow("undefined 0x9D") << 0x9D << 0x9D;
    QTest::newRow("Y with diaeresis") << 0x9F << 0x178;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("e acute") << 0xE9 << 0xE9;
    QTest::newRow("y with diaeresis") << 0xFF << 0xFF;
}

void TerminalInputTest::mapsWindows1252() {
    QFETCH(int, byte);
    QFETCH(int, character);
    QCOMPARE(int(terminal::Windows1252ToUnicode(static_cast<std::uint8_t>(byte))), character);
    QCOMPARE(terminal::UnicodeToWindows1252(static_cast<char16_t>(character)),
             std::optional<std::uint8_t>(static_cast<std::uint8_t>(byte)));
}

void TerminalInputTest::encodesOnlyWindows1252Characters() {
    // Every byte must come back from its character, which also proves that no two bytes share one.
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t character = terminal::Windows1252ToUnicode(static_cast<std::uint8_t>(byte));
        QCOMPARE(terminal::UnicodeToWindows1252(character), std::optional<std::uint8_t>(byte));
    }
    // Characters just past the edges: U+0100 follows the last one-byte character, and U+20AD
    // follows the euro sign. Both must give no byte rather than a truncated one.
    QCOMPARE(terminal::UnicodeToWindows1252(u'\u0100'), std::nullopt);
    QCOMPARE(terminal::UnicodeToWindows1252(u'\u20AD'), std::nullopt);
}

void TerminalInputTest::turnsKeysIntoBytes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << u"a"_s << QByteArray("a");
    QTest::newRow("shifted letter")
        << int(Qt::Key_A) << int(Qt::ShiftModifier) << u"A"_s << QByteArray("A");
    QTest::newRow("Enter is CR alone")
        << int(Qt::Key_Return) << none << u"\r"_s << QByteArray("\r");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << none << u"\r"_s << QByteArray("\r");
    // The text is the same "\r" as for plain Enter, so the modifier has to decide.
    QTest::newRow("Ctrl+Enter is LF") << int(Qt::Key_Return) << ctrl << u"\r"_s << QByteArray("\n");
    QTest::newRow("Ctrl+keypad Enter is LF")
        << int(Qt::Key_Enter) << ctrl << u"\r"_s << QByteArray("\n");
    QTest::newRow("Shift+Enter is CR")
        << int(Qt::Key_Return) << int(Qt::ShiftModifier) << u"\r"_s << QByteArray("\r");
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << u"\b"_s << QByteArray("\b");
    QTest::newRow("Ctrl+Backspace is DEL")
        << int(Qt::Key_Backspace) << ctrl << QString() << QByteArray("\x7f");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << u"\x1b"_s << QByteArray("\x1b");
    // The same key press may arrive with the control character, a plain letter or, as for Ctrl+Z,
    // no text. The byte must be the same: C is 0x43, and its low five bits give 0x03.
    QTest::newRow("Ctrl+C, text as an X server gives it")
        << int(Qt::Key_C) << ctrl << u"\x03"_s << QByteArray("\x03");
    QTest::newRow("Ctrl+C, text as a plain letter")
        << int(Qt::Key_C) << ctrl << u"c"_s << QByteArray("\x03");
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << QString() << QByteArray("\x1a");
    // Built by count because a QByteArray made from "\0" would be empty, which here means that
    // nothing is sent.
    QTest::newRow("Ctrl+@ is NUL") << int(Qt::Key_At) << ctrl << QString() << QByteArray(1, '\0');
    QTest::newRow("Ctrl+[ is ESC")
        << int(Qt::Key_BracketLeft) << ctrl << QString() << QByteArray("\x1b");
    QTest::newRow("Ctrl+_") << int(Qt::Key_Underscore) << ctrl << QString() << QByteArray("\x1f");
    QTest::newRow("Ctrl+digit sends nothing") << int(Qt::Key_1) << ctrl << u"1"_s << QByteArray();
    // Ctrl together with Alt must not count as Ctrl: the text wins, and U+20AC becomes the byte
    // 0x80.
    QTest::newRow("AltGr as Ctrl+Alt gives its character")
        << int(Qt::Key_E) << int(Qt::ControlModifier | Qt::AltModifier) << u"\u20ac"_s
        << QByteArray("\x80");
    QTest::newRow("e acute in Windows-1252")
        << int(Qt::Key_Eacute) << none << u"\u00e9"_s << QByteArray("\xe9");
    QTest::newRow("character outside Windows-1252")
        << int(Qt::Key_unknown) << none << u"\u0151"_s << QByteArray();
    QTest::newRow("composed text, one byte per character")
        << int(Qt::Key_unknown) << none << u"\u00ea\u00e8"_s << QByteArray("\xea\xe8");
    // Tab and Delete come with a text that has a byte of its own, yet send nothing, so the key is
    // what excludes them.
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << u"\t"_s << QByteArray();
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << u"\x7f"_s << QByteArray();
    QTest::newRow("arrow") << int(Qt::Key_Left) << none << QString() << QByteArray();
    QTest::newRow("Home") << int(Qt::Key_Home) << none << QString() << QByteArray();
    QTest::newRow("function key") << int(Qt::Key_F1) << none << QString() << QByteArray();
}

void TerminalInputTest::turnsKeysIntoBytes() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const std::string sent =
        terminal::TypedBytes(key, Qt::KeyboardModifiers::fromInt(modifiers), text);
    // The conversion keeps the string's length, so the NUL of Ctrl+@ is compared and not lost as a
    // terminator.
    QCOMPARE(QByteArray::fromStdString(sent), bytes);
}

QTEST_GUILESS_MAIN(TerminalInputTest)
#include "tst_terminal_input.moc"
