/*
 * Checks a SerialLine against two kinds of port. A pseudo-terminal carries real bytes, speeds and
 * hang-ups through the system; a FakeSerialDevice records what the line asks of it and can be told
 * to fail at a chosen step. Incoming bytes are passed in chunks to the links in the order they
 * were added, while the event loop runs. Failures to open, close or write are thrown as
 * SerialLineError, whereas a lost line or a failing link is announced by a signal. In the fake
 * tests the line owns the device, and the test keeps a reference to it for steering and
 * inspection.
 */
#include "fake_serial_device.h"
#include "pseudo_terminal.h"
#include "reading/serial_line.h"
#include "reading/terminal_screen.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <termios.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FakeSerialDevice::Step)

namespace {

// Runs through 0 to 255 in order, repeat times over, so lost or swapped bytes show, and so do
// control characters that a terminal would act on.
QByteArray AllByteValues(int repeat) {
    QByteArray bytes;
    for (int round = 0; round < repeat; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.append(static_cast<char>(value));
        }
    }
    return bytes;
}

// Passes the length too, so a zero byte does not cut the copy short.
QByteArray ToBytes(std::string_view chunk) {
    return QByteArray(chunk.data(), static_cast<qsizetype>(chunk.size()));
}

// Tries to open the line and returns the error text, or an empty string if it opened. Exceptions
// of other types are not caught.
QString OpenError(reading::SerialLine& line) {
    try {
        line.SetConnected(true);
    } catch (const reading::SerialLineError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestSerialLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithLineSettings_data();
    void opensWithLineSettings();
    void deliversEachChunkToLinksInOrder();
    void deliversABurstInChunksTheViewShows_data();
    void deliversABurstInChunksTheViewShows();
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
    reading::SerialLine line;
    // The name a new line has before a port is set.
    QCOMPARE(line.Port(), u"COM1"_s);
    // mid(5) drops the leading "/dev/", so "/dev/pts/3" becomes "pts/3" and the line has to find
    // the device from the short name.
    line.SetPort(nameUnderDev ? pty.SlaveName().mid(5) : pty.SlaveName());
    line.SetBaudRate(baudRate);
    line.SetConnected(true);
    QVERIFY(line.Connected());

    termios settings{};
    QCOMPARE(::tcgetattr(pty.SlaveFd(), &settings), 0);
    QCOMPARE(::cfgetispeed(&settings), speed);
    // No byte may be checked, marked or stripped of its eighth bit.
    QCOMPARE(settings.c_iflag & (INPCK | PARMRK | ISTRIP), tcflag_t{0});
    // Software flow control would act on bytes 0x11 and 0x13 instead of delivering them, and the
    // translations would alter or drop \r and \n.
    QCOMPARE(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), tcflag_t{0});
    QCOMPARE(settings.c_cflag & CRTSCTS, tcflag_t{0});

    // Asking for the state the line is already in must neither throw nor change anything, for
    // opening here and for closing below.
    line.SetConnected(true);
    QVERIFY(line.Connected());
    line.SetConnected(false);
    QVERIFY(!line.Connected());
    line.SetConnected(false);
    QVERIFY(!line.Connected());
}

