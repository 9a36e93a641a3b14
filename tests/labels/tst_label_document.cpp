// The label's PDF as poppler and zbar read it: one page of the label's size,
// its texts, and the check id in its QR code.
#include "label_tools.h"
#include "labels/label_document.h"

#include <QRegularExpression>
#include <QTest>
#include <thread>

// MakeLabelPdf turns a LabelContent into PDF bytes, or into an error with no bytes. Accepted
// labels go through Written into a temporary folder, and the tools of label_tools read the file
// back: the page's size and words straight from the PDF, the QR code from a PNG rendered of it.
// Refused labels are judged by the returned error and empty PDF alone. Declaring LabelContent as a
// metatype lets a data row carry a whole label.
Q_DECLARE_METATYPE(labels::LabelContent)

namespace {

labels::LabelContent Sample() {
    // Values go by position: serial number, date, time, verdict, operator's name, check id. Cases
    // change just the fields they are about.
    return {"00A907XK", "2026-12-18",  "14:03:27",
            "CONFORME", "Jean Dupont", "3f6c2a9e-8b41-4d0f-9c7e-51a2d4e8b03c"};
}

// The page's size in points as pdfinfo tells it, e.g. "141.732 x 85.0394".
QSizeF PageSize(const QByteArray& info) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))
            .match(QString::fromUtf8(info));
    // Without a match the default QSizeF is -1 x -1, far outside the half point allowed by the
    // size checks, so unreadable output fails the case.
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

class LabelDocumentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onePageOfTheLabelsSize();
    void textsAndQrCode_data();
    void textsAndQrCode();
    void tooWideTextsAreShortenedNotTheQrCode();
    void refusedCheckIds_data();
    void refusedCheckIds();
    void drawnInAWorkerThread();

private:
    QTemporaryDir folder_;
    int written_ = 0;

    // The counter goes up before use: label-1.pdf, label-2.pdf and so on, so no case reads the PDF
    // of another. A failed write gives an empty path, which the cases pass on unchecked; it shows
    // up as a tool error or as missing text.
    QString Written(const std::string& pdf) {
        const QString path = folder_.filePath(QStringLiteral("label-%1.pdf").arg(++written_));
        return label_tools::WriteFile(path, pdf) ? path : QString();
    }
};

void LabelDocumentTest::onePageOfTheLabelsSize() {
    const labels::LabelPdf label = labels::MakeLabelPdf(Sample());
    QCOMPARE(label.error, std::string());
    const label_tools::ToolRun info = label_tools::PdfInfo(Written(label.pdf));
    QCOMPARE(info.error, QString());
    // The newline is part of the match: without it, 10 or 12 pages would pass as 1.
    QVERIFY2(info.output.contains("Pages:           1\n"), info.output.constData());
    const QSizeF points = PageSize(info.output);
    // Qt's PDF writer gives the page in whole points: 142 x 85 (50.1 x 30.0 mm).
    const double pointsPerMm = 72 / 25.4;
    // 50 mm are 141.73 points, so 142 is 0.27 off and passes, while 141 would be 0.73 off and
    // fail.
    QVERIFY2(qAbs(points.width() - 50 * pointsPerMm) <= 0.5, info.output.constData());
    QVERIFY2(qAbs(points.height() - 30 * pointsPerMm) <= 0.5, info.output.constData());
}

void LabelDocumentTest::textsAndQrCode_data() {
    QTest::addColumn<labels::LabelContent>("content");
    QTest::newRow("plain") << Sample();
    labels::LabelContent odd = Sample();
    odd.operatorName = R"(Éloïse "Lou" O'Brien; ß)";
    odd.checkId = R"(id "7"; rm -rf / ; Éloïse)";
    QTest::newRow("quotes, semicolons, accents") << odd;
    labels::LabelContent wide = Sample();
    // Long enough to need smaller letters, yet it must still be found whole in the page's text,
    // unlike the serial number of the shortening case.
    wide.serialNumber = "00A907XK-2612-B";
    QTest::newRow("serial number drawn smaller") << wide;
}

