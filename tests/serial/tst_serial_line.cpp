#include "fake_serial_device.h"
#include "pseudo_terminal.h"
#include "serial/receive_rest.h"
#include "serial/serial_line.h"
#include "terminal/terminal_screen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FakeSerialDevice::Step)

namespace {

QByteArray AllByteValues(int repeat) {
    QByteArray bytes;
    for (int round = 0; round < repeat; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.append(static_cast<char>(value));
        }
    }
    return bytes;
}

QByteArray ToBytes(std::string_view chunk) {
    return QByteArray(chunk.data(), static_cast<qsizetype>(chunk.size()));
}

QString OpenError(serial::SerialLine& line) {
    try {
        line.SetConnected(true);
    } catch (const serial::SerialLineError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The id of a process that has just ended.
qint64 EndedProcessId() {
    QProcess process;
    process.start(u"true"_s, {});
    if (!process.waitForStarted()) {
        return 0;
    }
    const qint64 pid = process.processId();
    return process.waitForFinished() ? pid : 0;
}

// The lock file that the port's opening takes, in the system's lock folder.
QString SystemLockFile(const QString& systemLocation) {
    QString name = systemLocation.mid(QStringLiteral("/dev/").size());
    return u"/var/lock/LCK.."_s + name.replace(u'/', u'_');
}

// Removes the files at the end of a test, whatever its outcome.
struct RemovedAtEnd {
    QStringList paths;
    ~RemovedAtEnd() {
        for (const QString& path : paths) {
            QFile::remove(path);
        }
    }
};

constexpr uid_t Nobody = 65534;

// Runs the event loop until done holds, for at most 5 s, without the pauses of
// QTRY_VERIFY and qWaitFor between its turns: for pacing a line whose port
// rests after each read.
bool RunEventsUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

// A line open on a pseudo-terminal, gathering what it reads.
struct ReceivingLine {
    ReceivingLine() {
        line.AddLink([this](std::string_view chunk) { received.append(ToBytes(chunk)); });
        line.SetPort(pty.SlaveName());
        line.SetConnected(true);
    }

    PseudoTerminal pty;
    serial::SerialLine line;
    QByteArray received;
};

} // namespace

class TestSerialLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithLineSettings_data();
    void opensWithLineSettings();
    void deliversEachChunkToLinksInOrder();
    void deliversABurstInChunksTheViewShows_data();
    void deliversABurstInChunksTheViewShows();
    void restLength_data();
    void restLength();
    void aSlowLinesPacketsComeTogether();
    void restingLineStillNoticesItsLoss();
    void reopenedDuringARestReadsAgain();
    void openingFailure_data();
    void openingFailure();
    void lossOfLineClosesAndSignalsOnce();
    void failingLinkReportedOnceAndDeliveryGoesOn();
    void typedByteGoesOut();
    void asksThePortForTheLineSettings_data();
    void asksThePortForTheLineSettings();
    void openingFailureNamesTheStep_data();
    void openingFailureNamesTheStep();
    void closingFailureLeavesTheLineOpen();
    void writeFailureIsReported();
    void writeRefusedLaterIsReported();
    void typedByteNeverTakenFailsAfterTheWriteTimeout();
    void staleLockOfAnEndedProcess_data();
    void staleLockOfAnEndedProcess();
};

void TestSerialLine::opensWithLineSettings_data() {
    QTest::addColumn<qint32>("baudRate");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("nameUnderDev");

    QTest::newRow("1200, full path") << qint32{1200} << speed_t{B1200} << false;
    QTest::newRow("9600, name under /dev") << qint32{9600} << speed_t{B9600} << true;
}

void TestSerialLine::opensWithLineSettings() {
    QFETCH(qint32, baudRate);
    QFETCH(speed_t, speed);
    QFETCH(bool, nameUnderDev);

    PseudoTerminal pty;
    QVERIFY(pty.IsOpen());
    serial::SerialLine line;
    QCOMPARE(line.Port(), u"COM1"_s);
    line.SetPort(nameUnderDev ? pty.SlaveName().mid(5) : pty.SlaveName());
    line.SetBaudRate(baudRate);
    line.SetConnected(true);
    QVERIFY(line.Connected());

    termios settings{};
    QCOMPARE(::tcgetattr(pty.SlaveFd(), &settings), 0);
    QCOMPARE(::cfgetispeed(&settings), speed);
    // No byte may be checked, marked or stripped of its eighth bit.
    QCOMPARE(settings.c_iflag & (INPCK | PARMRK | ISTRIP), tcflag_t{0});
    QCOMPARE(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), tcflag_t{0});
    QCOMPARE(settings.c_cflag & CRTSCTS, tcflag_t{0});

    line.SetConnected(true);
    QVERIFY(line.Connected());
    line.SetConnected(false);
    QVERIFY(!line.Connected());
    line.SetConnected(false);
    QVERIFY(!line.Connected());
}

