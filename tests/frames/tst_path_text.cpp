/*
 * Checks the text that frames::PathText gives for a path, from raw bytes to what is shown. Valid
 * UTF-8 passes through, each byte that is not part of it becomes \xHH, and control characters are
 * escaped too, so that a file name cannot act on a terminal.
 */
#include "frames/path_text.h"

#include <QTest>
#include <filesystem>
#include <string>

// Paths shown to a person: any bytes of a name give valid UTF-8, never an
// exception.
class TestPathText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapesWhatIsNotUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("/tmp/essais") << QByteArray("/tmp/essais");
        QTest::newRow("UTF-8 accent")
            << QByteArray("/tmp/\xc3\xa9t\xc3\xa9") << QByteArray("/tmp/\xc3\xa9t\xc3\xa9");
        QTest::newRow("four-byte UTF-8")
            << QByteArray("/\xf0\x9f\x98\x80") << QByteArray("/\xf0\x9f\x98\x80");
        QTest::newRow("lone byte FF") << QByteArray("/tmp/x\xff") << QByteArray("/tmp/x\\xFF");
        QTest::newRow("Latin-1 accents")
            << QByteArray("/essais-\xe9t\xe9") << QByteArray("/essais-\\xE9t\\xE9");
        // E2 82 opens a three-byte character whose last byte is absent. Each byte is escaped by
        // itself, and in the next row the "z" after them is kept.
        QTest::newRow("cut sequence at the end")
            << QByteArray("/a\xe2\x82") << QByteArray("/a\\xE2\\x82");
        QTest::newRow("cut sequence inside")
            << QByteArray("/\xe2\x82z") << QByteArray("/\\xE2\\x82z");
        // C0 AF would decode to 2F, a slash, in more bytes than needed. UTF-8 forbids such forms,
        // so both bytes are escaped.
        QTest::newRow("overlong slash") << QByteArray("/\xc0\xaf") << QByteArray("/\\xC0\\xAF");
        QTest::newRow("overlong three bytes")
            << QByteArray("/\xe0\x80\xaf") << QByteArray("/\\xE0\\x80\\xAF");
        QTest::newRow("surrogate") << QByteArray("/\xed\xa0\x80") << QByteArray("/\\xED\\xA0\\x80");
        QTest::newRow("above U+10FFFF")
            << QByteArray("/\xf4\x90\x80\x80") << QByteArray("/\\xF4\\x90\\x80\\x80");
        QTest::newRow("lone continuation") << QByteArray("/\x80") << QByteArray("/\\x80");
        QTest::newRow("escape character") << QByteArray("/a\x1b[2J") << QByteArray("/a\\x1B[2J");
        QTest::newRow("newline and DEL") << QByteArray("/a\nb\x7f") << QByteArray("/a\\x0Ab\\x7F");
        // C2 9B is valid UTF-8 for U+009B, a control character, so it is shown by its code point
        // and not byte by byte.
        QTest::newRow("C1 control CSI") << QByteArray("/a\xc2\x9b"
                                                      "2J")
                                        << QByteArray("/a\\u009B2J");
        QTest::newRow("no-break space kept") << QByteArray("/a\xc2\xa0"
                                                           "b")
                                             << QByteArray("/a\xc2\xa0"
                                                           "b");
        // A backslash is not doubled, so this name and one ending in the byte FF give the same
        // text. The result is for reading and cannot be turned back into a path.
        QTest::newRow("backslash kept") << QByteArray("/a\\xFF") << QByteArray("/a\\xFF");
    }
    void escapesWhatIsNotUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        const std::filesystem::path path(bytes.toStdString());
        const std::string text = frames::PathText(path);
        QCOMPARE(QByteArray::fromStdString(text), shown);
        // fromUtf8 puts a replacement character for invalid input, so bytes that were not UTF-8
        // would come back changed.
        QCOMPARE(QString::fromUtf8(text).toUtf8(), shown); // valid UTF-8: survives the round trip
    }
};

QTEST_GUILESS_MAIN(TestPathText)
#include "tst_path_text.moc"
