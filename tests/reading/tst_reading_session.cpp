/*
 * Plays scripted readings through a ReadingSession on a fake serial device and compares the log
 * files on disk with those a separate reference splitter predicts. A script is a list of steps.
 * Rig::Run turns each step into a call on the session or bytes at the device, while ExpectedLogs
 * follows the same steps with plain variables, so the two functions must agree on what each step
 * means. Rig also records what the session reports to its clients, for the checks on event order
 * and on the number of failure reports. Each test builds its own temporary folder and Rig, so
 * nothing carries over between tests.
 */
#include "reading/reading_session.h"
#include "reference_splitter.h"
#include "tests/serial/fake_serial_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;
using reading::Destination;
using tic::Meter;
using tic::Mode;

namespace {

// One step of a scripted reading.
struct Start {
    Destination destination;
    // Makes Rig::Run call StartNextPart instead of Start. ExpectedLogs takes no account of it, so
    // both kinds of start must write the same log contents.
    bool nextPart = false;
};
struct Retarget {
    Destination destination;
};
struct Stop {};
struct Receive {
    std::string bytes;
};
using Step = std::variant<Start, Retarget, Stop, Receive>;
using Script = std::vector<Step>;

// The log file names, written out here rather than taken from the log.
std::string FileName(const Destination& destination) {
    std::string name = "TIC";
    // A meter or mode of None adds nothing to the name: Meter1 with Historique gives
    // TIC1HISTO.txt, None with Historique gives TICHISTO.txt.
    if (destination.meter == Meter::Meter1)
        name += '1';
    if (destination.meter == Meter::Meter2)
        name += '2';
    if (destination.mode == Mode::Historique)
        name += "HISTO";
    if (destination.mode == Mode::Standard)
        name += "STAND";
    return name + ".txt";
}

// What the logs must hold after the script: every frame that the reference
// splitter cuts while reading, appended to the file of the destination of
// the moment.
std::map<std::string, std::string> ExpectedLogs(const Script& script) {
    std::map<std::string, std::string> logs;
    reliability::ReferenceSplitter splitter = reliability::ProgramReferenceSplitter();
    Destination destination;
    bool reading = false;
    for (const Step& step : script) {
        if (const auto* start = std::get_if<Start>(&step)) {
            destination = start->destination;
            // Half a frame left by the reading before is dropped here, or its end could complete
            // it in the wrong file.
            splitter.DiscardPending();
            reading = true;
        } else if (const auto* retarget = std::get_if<Retarget>(&step)) {
            // Unlike a start, this keeps the pending bytes: a frame begun before the change is
            // completed after it and goes whole to the new destination.
            destination = retarget->destination;
        } else if (std::holds_alternative<Stop>(step)) {
            reading = false;
        } else if (reading) {
            // The other three step types are ruled out by now, so get<Receive> cannot throw. Bytes
            // that come while stopped never reach the splitter.
            const std::string& bytes = std::get<Receive>(step).bytes;
            // Cuts the bytes as the line does, in pieces of at most MaxChunkSize; substr shortens
            // the last piece to what is left.
            for (std::size_t at = 0; at < bytes.size(); at += serial::SerialLine::MaxChunkSize) {
                // The first frame creates the map entry, so a destination that gets no frame is
                // absent here, and the comparison then also demands that no file was made for it.
                for (const std::string& frame : splitter.Feed(
                         std::string_view(bytes).substr(at, serial::SerialLine::MaxChunkSize)))
                    logs[FileName(destination)] += frame;
            }
        }
    }
    return logs;
}

// Reads at most the given number of bytes from the start of a fixture. A file that cannot be
// opened gives an empty string, which the caller has to check.
std::string Capture(const char* name, std::size_t bytes) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(static_cast<qint64>(bytes)).toStdString();
}

// Keyed by bare file name, so an unexpected extra file fails the comparison just as wrong contents
// do. A folder that does not exist gives an empty map.
std::map<std::string, std::string> WrittenLogs(const QString& folder) {
    std::map<std::string, std::string> logs;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            logs[name.toStdString()] = file.readAll().toStdString();
    }
    return logs;
}