void LabelDocumentTest::textsAndQrCode() {
    QFETCH(labels::LabelContent, content);
    const labels::LabelPdf label = labels::MakeLabelPdf(content);
    QCOMPARE(label.error, std::string());
    const QString pdf = Written(label.pdf);

    const label_tools::ToolRun text = label_tools::PdfText(pdf);
    QCOMPARE(text.error, QString());
    const QString words = QString::fromUtf8(text.output);
    for (const std::string& expected : {content.serialNumber, content.date, content.time,
                                        content.verdict, content.operatorName}) {
        QVERIFY2(words.contains(Text(expected)),
                 qPrintable(Text(expected) + QStringLiteral(" not in: ") + words));
    }

    // Rendered fills in the PNG's path even when pdftoppm fails, and each row reuses the name
    // page.png. The error is checked before decoding, or the picture of an earlier row could be
    // read instead.
    const label_tools::ToolRun page = label_tools::Rendered(pdf, folder_.path());
    QCOMPARE(page.error, QString());
    const label_tools::ToolRun qr = label_tools::DecodeQr(QString::fromUtf8(page.output));
    QCOMPARE(qr.error, QString());
    // Compared byte for byte: a converted accent or an added line end would fail.
    QCOMPARE(qr.output.toStdString(), content.checkId);
}

void LabelDocumentTest::tooWideTextsAreShortenedNotTheQrCode() {
    labels::LabelContent content = Sample();
    content.serialNumber = "00A907XK-2612-B-0000000000000000-Z";
    content.operatorName = "Marie-Thérèse de La Rochefoucauld-Montmorency";
    content.checkId = std::string(120, '7');
    const labels::LabelPdf label = labels::MakeLabelPdf(content);
    QCOMPARE(label.error, std::string());
    const QString pdf = Written(label.pdf);

    // The tool's error is dropped here. A failed run gives empty text, which would satisfy the
    // checks for absent texts but not those for the two beginnings and the ellipsis.
    const QString words = QString::fromUtf8(label_tools::PdfText(pdf).output);
    QVERIFY2(words.contains(u"00A907X"), qPrintable(words));
    QVERIFY2(!words.contains(Text(content.serialNumber)), qPrintable(words));
    QVERIFY2(words.contains(u"Marie-Th"), qPrintable(words));
    QVERIFY2(!words.contains(Text(content.operatorName)), qPrintable(words));
    QVERIFY2(words.contains(u"…"), qPrintable(words));
    // The 120 digits may not stand in full in the page's text, but the QR code below must still
    // give back each one.
    QVERIFY2(!words.contains(Text(content.checkId)), qPrintable(words));

    const label_tools::ToolRun page = label_tools::Rendered(pdf, folder_.path());
    QCOMPARE(page.error, QString());
    QCOMPARE(label_tools::DecodeQr(QString::fromUtf8(page.output)).output.toStdString(),
             content.checkId);
}

void LabelDocumentTest::refusedCheckIds_data() {
    QTest::addColumn<std::string>("checkId");
    QTest::addColumn<std::string>("error");
    QTest::newRow("none") << std::string() << std::string("code QR impossible : texte vide");
    QTest::newRow("too long") << std::string(3000, 'x')
                              << std::string("code QR impossible : texte trop long (3000 octets)");
}

void LabelDocumentTest::refusedCheckIds() {
    QFETCH(std::string, checkId);
    QFETCH(std::string, error);
    labels::LabelContent content = Sample();
    content.checkId = checkId;
    const labels::LabelPdf label = labels::MakeLabelPdf(content);
    QCOMPARE(label.error, error);
    // A refusal must leave no bytes behind, so that nothing can be printed from it.
    QVERIFY(label.pdf.empty());
}

// The bench draws and prints off the window's thread.
void LabelDocumentTest::drawnInAWorkerThread() {
    labels::LabelPdf label;
    // The worker only draws; the checks wait until after join, which makes its write to label
    // visible here. A failing QCOMPARE returns from the function it stands in, so inside the
    // lambda it would end the lambda and not the case.
    std::thread worker([&label] { label = labels::MakeLabelPdf(Sample()); });
    worker.join();
    QCOMPARE(label.error, std::string());
    const QString words = QString::fromUtf8(label_tools::PdfText(Written(label.pdf)).output);
    QVERIFY2(words.contains(Text(Sample().serialNumber)), qPrintable(words));
}

QTEST_MAIN(LabelDocumentTest)
#include "tst_label_document.moc"