void TestSerialLine::deliversEachChunkToLinksInOrder() {
    PseudoTerminal pty;
    serial::SerialLine line;
    QByteArray first;
    QByteArray second;
    QList<int> calls;
    line.AddLink([&](std::string_view chunk) {
        QVERIFY(chunk.size() <= serial::SerialLine::MaxChunkSize);
        first.append(ToBytes(chunk));
        calls.append(1);
    });
    line.AddLink([&](std::string_view chunk) {
        second.append(ToBytes(chunk));
        calls.append(2);
    });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    const QByteArray sent = AllByteValues(40);
    pty.Send(sent);
    QTRY_COMPARE(second.size(), sent.size());
    QCOMPARE(first, sent);
    QCOMPARE(second, sent);
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i], i % 2 == 0 ? 1 : 2);
    }
}

void TestSerialLine::deliversABurstInChunksTheViewShows_data() {
    QTest::addColumn<int>("burst");
    QTest::newRow("one full chunk") << 1024;
    QTest::newRow("one byte more") << 1025;
    QTest::newRow("a stalled window's worth") << 9000;
}

// However much has gathered, no chunk is larger than what the terminal view
// shows, and the chunks together are the burst, in order.
void TestSerialLine::deliversABurstInChunksTheViewShows() {
    QFETCH(int, burst);
    PseudoTerminal pty;
    serial::SerialLine line;
    QByteArray received;
    std::size_t largest = 0;
    line.AddLink([&](std::string_view chunk) {
        largest = std::max(largest, chunk.size());
        received.append(ToBytes(chunk));
    });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    const QByteArray sent = AllByteValues(burst / 256 + 1).left(burst);
    pty.Send(sent);
    QTRY_COMPARE(received.size(), sent.size());
    QCOMPARE(received, sent);
    QVERIFY2(largest <= terminal::TerminalScreen::MaxChunkSize, std::to_string(largest).c_str());
}

void TestSerialLine::restLength_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("sinceLastReadUs");
    QTest::addColumn<int>("restUs");
    constexpr int longest = 100'000;
    QTest::newRow("nothing read") << 0 << 16'000 << 0;
    QTest::newRow("first read after a silence") << 1 << longest << longest;
    QTest::newRow("Standard meter, 15 bytes in 16 ms") << 15 << 16'000 << longest;
    QTest::newRow("Standard meter after a rest, 96 bytes in 100 ms") << 96 << 100'000 << longest;
    // 30 kB/s: the rest lets three quarters of the 2048-byte buffer gather.
    QTest::newRow("30 kB/s") << 3000 << 100'000 << 51'200;
    QTest::newRow("300 kB/s") << 2048 << 6'826 << 5'119;
    QTest::newRow("a full buffer at once") << 2048 << 1 << 0;
    QTest::newRow("clock did not move") << 15 << 0 << 0;
    QTest::newRow("a day's silence") << 1 << 86'400'000 << longest;
}

void TestSerialLine::restLength() {
    QFETCH(int, bytes);
    QFETCH(int, sinceLastReadUs);
    QFETCH(int, restUs);
    QCOMPARE(serial::ReceiveRest(static_cast<std::size_t>(bytes),
                                  std::chrono::microseconds(sinceLastReadUs), 2048)
                 .count(),
             restUs);
}