// A session on a fake port, with the events its clients see in order.
struct Rig {
    // The client callbacks capture this, so a Rig has to stay where it was built and must not be
    // moved.
    explicit Rig(const QString& logFolderParent) {
        auto owned = std::make_unique<FakeSerialDevice>();
        // The session takes ownership below; this plain pointer stays usable only as long as the
        // session lives.
        device = owned.get();
        session = std::make_unique<reading::ReadingSession>(
            std::move(owned), logFolderParent.toStdString(),
            reading::ReadingSession::Clients{
                .chunkArrived = [this](std::string_view) { events.append(u"chunk"_s); },
                .frameLogged = [this](std::string_view, const checking::FrameCheck&, bool) { events.append(u"frame"_s); },
                .chunkDone = [this](std::string_view) { events.append(u"chunk done"_s); },
                .discarded = {},
                .logFailed =
                    [this](const std::string& text) {
                        failures.append(QString::fromStdString(text));
                    },
            });
        session->Line().SetPort(u"ttyQUALVEN0"_s);
    }

    void Run(const Script& script) {
        for (const Step& step : script) {
            if (const auto* start = std::get_if<Start>(&step)) {
                if (start->nextPart)
                    session->StartNextPart(start->destination);
                else
                    session->Start(start->destination);
            } else if (const auto* retarget = std::get_if<Retarget>(&step)) {
                session->SetDestination(retarget->destination);
            } else if (std::holds_alternative<Stop>(step)) {
                session->Stop();
            } else {
                // Bytes go in at the device end, so they pass through the session's own line. The
                // tests compare right after Run without an event loop, so they count on Receive
                // returning only once delivery is done.
                device->Receive(QByteArray::fromStdString(std::get<Receive>(step).bytes));
            }
        }
    }

    FakeSerialDevice* device = nullptr;
    std::unique_ptr<reading::ReadingSession> session;
    QStringList events;
    QStringList failures;
};

constexpr Destination Meter1Historique{Meter::Meter1, Mode::Historique};
constexpr Destination Meter1Standard{Meter::Meter1, Mode::Standard};
constexpr Destination Meter2Standard{Meter::Meter2, Mode::Standard};
constexpr Destination NoMeterHistorique{Meter::None, Mode::Historique};

} // namespace

// Lets a whole Script be a test data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Script)

class TestReadingSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logsHoldEveryFrameOfTheirDestination_data() {
        const std::string historique = Capture("hist_mono_hc_nokyyz.bin", 5000);
        const std::string standard = Capture("std_tri_prod_openhab_rebuilt.bin", 4000);
        // An empty capture would give a first row that expects no logs at all, and substr(1700) on
        // it would throw.
        QVERIFY(!historique.empty() && !standard.empty());
        QTest::addColumn<Script>("script");
        QTest::newRow("one meter") << Script{Start{Meter1Historique}, Receive{historique}, Stop{}};
        // There is no stop at byte 1700, so a frame still open there must end up in TIC1STAND.txt.
        QTest::newRow("mode changed while reading")
            << Script{Start{Meter1Historique}, Receive{historique.substr(0, 1700)},
                      Retarget{Meter1Standard}, Receive{historique.substr(1700)}, Stop{}};
        // Bytes 1000 to 1099 follow straight on from the cut. If the pending half outlived the
        // stop, they would be joined to it in TIC2STAND.txt.
        QTest::newRow("a frame cut by a stop does not join the next reading")
            << Script{Start{Meter1Historique},
                      Receive{historique.substr(0, 1000)},
                      Stop{},
                      Start{Meter2Standard},
                      Receive{historique.substr(1000, 100)},
                      Receive{standard},
                      Stop{}};
        // The second part has no meter, so its frames go to TICHISTO.txt while TIC1HISTO.txt keeps
        // those of the first.
        QTest::newRow("next part of one reading")
            << Script{Start{Meter1Historique},        Receive{historique.substr(0, 2000)}, Stop{},
                      Start{NoMeterHistorique, true}, Receive{historique.substr(2000)},    Stop{}};
        QTest::newRow("frames longer than a chunk")
            << Script{Start{Meter2Standard}, Receive{standard}, Stop{}};
    }

    void logsHoldEveryFrameOfTheirDestination() {
        QFETCH(Script, script);
        QTemporaryDir folder;
        Rig rig(folder.path());
        rig.Run(script);
        // Compared first, so that a failed write shows its own message and not just a difference
        // between logs.
        QCOMPARE(rig.failures, QStringList());
        QCOMPARE(WrittenLogs(folder.path() + u"/enregistrements"_s), ExpectedLogs(script));
    }

    // The terminal view sees a chunk before its frames are logged, and the
    // byte counts after.
    void clientsSeeEachChunkInTheLinkOrder() {
        QTemporaryDir folder;
        Rig rig(folder.path());
        // One whole frame, then the \x02 that opens another. The single frame event shows that the
        // open one is not logged.
        rig.Run({Start{Meter1Historique}, Receive{"\x02\nADCO 031328187235 I\r\x03\x02"}});
        QCOMPARE(rig.events, (QStringList{u"chunk"_s, u"frame"_s, u"chunk done"_s}));
        QVERIFY(QFile::exists(folder.path() + u"/enregistrements/TIC1HISTO.txt"_s));
    }

    // A log that cannot be written is reported once per reading; the next
    // part of one reading does not report it again.
    void logFailureIsReportedOncePerReading_data() {
        QTest::addColumn<bool>("nextPart");
        QTest::addColumn<int>("reports");
        // Two frames fail in the first reading and give one report; the third fails after the
        // second start and gives another, hence 2. As a next part, that third failure stays
        // silent, hence 1.
        QTest::newRow("new reading") << false << 2;
        QTest::newRow("next part") << true << 1;
    }

    void logFailureIsReportedOncePerReading() {
        QFETCH(bool, nextPart);
        QFETCH(int, reports);
        QTemporaryDir folder;
        // A file where the log folder should be.
        QFile blocker(folder.path() + u"/enregistrements"_s);
        // Opening for writing creates the file. No folder can be made at a name that is taken,
        // whatever rights the user running the test has.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Rig rig(folder.path());
        const std::string frame = "\x02\nADCO 031328187235 I\r\x03";
        rig.Run({Start{Meter1Historique}, Receive{frame}, Receive{frame}, Stop{},
                 Start{Meter1Historique, nextPart}, Receive{frame}, Stop{}});
        QCOMPARE(rig.failures.size(), reports);
        QVERIFY(rig.failures.front().startsWith(u"Trame non enregistrée dans "_s));
    }

    // Starting sets the delimiters and the mode's speed before the line opens.
    void startSetsTheLineForTheMode_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<qint32>("bitsPerSecond");
        QTest::newRow("Historique") << Mode::Historique << qint32(1200);
        QTest::newRow("Standard") << Mode::Standard << qint32(9600);
        QTest::newRow("none keeps the speed") << Mode::None << qint32(9600);
    }

    void startSetsTheLineForTheMode() {
        QFETCH(Mode, mode);
        QFETCH(qint32, bitsPerSecond);
        QTemporaryDir folder;
        Rig rig(folder.path());
        // The first reading leaves the line at 9600. The Historique row must bring it down to
        // 1200, and the row with no mode must find 9600 untouched.
        rig.Run({Start{Meter2Standard}, Stop{}, Start{{Meter::Meter1, mode}}});
        QVERIFY(rig.session->Reading());
        QCOMPARE(rig.device->settings->baudRate, bitsPerSecond);
        QCOMPARE(rig.session->Splitter().StartString(), "\x02");
        QCOMPARE(rig.session->Splitter().StopString(), "\r\x03");
    }
};

QTEST_MAIN(TestReadingSession)
#include "tst_reading_session.moc"
