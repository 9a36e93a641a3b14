// The QR code's matrix, read back by zbar from a picture of it, and the level
// of error correction told by the versions that texts at its capacity take.
#include "label_tools.h"
#include "labels/qr_code.h"

#include <QTest>

// EncodeQr is judged in three ways: its matrix is drawn by ImageOf and read back by zbarimg, its
// side is compared for given text lengths, and its error and empty code are checked for texts it
// refuses. Qt Test runs the _data slot before the case of the same name and calls the case once
// per row.
class QrCodeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matrixDecodesBack_data();
    void matrixDecodesBack();
    void versionFollowsLevelM_data();
    void versionFollowsLevelM();
    void refusedTexts_data();
    void refusedTexts();
};

void QrCodeTest::matrixDecodesBack_data() {
    QTest::addColumn<std::string>("text");
    QTest::newRow("check id") << std::string("3f6c2a9e-8b41-4d0f-9c7e-51a2d4e8b03c");
    QTest::newRow("digits") << std::string("20261218140327");
    QTest::newRow("one byte") << std::string("A");
    QTest::newRow("quotes, semicolon, UTF-8") << std::string(R"(id "1"; it's Éloïse's \ « box »)");
    // The explicit length keeps all six bytes; without it the string would end at the NUL and hold
    // just "a". The bytes ff and 80 are not valid UTF-8 here, so any text conversion on the way
    // would show.
    QTest::newRow("NUL and high bytes") << std::string("a\0b\xff\x80z", 6);
    QTest::newRow("600 bytes") << std::string(600, 'q');
}

void QrCodeTest::matrixDecodesBack() {
    QFETCH(std::string, text);
    const labels::QrEncoding encoding = labels::EncodeQr(text);
    QCOMPARE(encoding.error, std::string());
    // One entry per module, row and column alike.
    QCOMPARE(encoding.code.dark.size(),
             static_cast<std::size_t>(encoding.code.side) * encoding.code.side);
    // A side is 17 + 4 x version: 21 for version 1, 177 for version 40.
    QCOMPARE((encoding.code.side - 17) % 4, 0);

    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("qr.png"));
    QVERIFY(label_tools::ImageOf(encoding.code).save(png));
    const label_tools::ToolRun read = label_tools::DecodeQr(png);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.output.toStdString(), text);
}

// Byte-mode capacity at level M: 14 bytes in version 1 (21 modules), 26 in
// version 2, 2331 in version 40 (177); L, Q and H hold other numbers.
void QrCodeTest::versionFollowsLevelM_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("side");
    QTest::newRow("14") << 14 << 21;
    // Version 1 holds 17 bytes at level L and 11 at Q, so 14 bytes in 21 modules rule out Q and H,
    // and 15 bytes needing 25 rule out L.
    QTest::newRow("15") << 15 << 25;
    QTest::newRow("26") << 26 << 25;
    QTest::newRow("27") << 27 << 29;
    QTest::newRow("2331") << 2331 << 177;
}

void QrCodeTest::versionFollowsLevelM() {
    QFETCH(int, bytes);
    QFETCH(int, side);
    const labels::QrEncoding encoding = labels::EncodeQr(std::string(bytes, 'x'));
    QCOMPARE(encoding.error, std::string());
    QCOMPARE(encoding.code.side, side);
}

void QrCodeTest::refusedTexts_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("error");
    QTest::newRow("empty") << std::string() << std::string("code QR impossible : texte vide");
    // One more than the 2331 bytes that still fit above.
    QTest::newRow("one byte too many")
        << std::string(2332, 'x')
        << std::string("code QR impossible : texte trop long (2332 octets)");
    QTest::newRow("a megabyte") << std::string(1 << 20, 'x')
                                << std::string("code QR impossible : texte trop long (1048576 "
                                               "octets)");
}

void QrCodeTest::refusedTexts() {
    QFETCH(std::string, text);
    QFETCH(std::string, error);
    const labels::QrEncoding encoding = labels::EncodeQr(text);
    QCOMPARE(encoding.error, error);
    // A refused text leaves side 0 and no modules, not a partial matrix.
    QCOMPARE(encoding.code.side, 0);
    QVERIFY(encoding.code.dark.empty());
}

QTEST_MAIN(QrCodeTest)
#include "tst_qr_code.moc"