void TestSerialLine::deliversEachChunkToLinksInOrder() {
    PseudoTerminal pty;
    reading::SerialLine line;
    QByteArray first;
    QByteArray second;
    QList<int> calls;
    line.AddLink([&](std::string_view chunk) {
        // A failure here marks the test as failed but returns only from the lambda, so the chunk
        // would then be missing from first as well.
        QVERIFY(chunk.size() <= reading::SerialLine::MaxChunkSize);
        first.append(ToBytes(chunk));
        calls.append(1);
    });
    line.AddLink([&](std::string_view chunk) {
        second.append(ToBytes(chunk));
        calls.append(2);
    });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    // 40 runs of 256 values make 10240 bytes.
    const QByteArray sent = AllByteValues(40);
    pty.Send(sent);
    // The second link is served last, so once it has everything the first has too.
    QTRY_COMPARE(second.size(), sent.size());
    QCOMPARE(first, sent);
    QCOMPARE(second, sent);
    // The calls must alternate 1, 2, 1, 2: each chunk goes to both links before the next chunk
    // goes to the first.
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
    reading::SerialLine line;
    QByteArray received;
    std::size_t largest = 0;
    line.AddLink([&](std::string_view chunk) {
        largest = std::max(largest, chunk.size());
        received.append(ToBytes(chunk));
    });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    // Makes enough whole runs and trims the excess: for 1025, 1025 / 256 + 1 = 5 runs, or 1280
    // bytes, cut to 1025.
    const QByteArray sent = AllByteValues(burst / 256 + 1).left(burst);
    pty.Send(sent);
    QTRY_COMPARE(received.size(), sent.size());
    QCOMPARE(received, sent);
    // Measured against the terminal screen's own limit and not the line's, so the test fails if
    // the line's chunks outgrow the screen.
    QVERIFY2(largest <= reading::TerminalScreen::MaxChunkSize, std::to_string(largest).c_str());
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
        // The port is tried only after the holder has written its line; otherwise this process
        // might open it first.
        QVERIFY(holder.waitForReadyRead());
        QCOMPARE(holder.readLine(), "held\n"_ba);
    }

    reading::SerialLine line;
    line.SetPort(port);
    // A port that does not exist and one that is in use give the same message.
    QCOMPARE(OpenError(line), u"COM Port Error: Unable to open com port on "_s + port);
    QVERIFY(!line.Connected());

    if (heldByAnotherProcess) {
        // The end of its input lets the holder finish. Waiting for its exit makes sure the port is
        // released before the second attempt.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(holder.exitCode(), 0);
        // Released by the other program, the port opens again.
        QCOMPARE(OpenError(line), QString());
        QVERIFY(line.Connected());
    }
}

void TestSerialLine::lossOfLineClosesAndSignalsOnce() {
    reading::SerialLine line;
    QSignalSpy lost(&line, &reading::SerialLine::LineLost);
    {
        PseudoTerminal pty;
        line.SetPort(pty.SlaveName());
        line.SetConnected(true);
        pty.CloseMaster();
        // Runs the event loop until the signal comes. By then the line must already be closed, so
        // a receiver may open it again.
        QVERIFY(lost.wait());
        QVERIFY(!line.Connected());
        // Gives a second signal for the same loss the chance to arrive before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost.first().first().toString().contains(pty.SlaveName()),
                 qPrintable(lost.first().first().toString()));
    }

    // Reading starts again on the next port.
    PseudoTerminal next;
    QByteArray received;
    // The link is added to the same line object, which stays usable after a loss once it has a new
    // port.
    line.AddLink([&](std::string_view chunk) { received.append(ToBytes(chunk)); });
    line.SetPort(next.SlaveName());
    line.SetConnected(true);
    next.Send("again"_ba);
    QTRY_COMPARE(received, "again"_ba);
}

void TestSerialLine::failingLinkReportedOnceAndDeliveryGoesOn() {
    PseudoTerminal pty;
    reading::SerialLine line;
    QSignalSpy failed(&line, &reading::SerialLine::DeliveryFailed);
    QByteArray received;
    // Added first on purpose: the second link gets the bytes only if delivery goes on past the
    // exception.
    line.AddLink([](std::string_view) { throw std::runtime_error("view broken"); });
    line.AddLink([&](std::string_view chunk) { received.append(ToBytes(chunk)); });
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);

    pty.Send("one"_ba);
    QTRY_COMPARE(received, "one"_ba);
    // Sent only after "one" has arrived, so it comes as a separate chunk and makes the first link
    // throw again.
    pty.Send("two"_ba);
    QTRY_COMPARE(received, "onetwo"_ba);
    // The link has thrown at least twice by now, but only its first failure is signalled.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"view broken"_s);
    QVERIFY(line.Connected());
}