// The packets of a slow line gather while the port rests after each read:
// fewer deliveries than packets, every byte in order.
void TestSerialLine::aSlowLinesPacketsComeTogether() {
    PseudoTerminal pty;
    serial::SerialLine line;
    QByteArray received;
    int deliveries = 0;
    line.AddLink([&](std::string_view chunk) {
        ++deliveries;
        received.append(ToBytes(chunk));
    });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    QByteArray sent;
    constexpr int Packets = 12;
    for (int packet = 0; packet < Packets; ++packet) {
        const QByteArray bytes = QByteArray::number(packet).rightJustified(15, '.');
        sent += bytes;
        pty.Send(bytes);
        // Paced by the bytes: the next packet goes once this one waits in the
        // port or has been read, and the event loop has had a turn since, in
        // which a line that watched the port would read it alone.
        QVERIFY(RunEventsUntil(
            [&] { return pty.AllSent() && received.size() + pty.Unread() == sent.size(); }));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(received, sent);
    QVERIFY2(deliveries < Packets / 2, std::to_string(deliveries).c_str());
}

void TestSerialLine::restingLineStillNoticesItsLoss() {
    ReceivingLine receiving;
    auto& [pty, line, received] = receiving;
    QSignalSpy lost(&line, &serial::SerialLine::LineLost);
    pty.Send("first"_ba);
    QTRY_COMPARE(received, "first"_ba);
    // Sent during the rest that follows the first read, then the line goes.
    pty.Send("last"_ba);
    pty.CloseMaster();
    QVERIFY(lost.wait());
    QVERIFY(!line.Connected());
}

// A line closed while it rests, then opened again, is watched from the start.
void TestSerialLine::reopenedDuringARestReadsAgain() {
    ReceivingLine receiving;
    auto& [pty, line, received] = receiving;
    pty.Send("before"_ba);
    QTRY_COMPARE(received, "before"_ba);
    line.SetConnected(false);
    line.SetConnected(true);
    pty.Send("after"_ba);
    QTRY_COMPARE(received, "beforeafter"_ba);
    // And after the rest it would have ended, too. The rest ends on the clock
    // with nothing to show for it, hence the pause; on a machine too slow for
    // it, "!" comes at the rest's end instead, which the test takes as well.
    QTest::qWait(static_cast<int>(serial::LongestReceiveRest.count()) * 2);
    pty.Send("!"_ba);
    QTRY_COMPARE(received, "beforeafter!"_ba);
}

void TestSerialLine::openingFailure_data() {
    QTest::addColumn<bool>("heldByAnotherProcess");
    QTest::newRow("no such port") << false;
    QTest::newRow("held by another process") << true;
}

void TestSerialLine::openingFailure() {
    QFETCH(bool, heldByAnotherProcess);

    PseudoTerminal pty;
    const QString port = heldByAnotherProcess ? pty.SlaveName() : u"/dev/qualven-no-such-port"_s;
    QProcess holder;
    if (heldByAnotherProcess) {
        holder.start(QStringLiteral(QUALVEN_PORT_HOLDER), {port});
        QVERIFY(holder.waitForReadyRead());
        QCOMPARE(holder.readLine(), "held\n"_ba);
    }

    serial::SerialLine line;
    line.SetPort(port);
    QCOMPARE(OpenError(line), u"COM Port Error: Unable to open com port on "_s + port);
    QVERIFY(!line.Connected());

    if (heldByAnotherProcess) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(holder.exitCode(), 0);
        // Released by the other program, the port opens again.
        QCOMPARE(OpenError(line), QString());
        QVERIFY(line.Connected());
    }
}

void TestSerialLine::lossOfLineClosesAndSignalsOnce() {
    serial::SerialLine line;
    QSignalSpy lost(&line, &serial::SerialLine::LineLost);
    {
        PseudoTerminal pty;
        line.SetPort(pty.SlaveName());
        line.SetConnected(true);
        pty.CloseMaster();
        QVERIFY(lost.wait());
        QVERIFY(!line.Connected());
        QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost.first().first().toString().contains(pty.SlaveName()),
                 qPrintable(lost.first().first().toString()));
    }

    // Reading starts again on the next port.
    PseudoTerminal next;
    QByteArray received;
    line.AddLink([&](std::string_view chunk) { received.append(ToBytes(chunk)); });
    line.SetPort(next.SlaveName());
    line.SetConnected(true);
    next.Send("again"_ba);
    QTRY_COMPARE(received, "again"_ba);
}

void TestSerialLine::failingLinkReportedOnceAndDeliveryGoesOn() {
    PseudoTerminal pty;
    serial::SerialLine line;
    QSignalSpy failed(&line, &serial::SerialLine::DeliveryFailed);
    QByteArray received;
    line.AddLink([](std::string_view) { throw std::runtime_error("view broken"); });
    line.AddLink([&](std::string_view chunk) { received.append(ToBytes(chunk)); });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    pty.Send("one"_ba);
    QTRY_COMPARE(received, "one"_ba);
    pty.Send("two"_ba);
    QTRY_COMPARE(received, "onetwo"_ba);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"view broken"_s);
    QVERIFY(line.Connected());
}

void TestSerialLine::typedByteGoesOut() {
    PseudoTerminal pty;
    serial::SerialLine line;
    line.WriteByte('x'); // closed: nothing to send to
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);
    line.WriteByte('A');
    line.WriteByte('\x80');
    QByteArray received;
    QTRY_COMPARE((received += pty.ReadAvailable()), "A\x80"_ba);
}

