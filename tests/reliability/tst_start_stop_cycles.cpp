#include "mixed_stream.h"
#include "reading_rig.h"
#include "reference_splitter.h"
#include "sim/historique_meter.h"
#include "sim/standard_meter.h"

#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <map>
#include <random>

using namespace Qt::StringLiterals;
using reliability::ReadingRig;

namespace {

int CycleCount() {
    const char* cycles = std::getenv("QUALVEN_CYCLES");
    return cycles != nullptr ? std::atoi(cycles) : 300;
}

// Frames of the simulated meters of both modes and of the real captures, and
// Historique frames broken off by EOT.
class MeterStream {
public:
    explicit MeterStream(std::uint64_t seed)
        : random_(seed)
        , hc_({sim::HistoriqueOption::Hc, "031328187235", 30, 11})
        , tempo_({sim::HistoriqueOption::Tempo, "031328187236", 45, 12})
        , linky_({"041876097236", "24157893211843", 12, 3000.0, 13}) {
        for (const auto& capture : reliability::LoadCaptures(QUALVEN_FIXTURES_DIR)) {
            const auto frames = reliability::CompleteFrames(capture);
            captured_.insert(captured_.end(), frames.begin(), frames.end());
        }
    }

    std::string Next() {
        now_ += std::chrono::milliseconds(1500);
        switch (random_() % 5) {
        case 0:
            return hc_.NextFrame(now_);
        case 1:
            return linky_.NextFrame(now_);
        case 2:
            return captured_[random_() % captured_.size()];
        case 3: {
            const std::string frame = tempo_.NextFrame(now_);
            return frame.substr(0, 1 + random_() % (frame.size() - 1)) + '\x04';
        }
        default:
            return tempo_.NextFrame(now_);
        }
    }

private:
    std::mt19937_64 random_;
    sim::MeterTime now_{std::chrono::sys_days{std::chrono::year{2024} / 3 / 30}};
    sim::HistoriqueMeter hc_;
    sim::HistoriqueMeter tempo_;
    sim::StandardMeter linky_;
    std::vector<std::string> captured_;
};

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

class TestStartStopCycles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesAroundEachRestartLoggedByTheRules();
};

// Hundreds of starts and stops, each reading a piece of the stream cut at a
// random byte, often inside a frame: every byte arrives unchanged, the partial
// frame pending at the stop is dropped at the next start and never joins what
// follows, as the reference rules fed with the same chunks say. The mode
// changes now and then while stopped, so frames go to both files.
void TestStartStopCycles::framesAroundEachRestartLoggedByTheRules() {
    ReadingRig rig;
    MeterStream meters(7);
    std::mt19937_64 random(8);
    reliability::ReferenceSplitter reference = reliability::ProgramReferenceSplitter();
    std::map<QString, std::string> expected;
    QString logName = u"TIC1HISTO.txt"_s;
    std::string stream;
    std::string sent;
    std::string received;
    // Linked after the splitter, so it sees each chunk just as the splitter did.
    rig.Window().ComPort1().AddLink([&](std::string_view chunk) {
        received += chunk;
        for (const auto& frame : reference.Feed(chunk)) {
            expected[logName] += frame;
        }
    });

    const int cycles = CycleCount();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        rig.Lecture()->click();
        QVERIFY2(rig.Reading(), qPrintable(rig.Errors().join(u'\n')));
        reference.DiscardPending();
        QCOMPARE(rig.Window().ComDataPacket1().PendingSize(), std::size_t{0});

        while (stream.size() < 4096) {
            stream += meters.Next();
        }
        const std::size_t length = 1 + random() % 3000;
        const std::string piece = stream.substr(0, length);
        stream.erase(0, length);
        sent += piece;
        rig.Line().Send(piece);
        auto& splitter = rig.Window().ComDataPacket1();
        const bool taken = QTest::qWaitFor(
            [&] {
                return received.size() == sent.size() &&
                       rig.LogSize(logName) == static_cast<qint64>(expected[logName].size());
            },
            30000);
        QVERIFY2(taken, qPrintable(u"cycle %1: %2 holds %3 bytes of %4, %5 bytes pending of %6"_s
                                       .arg(cycle)
                                       .arg(logName)
                                       .arg(rig.LogSize(logName))
                                       .arg(expected[logName].size())
                                       .arg(splitter.PendingSize())
                                       .arg(reference.PendingSize())));
        QCOMPARE(Bytes(received), Bytes(sent));
        QCOMPARE(splitter.PendingSize(), reference.PendingSize());

        rig.Lecture()->click();
        QVERIFY(!rig.Reading());
        if (random() % 8 == 0) {
            const bool standard = logName == u"TIC1HISTO.txt"_s;
            rig.Click(standard ? "Button_standard" : "Button_historique");
            logName = standard ? u"TIC1STAND.txt"_s : u"TIC1HISTO.txt"_s;
        }
    }
    for (const auto& [name, bytes] : expected) {
        QCOMPARE(rig.Log(name), Bytes(bytes));
    }
    QCOMPARE(expected.size(), std::size_t{2});
    QVERIFY(rig.Errors().isEmpty());
}

QTEST_MAIN(TestStartStopCycles)
#include "tst_start_stop_cycles.moc"
