/*
 * Runs the program with --verify on recorded meter frames and compares its exit code, report and
 * error text with what is expected. The plain cases launch it with Start and collect a Run with
 * Finish; the table-driven test builds its own process, because it must pass names of arbitrary
 * bytes and feed files, pipes, FIFOs and devices. In these cases 0 means no fault found, 1 a
 * damaged, cut or absent frame, and 2 a source that was refused or could not be read, or a report
 * that could not be written.
 */
#include "frames/path_text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString Fixture(const QString& name) {
    return QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name;
}

QStringList Captures() {
    QStringList paths;
    // entryList gives bare names, so Fixture puts the folder back in front of them.
    for (const QString& name :
         QDir(QStringLiteral(QUALVEN_FIXTURES_DIR)).entryList({u"*.bin"_s}, QDir::Files)) {
        paths.append(Fixture(name));
    }
    return paths;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whole frames only: the captures are raw recordings that start and end
// inside a frame.
QByteArray WholeFrames(const QByteArray& stream) {
    // The stream must hold an STX with a CR ETX somewhere after it. The 2 takes in the CR and ETX
    // themselves: with the STX at 10 and the last CR at 500, mid takes 492 bytes, up to the ETX at
    // 501.
    const qsizetype start = stream.indexOf('\x02');
    const qsizetype end = stream.lastIndexOf("\r\x03");
    return stream.mid(start, end + 2 - start);
}

struct Run {
    // Stays -1 when the program did not start, crashed or ran out of time, so it matches none of
    // the expected statuses.
    int exitCode = -1;
    QStringList out;
    QString err;
};

// How the bytes reach the program.
enum class Source { File, Pipe, Fifo, FifoWithoutWriter, Device };

// The program itself, as an operator runs it on a machine with no display.
// With input, it is started and then fed through its standard input.
void Start(QProcess& process, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited platform setting such as offscreen could hide that the program needs a display,
    // so it goes along with DISPLAY.
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    // The reasons come from the system, in its language.
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(environment);
    // Returns without waiting; a program that fails to start shows up in Finish as exit code -1.
    process.start(QStringLiteral(QUALVEN_PROGRAM), QStringList{u"--verify"_s} + arguments);
}

Run Finish(QProcess& process) {
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.exitCode = process.exitCode();
    // The report's last newline would otherwise add an empty entry to the list. Blank lines inside
    // the report are dropped too, so the tests do not see them.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run Verify(const QStringList& files) {
    QProcess process;
    Start(process, files);
    return Finish(process);
}

// A folder whose names may be any bytes, removed by std::filesystem
// (QTemporaryDir cannot remove a name that is not valid UTF-8).
struct ByteFolder {
    // Must stay declared before path, which is initialised from it.
    QTemporaryDir root;
    std::filesystem::path path{root.path().toStdString()};
    ByteFolder() = default;
    ByteFolder(const ByteFolder&) = delete;
    ByteFolder& operator=(const ByteFolder&) = delete;
    // This body runs before root's own destructor, so the folder is already emptied when
    // QTemporaryDir comes to remove it. The overload with an error code is used because an
    // exception leaving a destructor would end the test program.
    ~ByteFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// One Historique frame whose first label is replaced by label, and its
// checksum made right again for the label, so that only what the label holds
// can make it fail.
QByteArray FrameWithLabel(const QByteArray& label) {
    // A group is label, space, value, space, checksum. The sum covers the label, the first space
    // and the value, but not the second space.
    QByteArray group = label + ' ' + "012345678" + ' ';
    unsigned sum = 0;
    for (const char byte : label + ' ' + "012345678")
        sum += static_cast<unsigned char>(byte);
    // The low six bits plus 0x20 give a printable character from 0x20 to 0x5F, so the checksum
    // cannot be mistaken for a CR or ETX. For the label HC, NUL, HC the sum is 278 + 32 + 468 =
    // 778; its low six bits are 10, and 10 + 32 is 42, an asterisk.
    group += static_cast<char>((sum & 0x3F) + 0x20);
    return "\x02\n"_ba + group + "\r\x03"_ba;
}

} // namespace

class TestVerify : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capturesAllPass();
    void damagedFramesAreNamed();
    void unreadableFileGivesItsReason();
    void eachSourceReadToItsEnd_data();
    void eachSourceReadToItsEnd();
    void reportThatCannotBeWrittenFails();
};