using Step = FakeSerialDevice::Step;

// A pseudo-terminal forces 8 data bits and no parity whatever it is asked,
// so what the line asks for is read at the device.
void TestSerialLine::asksThePortForTheLineSettings_data() {
    QTest::addColumn<qint32>("baudRate");
    QTest::newRow("Historique") << qint32{1200};
    QTest::newRow("Standard") << qint32{9600};
}

void TestSerialLine::asksThePortForTheLineSettings() {
    QFETCH(qint32, baudRate);
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    serial::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);
    line.SetBaudRate(baudRate);
    line.SetConnected(true);

    QVERIFY(line.Connected());
    QCOMPARE(device.portName, u"COM7"_s);
    QCOMPARE(device.steps,
             (QStringList{u"open"_s, u"buffer sizes"_s, u"settings"_s, u"timeouts"_s}));
    QCOMPARE(device.receiveBufferSize, 2048);
    QCOMPARE(device.sendBufferSize, 1024);
    QVERIFY(device.settings);
    const serial::LineSettings& asked = *device.settings;
    QCOMPARE(asked.baudRate, baudRate);
    QCOMPARE(asked.dataBits, QSerialPort::Data7);
    QCOMPARE(asked.parity, QSerialPort::OddParity);
    QCOMPARE(asked.parityChecked, false);
    QCOMPARE(asked.stopBits, QSerialPort::OneStop);
    QCOMPARE(asked.flowControl, QSerialPort::NoFlowControl);
    QCOMPARE(asked.dataTerminalReady, false);
    QCOMPARE(asked.requestToSend, false);
    QVERIFY(device.timeouts);
    QVERIFY(device.timeouts->readReturnsAtOnce);
    QCOMPARE(device.timeouts->writePerByteMs, 100);
    QCOMPARE(device.timeouts->writeConstantMs, 1000);
}

void TestSerialLine::openingFailureNamesTheStep_data() {
    QTest::addColumn<Step>("failing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("opening the port")
        << Step::Open << u"Unable to open com port"_s << QStringList{u"open"_s, u"close"_s};
    QTest::newRow("driver buffer sizes") << Step::BufferSizes << u"SetupComm function failed"_s
                                         << QStringList{u"open"_s, u"buffer sizes"_s, u"close"_s};
    QTest::newRow("line settings")
        << Step::Settings << u"SetCommState function failed"_s
        << QStringList{u"open"_s, u"buffer sizes"_s, u"settings"_s, u"close"_s};
    QTest::newRow("timeouts") << Step::Timeouts << u"SetCommTimeouts failed"_s
                              << QStringList{u"open"_s, u"buffer sizes"_s, u"settings"_s,
                                             u"timeouts"_s, u"close"_s};
}

void TestSerialLine::openingFailureNamesTheStep() {
    QFETCH(Step, failing);
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    device.FailAt(failing);
    serial::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);

    QCOMPARE(OpenError(line), u"COM Port Error: "_s + text + u" on COM7"_s);
    QVERIFY(!line.Connected());
    QCOMPARE(device.steps, steps);

    // Nothing is left half open: the next attempt starts from the beginning.
    device.FailAt(Step::None);
    device.steps.clear();
    QCOMPARE(OpenError(line), QString());
    QVERIFY(line.Connected());
    QCOMPARE(device.steps.constFirst(), u"open"_s);
}

void TestSerialLine::closingFailureLeavesTheLineOpen() {
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    serial::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);
    line.SetConnected(true);
    device.FailAt(Step::Purge);

    QString text;
    try {
        line.SetConnected(false);
    } catch (const serial::SerialLineError& error) {
        text = QString::fromUtf8(error.what());
    }
    QCOMPARE(text, u"COM Port Error: PurgeComm function failed on COM7"_s);
    QVERIFY(line.Connected());
    QVERIFY(!device.steps.contains(u"close"_s));

    device.FailAt(Step::None);
    line.SetConnected(false);
    QVERIFY(!line.Connected());
}

void TestSerialLine::writeFailureIsReported() {
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    serial::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);
    line.SetConnected(true);
    device.FailAt(Step::Write);

    QString text;
    try {
        line.WriteByte('A');
    } catch (const serial::SerialLineError& error) {
        text = QString::fromUtf8(error.what());
    }
    QCOMPARE(text, u"COM Port Error: WriteFile function failed on COM7"_s);
    QVERIFY(line.Connected());
}