void TestSerialLine::typedByteGoesOut() {
    PseudoTerminal pty;
    reading::SerialLine line;
    line.WriteByte('x'); // closed: nothing to send to
    line.SetPort(pty.SlaveName());
    line.SetConnected(true);
    line.WriteByte('A');
    // A value above 0x7F shows that the eighth bit survives on the way out.
    line.WriteByte('\x80');
    QByteArray received;
    // QTRY_COMPARE evaluates its first argument afresh on each try, so += gathers bytes that come
    // in pieces, and a try that finds none adds nothing.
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
    // Taken before the move. It stays valid because the line, which then owns the device, lives
    // until the end of the test.
    FakeSerialDevice& device = *owned;
    reading::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);
    line.SetBaudRate(baudRate);
    line.SetConnected(true);

    QVERIFY(line.Connected());
    QCOMPARE(device.portName, u"COM7"_s);
    // The order is part of the check: the port has to be open before its buffers, settings and
    // timeouts can be applied.
    QCOMPARE(device.steps,
             (QStringList{u"open"_s, u"buffer sizes"_s, u"settings"_s, u"timeouts"_s}));
    QCOMPARE(device.receiveBufferSize, 2048);
    QCOMPARE(device.sendBufferSize, 1024);
    // Makes sure settings were recorded at all before they are dereferenced.
    QVERIFY(device.settings);
    const reading::LineSettings& asked = *device.settings;
    QCOMPARE(asked.baudRate, baudRate);
    QCOMPARE(asked.dataBits, QSerialPort::Data7);
    QCOMPARE(asked.parity, QSerialPort::OddParity);
    // Odd parity is asked for but its checking is not.
    QCOMPARE(asked.parityChecked, false);
    QCOMPARE(asked.stopBits, QSerialPort::OneStop);
    QCOMPARE(asked.flowControl, QSerialPort::NoFlowControl);
    QCOMPARE(asked.dataTerminalReady, false);
    QCOMPARE(asked.requestToSend, false);
    QVERIFY(device.timeouts);
    QVERIFY(device.timeouts->readReturnsAtOnce);
    // Added together, the two allow a single byte 100 + 1000 = 1100 ms to go out.
    QCOMPARE(device.timeouts->writePerByteMs, 100);
    QCOMPARE(device.timeouts->writeConstantMs, 1000);
}

void TestSerialLine::openingFailureNamesTheStep_data() {
    QTest::addColumn<Step>("failing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");
    // In every row the failing step is itself recorded, the steps after it are not tried, and
    // close comes last, even when opening was what failed.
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
    reading::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);

    QCOMPARE(OpenError(line), u"COM Port Error: "_s + text + u" on COM7"_s);
    QVERIFY(!line.Connected());
    QCOMPARE(device.steps, steps);

    // Nothing is left half open: the next attempt starts from the beginning.
    device.FailAt(Step::None);
    // Cleared so that the first entry belongs to the second attempt.
    device.steps.clear();
    QCOMPARE(OpenError(line), QString());
    QVERIFY(line.Connected());
    QCOMPARE(device.steps.constFirst(), u"open"_s);
}

void TestSerialLine::closingFailureLeavesTheLineOpen() {
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    reading::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);
    line.SetConnected(true);
    // Closing purges the port before it closes it, so a failure here comes while the device is
    // still open.
    device.FailAt(Step::Purge);

    QString text;
    try {
        line.SetConnected(false);
    } catch (const reading::SerialLineError& error) {
        text = QString::fromUtf8(error.what());
    }
    QCOMPARE(text, u"COM Port Error: PurgeComm function failed on COM7"_s);
    QVERIFY(line.Connected());
    // The failed purge ended the attempt before the device was closed, which is why the line still
    // counts as connected.
    QVERIFY(!device.steps.contains(u"close"_s));

    device.FailAt(Step::None);
    // The same call succeeds once the failure is lifted, so a failed closing can simply be tried
    // again.
    line.SetConnected(false);
    QVERIFY(!line.Connected());
}

void TestSerialLine::writeFailureIsReported() {
    auto owned = std::make_unique<FakeSerialDevice>();
    FakeSerialDevice& device = *owned;
    reading::SerialLine line(std::move(owned));
    line.SetPort(u"COM7"_s);
    line.SetConnected(true);
    device.FailAt(Step::Write);

    QString text;
    try {
        line.WriteByte('A');
    } catch (const reading::SerialLineError& error) {
        text = QString::fromUtf8(error.what());
    }
    QCOMPARE(text, u"COM Port Error: WriteFile function failed on COM7"_s);
    // A failed write throws but does not close the line, so the caller decides whether to go on.
    QVERIFY(line.Connected());
}

// No widgets are used here, so the tests run without a display but still have the event loop that
// delivery needs.
QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serial_line.moc"