void TestVerify::capturesAllPass() {
    QTemporaryDir folder;
    QStringList trimmed;
    // Each copy is flushed and closed when it goes out of scope at the end of its turn, before the
    // program reads it.
    for (const QString& capture : Captures()) {
        QFile copy(folder.filePath(QFileInfo(capture).fileName()));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(WholeFrames(Read(capture)));
        trimmed.append(copy.fileName());
    }
    const Run run = Verify(trimmed);
    QCOMPARE(run.exitCode, 0);
    // The total over the whole fixtures folder: adding or removing a .bin capture there changes
    // this number.
    QCOMPARE(run.out, QStringList{u"218 trames, 0 en erreur"_s});
    QCOMPARE(run.err, QString());
}

// A log as the program writes it, with a frame damaged by a flipped bit and
// one that lost a CR, behind a few bytes that are no frame.
void TestVerify::damagedFramesAreNamed() {
    const QByteArray capture = Read(Fixture(u"hist_mono_hc_nokyyz.bin"_s));
    const qsizetype first = capture.indexOf('\x02');
    // Four frames of 170 bytes, 680 in all, behind two NUL bytes. The check below fails if the cut
    // does not fall on the end of a frame.
    QByteArray log = "\0\0"_ba + capture.mid(first, qsizetype{4} * 170);
    QVERIFY(log.endsWith("\r\x03"));
    // The first STX is at 2, behind the NULs, so the search for the second starts at 3. With
    // frames of 170 bytes the second is at 172 and the third at 342.
    const qsizetype second = log.indexOf('\x02', 3);
    const qsizetype third = log.indexOf('\x02', second + 1);
    // "HCHC " is five characters long, so 6 lands on the second character of the value. Flipping
    // bit 0x02 turns a 0 into a 2, which leaves the length and the character set right and only
    // the checksum wrong.
    const qsizetype hchc = log.indexOf("HCHC ", second) + 6;
    log[hchc] = static_cast<char>(log[hchc] ^ 0x02);
    // Counted from the I: four letters, a space, three digits, a space and the checksum put the CR
    // at 10. The byte is removed behind the start of the third frame, so the offsets found above
    // still hold.
    log.remove(log.indexOf("IMAX", third) + 10, 1);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"TIC1HISTO.txt"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    file.close();

    const Run run = Verify({path});
    QCOMPARE(run.exitCode, 1);
    // Frames and groups count from 1, and octet is the offset of the frame's STX in the file,
    // leading NULs included. The fourth frame still passes, so a damaged frame does not spoil the
    // one after it.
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
    const QString whole = folder.filePath(u"TIC2HISTO.txt"_s);
    QFile copy(whole);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(WholeFrames(Read(Fixture(u"std_mono_lains.bin"_s))));
    copy.close();
    const Run run = Verify({missing, whole});
    // One unreadable file sets the status to 2 even though the other has no fault.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(missing) && run.err.contains(u"No such file"_s), qPrintable(run.err));
    // The other file is checked all the same.
    QCOMPARE(run.out, QStringList{u"12 trames, 0 en erreur"_s});
}