// The byte was queued, then the device gave up on it: the line reports it
// and stays open.
void TestSerialLine::writeRefusedLaterIsReported() {
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    serial::SerialLine line(std::move(owned));
    QSignalSpy failed(&line, &serial::SerialLine::WriteFailed);
    line.SetPort(u"COM7"_s);
    line.SetConnected(true);

    line.WriteByte('A');
    QCOMPARE(device.written, "A"_ba);
    QCOMPARE(failed.size(), 0);
    device.FailPendingWrites();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(),
             u"COM Port Error: WriteFile function failed on COM7"_s);
    QVERIFY(line.Connected());

    // Once closed, a late notice of the device is not the operator's concern.
    line.SetConnected(false);
    device.FailPendingWrites();
    QCOMPARE(failed.size(), 1);
}

// The box takes nothing more: the byte cannot go out, which is reported
// once the write timeout has passed; the line stays open and reads on.
void TestSerialLine::typedByteNeverTakenFailsAfterTheWriteTimeout() {
    ReceivingLine receiving;
    auto& [pty, line, received] = receiving;
    QSignalSpy failed(&line, &serial::SerialLine::WriteFailed);

    // Output to the box is suspended, as by XOFF.
    QVERIFY(::tcflow(pty.SlaveFd(), TCOOFF) == 0);

    line.WriteByte('A');
    QVERIFY(failed.wait(10 * serial::SerialLine::WriteTimeoutMs));
    QCOMPARE(failed.first().first().toString(),
             u"COM Port Error: WriteFile function failed on "_s + pty.SlaveName());
    QVERIFY(line.Connected());
    pty.Send("still reading"_ba);
    QTRY_COMPARE(received, "still reading"_ba);
    QCOMPARE(failed.size(), 1);
}

void TestSerialLine::staleLockOfAnEndedProcess_data() {
    QTest::addColumn<bool>("removable");
    QTest::newRow("lock that its opener may remove") << true;
    QTest::newRow("lock of another user") << false;
}

// A process that held the port ended without removing its lock file. The
// opening goes on past a lock that can be removed; one that cannot be is
// named in the error. As root, the opening runs as "nobody", as another user
// after a program run as root was killed.
void TestSerialLine::staleLockOfAnEndedProcess() {
    QFETCH(bool, removable);
    const bool root = ::geteuid() == 0;
    if (!removable && !root) {
        QSKIP("only root can leave a lock file of another user");
    }
    if (!QFileInfo(u"/var/lock"_s).isWritable()) {
        QSKIP("the system's lock folder cannot be written");
    }
    PseudoTerminal pty;
    QVERIFY(pty.IsOpen());
    const QString port = pty.SlaveName();
    const QString lock = SystemLockFile(port);
    const RemovedAtEnd cleanup{{lock, lock + u".rmlock"_s}};
    const qint64 pid = EndedProcessId();
    QVERIFY(pid > 0);

    // No one else can hold the fresh pseudo-terminal: a lock file of its
    // name is a leftover of a former one.
    QFile::remove(lock);
    QFile file(lock);
    QVERIFY(file.open(QIODevice::NewOnly | QIODevice::WriteOnly));
    file.write(u"%1\nqualven-tests\n%2\n"_s.arg(pid).arg(QSysInfo::machineHostName()).toUtf8());
    file.close();
    const QByteArray lockName = QFile::encodeName(lock);
    if (removable) {
        // Read-only for its owner: QLockFile cannot take it away.
        QVERIFY(::chmod(lockName.constData(), 0444) == 0);
    }

    QProcess opener;
    if (root) {
        if (removable) {
            QVERIFY(::chown(lockName.constData(), Nobody, Nobody) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(port).constData(), 0666) == 0);
        opener.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
                ::_exit(3);
            }
        });
    }
    opener.start(QStringLiteral(QUALVEN_PORT_HOLDER), {port});
    QVERIFY(opener.waitForStarted());

    if (removable) {
        QVERIFY2(opener.waitForReadyRead(), opener.readAllStandardError().constData());
        QCOMPARE(opener.readLine(), "held\n"_ba);
        opener.closeWriteChannel();
        QVERIFY(opener.waitForFinished());
        QCOMPARE(opener.exitCode(), 0);
        QVERIFY(!QFile::exists(lock));
    } else {
        QVERIFY(opener.waitForFinished());
        QCOMPARE(opener.exitCode(), 1);
        const QString error = QString::fromUtf8(opener.readAllStandardError()).trimmed();
        QVERIFY2(error.startsWith(u"COM Port Error: Unable to open com port on "_s + port),
                 qPrintable(error));
        QVERIFY2(error.contains(lock), qPrintable(error));
        QVERIFY2(error.contains(QString::number(pid)), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serial_line.moc"
