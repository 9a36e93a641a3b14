/*
 * Tests the semicolon-separated line that records a check, and the file it is appended to. Report
 * supplies one fixed report; the line tests change only its reason and compare the result byte for
 * byte. The file tests append that report inside a temporary folder and look at the header, the
 * lines and the error returned.
 */
#include "boxcheck/check_record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Only meter 1 is filled in, so the fields of the second meter come out empty. The date and time
// are fixed because they open the expected line.
boxcheck::CheckReport Report() {
    boxcheck::CheckReport report;
    report.started = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7));
    report.boxDescription = u"Interface USB 1 TIC"_s;
    report.serialNumber = u"A907XK"_s;
    report.port = u"ttyUSB0"_s;
    boxcheck::MeterReport meter;
    meter.meter = 1;
    meter.mode = tic::Mode::Historique;
    meter.address = u"031328187235"_s;
    meter.frames = 4;
    meter.failures = 1;
    meter.passed = true;
    report.meters.push_back(meter);
    report.verdict = boxcheck::Verdict::Pass;
    return report;
}

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// content.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCheckRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void line_data();
    void line();
    void headerOnlyWhenNew();
    void folderCannotBeMade();
};

void TestCheckRecord::line_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("ending");

    // A meter not tested leaves its five fields empty.
    const QByteArray start = "2026-03-09;14:05:07;Interface USB 1 TIC;A907XK;ttyUSB0;"
                             "Historique;031328187235;4;1;PASS;;;;;;";
    QTest::newRow("plain") << QString() << start + "PASS;\r\n";
    // The separator is the semicolon, so a comma needs no quotes.
    QTest::newRow("comma") << u"312 octets reçus, la commutation"_s
                           << start + "PASS;312 octets reçus, la commutation\r\n";
    QTest::newRow("separator") << u"a;b"_s << start + "PASS;\"a;b\"\r\n";
    // Quotes inside a quoted field are doubled: dit "non" becomes "dit ""non""".
    QTest::newRow("quote") << u"dit \"non\""_s << start + "PASS;\"dit \"\"non\"\"\"\r\n";
    // The line break stays as it is inside the quotes; only the \r\n after them ends the record.
    QTest::newRow("line end") << u"un\ndeux"_s << start + "PASS;\"un\ndeux\"\r\n";
}

void TestCheckRecord::line() {
    QFETCH(QString, reason);
    QFETCH(QByteArray, ending);
    boxcheck::CheckReport report = Report();
    report.reason = reason;
    QCOMPARE(QByteArray::fromStdString(boxcheck::CheckRecordLine(report)), ending);
}

void TestCheckRecord::headerOnlyWhenNew() {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"enregistrements/bilan.csv"_s);
    // An empty file is new too: it has no header yet.
    QVERIFY(QDir(folder.path()).mkdir(u"enregistrements"_s));
    QFile empty(path);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    const boxcheck::CheckReport report = Report();
    // An empty string means success. The first call finds an empty file and writes the header
    // before its line; the second finds content and adds its line only.
    QCOMPARE(boxcheck::AppendCheckRecord(path.toStdString(), report), std::string());
    QCOMPARE(boxcheck::AppendCheckRecord(path.toStdString(), report), std::string());
    const std::string line = boxcheck::CheckRecordLine(report);
    QCOMPARE(ReadAll(path), QByteArray::fromStdString(boxcheck::CheckRecordHeader() + line + line));
    QVERIFY(boxcheck::CheckRecordHeader().starts_with("date;heure;interface;numero_serie;port;"
                                                      "compteur1_mode;"));
}

void TestCheckRecord::folderCannotBeMade() {
    QTemporaryDir folder;
    // A file stands where the folder should be.
    QFile blocker(folder.filePath(u"enregistrements"_s));
    // Opening for writing creates the file, and a folder of the same name can then no longer be
    // made.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failure comes back as text, of which only the beginning is compared.
    const std::string error = boxcheck::AppendCheckRecord(
        folder.filePath(u"enregistrements/bilan.csv"_s).toStdString(), Report());
    QVERIFY2(error.starts_with("Bilan non enregistré"), error.c_str());
}

QTEST_GUILESS_MAIN(TestCheckRecord)
#include "tst_check_record.moc"