// Each kind of source is read to its end, or refused with a reason, and a
// file's content never shows raw in the report. "%1" in the expected texts
// stands for the name as shown.
void TestVerify::eachSourceReadToItsEnd_data() {
    QTest::addColumn<Source>("source");
    QTest::addColumn<QByteArray>("name"); // file name bytes, or a device
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("errContains");
    const QByteArray frames = WholeFrames(Read(Fixture(u"std_mono_lains.bin"_s)));
    const QByteArray damaged = [&] {
        QByteArray bytes = frames;
        // Four letters and a separator come first, so 6 is the second character of the value. An X
        // is allowed there, which leaves the checksum as the fault.
        bytes[bytes.indexOf("ADSC") + 6] = 'X';
        return bytes;
    }();
    const QString summary = u"12 trames, 0 en erreur"_s;

    QTest::newRow("file") << Source::File << "TIC.txt"_ba << frames << 0 << QStringList{summary}
                          << QString();
    QTest::newRow("pipe") << Source::Pipe << "/dev/stdin"_ba << frames << 0 << QStringList{summary}
                          << QString();
    QTest::newRow("pipe, damaged frame")
        << Source::Pipe << "/dev/stdin"_ba << damaged << 1
        << QStringList{u"%1: trame 1, octet 0 : groupe 1 ADSC : somme de contrôle fausse"_s,
                       u"12 trames, 1 en erreur"_s}
        << QString();
    QTest::newRow("FIFO with a writer")
        << Source::Fifo << "fifo"_ba << frames << 0 << QStringList{summary} << QString();
    // The program must give up by itself here; if it waited for a writer, Finish would run into
    // its time limit and return -1.
    QTest::newRow("FIFO without a writer")
        << Source::FifoWithoutWriter << "fifo"_ba << QByteArray() << 2
        << QStringList{u"0 trames, 0 en erreur"_s} << u"%1: aucun programme n'y a écrit"_s;
    QTest::newRow("endless device")
        << Source::Device << "/dev/zero"_ba << QByteArray() << 2
        << QStringList{u"0 trames, 0 en erreur"_s} << u"%1: source sans fin refusée"_s;
    // A device that does end is read like a file, and gives the same result as the empty file
    // below.
    QTest::newRow("empty device") << Source::Device << "/dev/null"_ba << QByteArray() << 1
                                  << QStringList{u"%1: aucune trame"_s, u"0 trames, 0 en erreur"_s}
                                  << QString();
    QTest::newRow("no frame at all")
        << Source::File << "TIC.txt"_ba
        << "ADCO 031328187235 F\r\n"_ba << 1
        << QStringList{u"%1: aucune trame"_s, u"0 trames, 0 en erreur"_s} << QString();
    QTest::newRow("empty file") << Source::File << "TIC.txt"_ba << QByteArray() << 1
                                << QStringList{u"%1: aucune trame"_s, u"0 trames, 0 en erreur"_s}
                                << QString();
    // The tail is STX, LF, four letters, a space and four digits: 11 bytes. It starts right after
    // the whole frames, so its offset is their size. It sets the status to 1 but is not counted as
    // a frame.
    QTest::newRow("cut last frame")
        << Source::File << "TIC.txt"_ba << frames + "\x02\nADSC 0418"_ba << 1
        << QStringList{u"%1: fin coupée, octet "_s + QString::number(frames.size()) +
                           u" : 11 octet(s) d'une trame sans sa fin"_s,
                       summary}
        << QString();
    QTest::newRow("cut last frame through a pipe")
        << Source::Pipe << "/dev/stdin"_ba << frames + "\x02\nADSC"_ba << 1
        << QStringList{u"%1: fin coupée, octet "_s + QString::number(frames.size()) +
                           u" : 6 octet(s) d'une trame sans sa fin"_s,
                       summary}
        << QString();
    // The _ba literal knows its length, so the NUL stays in the label instead of ending it.
    QTest::newRow("NUL inside a label")
        << Source::File << "TIC.txt"_ba << FrameWithLabel("HC\0HC"_ba) << 1
        << QStringList{u"%1: trame 1, octet 0 : groupe 1 HC\\x00HC : caractère invalide"_s,
                       u"1 trames, 1 en erreur"_s}
        << QString();
    QTest::newRow("screen-clearing label")
        << Source::File << "TIC.txt"_ba << FrameWithLabel("\x1b[2J"_ba) << 1
        << QStringList{u"%1: trame 1, octet 0 : groupe 1 \\x1B[2J : caractère invalide"_s,
                       u"1 trames, 1 en erreur"_s}
        << QString();
    QTest::newRow("title-setting label")
        << Source::File << "TIC.txt"_ba << FrameWithLabel("\x1b]0;x\x07"_ba) << 1
        << QStringList{u"%1: trame 1, octet 0 : groupe 1 \\x1B]0;x\\x07 : caractère invalide"_s,
                       u"1 trames, 1 en erreur"_s}
        << QString();
    QTest::newRow("name not valid UTF-8") << Source::File << "TIC-\xe9t\xe9.txt"_ba << frames << 0
                                          << QStringList{summary} << QString();
    // The lone STX at the end is there to force a report line that shows the name; whole frames
    // alone would print just the summary.
    QTest::newRow("name with an escape")
        << Source::File << "TIC\x1b[2J.txt"_ba << frames + "\x02"_ba << 1
        << QStringList{u"%1: fin coupée, octet "_s + QString::number(frames.size()) +
                           u" : 1 octet(s) d'une trame sans sa fin"_s,
                       summary}
        << QString();
}

