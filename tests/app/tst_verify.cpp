/*
 * Runs the built program with --verify on recorded captures, as a separate process, and compares
 * its exit code, output lines and error text with exact expectations. Three cases are covered:
 * intact captures give 0, damaged frames give 1, and a file that cannot be opened gives 2. Each
 * test prepares its paths, passes them to Verify and reads the Run it returns.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString Fixture(const QString& name) {
    return QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name;
}

QStringList Captures() {
    QStringList paths;
    for (const QString& name :
         QDir(QStringLiteral(QUALVEN_FIXTURES_DIR)).entryList({u"*.bin"_s}, QDir::Files)) {
        paths.append(Fixture(name));
    }
    return paths;
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run {
    // Stays -1 if the program fails to start, crashes or outlasts the 60 seconds, so no expected
    // code matches.
    int exitCode = -1;
    QStringList out;
    QString err;
};

// The program itself, as an operator runs it on a machine with no display.
Run Verify(const QStringList& files) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    // An inherited platform such as offscreen would hide a program that still needs a display.
    environment.remove(u"QT_QPA_PLATFORM"_s);
    // The reasons come from the system, in its language.
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUALVEN_PROGRAM), QStringList{u"--verify"_s} + files);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.exitCode = process.exitCode();
    // Without SkipEmptyParts the final newline would add an empty element and break the exact list
    // comparisons.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestVerify : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capturesAllPass();
    void damagedFramesAreNamed();
    void unreadableFileGivesItsReason();
};

void TestVerify::capturesAllPass() {
    const Run run = Verify(Captures());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringList{u"218 trames, 0 en erreur"_s});
    QCOMPARE(run.err, QString());
}

// A log as the program writes it, with a frame damaged by a flipped bit and
// one that lost a CR, behind a few bytes that are no frame.
void TestVerify::damagedFramesAreNamed() {
    const QByteArray capture = Read(Fixture(u"hist_mono_hc_nokyyz.bin"_s));
    const qsizetype first = capture.indexOf('\x02');
    QByteArray log = "\0\0"_ba + capture.mid(first, qsizetype{4} * 170);
    // Proves the cut falls on a frame's end. It also stops the test when the capture could not be
    // read, before log is indexed below.
    QVERIFY(log.endsWith("\r\x03"));
    // The first frame starts at 2, after the two NUL bytes, so searching from 3 finds the next
    // one.
    const qsizetype second = log.indexOf('\x02', 3);
    const qsizetype third = log.indexOf('\x02', second + 1);
    // "HCHC " is five characters, so +6 is the value's second digit; flipping 0x02 turns '0' into
    // '2', for instance.
    const qsizetype hchc = log.indexOf("HCHC ", second) + 6;
    log[hchc] = static_cast<char>(log[hchc] ^ 0x02);
    // Four letters, a space, three digits, a space and the checksum put the CR at +10. Removing it
    // shifts only later bytes, so second and third stay valid.
    log.remove(log.indexOf("IMAX", third) + 10, 1);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"TIC1HISTO.txt"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    // Closing flushes the data before the other process reads it.
    file.close();

    const Run run = Verify({path});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(
        run.out,
        (QStringList{
            u"%1: trame 2, octet %2 : groupe 4 HCHC : somme de contrôle fausse"_s.arg(path).arg(
                second),
            u"%1: trame 3, octet %2 : groupe 8 IMAX : groupe non terminé"_s.arg(path).arg(third),
            u"4 trames, 2 en erreur"_s,
        }));
}

void TestVerify::unreadableFileGivesItsReason() {
    QTemporaryDir folder;
    const QString missing = folder.filePath(u"TIC2STAND.txt"_s);
    const Run run = Verify({missing, Fixture(u"std_mono_lains.bin"_s)});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(missing) && run.err.contains(u"No such file"_s), qPrintable(run.err));
    // The other file is checked all the same.
    QCOMPARE(run.out, QStringList{u"12 trames, 0 en erreur"_s});
}

QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