void TestVerify::eachSourceReadToItsEnd() {
    QFETCH(Source, source);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, errContains);

    const ByteFolder folder;
    std::string path = name.toStdString();
    // Files and FIFOs are made in the temporary folder; pipes and devices keep the absolute path
    // given in the table.
    if (source == Source::File || source == Source::Fifo || source == Source::FifoWithoutWriter) {
        path = (folder.path / path).native();
    }
    if (source == Source::File) {
        QFile file(QFile::decodeName(path.c_str()));
        // Created from the raw bytes, since a name that is not valid UTF-8 may not survive
        // decoding and encoding by QFile. The QFile then writes through the descriptor and closes
        // it at the end of this block, before the program starts.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(file.write(content), content.size());
    } else if (source == Source::Fifo || source == Source::FifoWithoutWriter) {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    }

    // The name goes to the program as its bytes: QProcess would encode a
    // decoded name, so the shell hands it over from an environment variable.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
    QTemporaryDir scriptFolder;
    QFile script(scriptFolder.filePath(u"run.sh"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Bytes become a backslash and three octal digits: T is 84 and gives \124, 0xE9 gives \351.
    // The fixed width keeps a digit that follows from joining the escape.
    QByteArray octal; // dash's printf knows octal escapes only
    for (const char byte : path)
        octal += QByteArray::number(static_cast<unsigned char>(byte), 8)
                     .rightJustified(3, '0')
                     .prepend('\\');
    // exec makes the program take the shell's place, so the exit code and streams read by Finish
    // are its own. Command substitution drops trailing newlines, so a name in the table must not
    // end with one.
    script.write("exec \"$1\" --verify \"$(printf '" + octal + "')\"\n");
    script.close();
    process.start(u"/bin/sh"_s, {script.fileName(), QStringLiteral(QUALVEN_PROGRAM)});
    QVERIFY(process.waitForStarted());
    if (source == Source::Pipe) {
        process.write(content);
        // Ends the program's input once the pending bytes are written; without it the program
        // would go on waiting for more.
        process.closeWriteChannel();
    } else if (source == Source::Fifo) {
        // Opening without waiting fails until the program has opened its end.
        int fd = -1;
        QVERIFY(QTest::qWaitFor(
            [&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 60000));
        ::fcntl(fd, F_SETFL, 0);
        QVERIFY(fd >= 0);
        // The descriptor is back in blocking mode, so this write waits for the reader when the
        // FIFO is full instead of coming back short. The close after it gives the program its end
        // of file.
        QCOMPARE(::write(fd, content.constData(), static_cast<std::size_t>(content.size())),
                 static_cast<ssize_t>(content.size()));
        ::close(fd);
    } else {
        process.closeWriteChannel();
    }
    const Run run = Finish(process);

    const QString shown = QString::fromUtf8(frames::EscapeForTerminal(path));
    QCOMPARE(run.exitCode, exitCode);
    QStringList expected;
    // Lines without a placeholder, such as the summary, are left alone because arg warns when it
    // finds nothing to replace.
    for (const QString& line : std::as_const(out))
        expected.append(line.contains(u"%1"_s) ? line.arg(shown) : line);
    QCOMPARE(run.out, expected);
    // When no error is expected the error output must be empty, so stray warnings fail the test as
    // well.
    if (errContains.isEmpty()) {
        QCOMPARE(run.err, QString());
    } else {
        QVERIFY2(run.err.contains(errContains.arg(shown)), qPrintable(run.err));
    }
}

void TestVerify::reportThatCannotBeWrittenFails() {
    QProcess process;
    // Writing to /dev/full fails with "no space left", so the program has to notice that its
    // report was lost and say so on standard error.
    process.setStandardOutputFile(u"/dev/full"_s);
    Start(process, {Fixture(u"std_mono_lains.bin"_s)});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(u"Rapport non écrit"_s));
}

QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
