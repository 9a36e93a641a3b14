#include "frames/frame_log.h"
#include "frames/frame_splitter.h"
#include "mixed_stream.h"
#include "reference_splitter.h"
#include "sim/historique_meter.h"
#include "sim/standard_meter.h"
#include "sim/tic_encoder.h"

#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

using tic::Meter;

namespace {

// Bytes of stream pushed through; QUALVEN_SOAK_MB sets it for the long run.
std::uint64_t SoakBytes() {
    const char* megabytes = std::getenv("QUALVEN_SOAK_MB");
    return (megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 64) << 20;
}

std::uint64_t SoakSeed() {
    const char* seed = std::getenv("QUALVEN_SOAK_SEED");
    return seed != nullptr ? std::strtoull(seed, nullptr, 10) : 20240601;
}

struct Choice {
    tic::Meter meter;
    tic::Mode mode;
    const char* fileName;
};

// The log names, written out here rather than taken from the log itself.
constexpr std::array<Choice, 9> Choices{{
    {tic::Meter::Meter1, tic::Mode::Historique, "TIC1HISTO.txt"},
    {tic::Meter::Meter1, tic::Mode::Standard, "TIC1STAND.txt"},
    {tic::Meter::Meter1, tic::Mode::None, "TIC1.txt"},
    {tic::Meter::Meter2, tic::Mode::Historique, "TIC2HISTO.txt"},
    {tic::Meter::Meter2, tic::Mode::Standard, "TIC2STAND.txt"},
    {tic::Meter::Meter2, tic::Mode::None, "TIC2.txt"},
    {tic::Meter::None, tic::Mode::Historique, "TICHISTO.txt"},
    {tic::Meter::None, tic::Mode::Standard, "TICSTAND.txt"},
    {tic::Meter::None, tic::Mode::None, "TIC.txt"},
}};

// What each log file must hold: the part already compared with the file, as a
// length, and the part not yet compared, as bytes. Comparing now and then
// keeps memory flat however long the run.
class ExpectedLogs {
public:
    explicit ExpectedLogs(std::filesystem::path folder)
        : folder_(std::move(folder)) {}

    void Add(const char* fileName, std::string_view frame) { files_[fileName].unchecked += frame; }

    // Empty when every file's new bytes are as expected, else what differs.
    std::string CompareAndForget() {
        for (auto& [name, file] : files_) {
            std::ifstream in(folder_ / name, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(file.checked));
            std::string actual(file.unchecked.size() + 1, '\0');
            in.read(actual.data(), static_cast<std::streamsize>(actual.size()));
            actual.resize(static_cast<std::size_t>(in.gcount()));
            if (actual != file.unchecked) {
                return name + ": differs in the bytes from offset " + std::to_string(file.checked) +
                       " (" + std::to_string(actual.size()) + " read, " +
                       std::to_string(file.unchecked.size()) + " expected)";
            }
            file.checked += file.unchecked.size();
            file.unchecked.clear();
        }
        return {};
    }

    std::uint64_t CheckedBytes() const {
        std::uint64_t total = 0;
        for (const auto& entry : files_) {
            total += entry.second.checked;
        }
        return total;
    }

    std::size_t FileCount() const { return files_.size(); }

private:
    struct File {
        std::uint64_t checked = 0;
        std::string unchecked;
    };
    std::filesystem::path folder_;
    std::map<std::string, File> files_;
};

// Frames of random groups in either mode, from one group to sixty.
std::string EncodedFrame(std::mt19937_64& random) {
    const auto mode = random() % 2 == 0 ? tic::Mode::Historique : tic::Mode::Standard;
    std::vector<sim::TicGroup> groups(1 + random() % 60);
    for (auto& group : groups) {
        group.label.resize(1 + random() % 8);
        for (char& letter : group.label) {
            letter = static_cast<char>('A' + random() % 26);
        }
        group.data.resize(random() % 20);
        for (char& digit : group.data) {
            digit = static_cast<char>('0' + random() % 10);
        }
        if (mode == tic::Mode::Standard && random() % 4 == 0) {
            group.horodate = "E240330120000";
        }
    }
    return sim::EncodeFrame(mode, groups);
}

} // namespace

// Pushes a long mixed stream (real captures, the simulated meters of both
// modes, frames of random groups, junk, EOT-broken frames, NUL runs, frames
// past the limits) through the real splitter and frame log, and through the
// reference rules, in the same seeded chunks, and compares the log files with
// the reference byte for byte.
class TestSoak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logsEqualReferenceOverLongMixedStream();
};

void TestSoak::logsEqualReferenceOverLongMixedStream() {
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const std::filesystem::path root = programFolder.path().toStdString();

    std::vector<std::string> failures;
    frames::FrameLog log(root, [&failures](const std::string& text) { failures.push_back(text); });
    ExpectedLogs expected(root / "enregistrements");

    const std::uint64_t seed = SoakSeed();
    reliability::MixedStream stream(reliability::LoadCaptures(QUALVEN_FIXTURES_DIR), seed);
    sim::HistoriqueMeter historique(
        {sim::HistoriqueOption::Tempo, "031328187235", 45, static_cast<std::uint32_t>(seed)});
    sim::StandardMeter standard(
        {"041876097236", "24157893211843", 12, 3000.0, static_cast<std::uint32_t>(seed)});
    sim::MeterTime meterNow{std::chrono::sys_days{std::chrono::year{2024} / 3 / 30}};
    stream.AddFrameSource([&](std::mt19937_64& random) {
        meterNow += std::chrono::milliseconds(1000 + random() % 2000);
        return random() % 2 == 0 ? historique.NextFrame(meterNow) : standard.NextFrame(meterNow);
    });
    stream.AddFrameSource(EncodedFrame);
    reliability::ChunkSizes chunkSizes(seed + 1);
    std::mt19937_64 events(seed + 2);

    frames::FrameSplitter splitter;
    splitter.SetStartString("\x02");
    splitter.SetStopString(std::string_view("\r\x03", 2));
    reliability::ReferenceSplitter reference = reliability::ProgramReferenceSplitter();

    const Choice* choice = &Choices[0];
    std::uint64_t framesLogged = 0;
    splitter.SetOnPacket([&](std::string_view frame) {
        if (log.Append(frame, choice->meter, choice->mode)) {
            ++framesLogged;
        }
    });

    const std::uint64_t target = SoakBytes();
    std::uint64_t fed = 0;
    std::uint64_t chunks = 0;
    std::uint64_t nextComparison = 8 << 20;
    std::string buffered;
    while (fed < target) {
        while (buffered.size() < 16384) {
            buffered += stream.NextSegment();
        }
        const std::size_t size = chunkSizes.Next();
        const std::string_view chunk(buffered.data(), size);

        for (const auto& frame : reference.Feed(chunk)) {
            expected.Add(choice->fileName, frame);
        }
        splitter.HandleChunk(chunk);
        if (splitter.PendingSize() != reference.PendingSize()) {
            QFAIL(qPrintable(QStringLiteral("pending %1 bytes, reference %2, after chunk %3")
                                 .arg(splitter.PendingSize())
                                 .arg(reference.PendingSize())
                                 .arg(chunks)));
        }
        buffered.erase(0, size);
        fed += size;
        ++chunks;

        // Between deliveries the operator may switch the mode, and each
        // restart sets the delimiters again to the values they hold.
        const auto roll = events() % 4096;
        if (roll == 0) {
            choice = &Choices[events() % Choices.size()];
        } else if (roll == 1) {
            splitter.SetStartString("\x02");
            splitter.SetStopString(std::string_view("\r\x03", 2));
        }

        if (fed >= nextComparison || fed >= target) {
            const std::string difference = expected.CompareAndForget();
            if (!difference.empty()) {
                QFAIL(qPrintable(QString::fromStdString(difference)));
            }
            nextComparison += 8 << 20;
        }
    }
    QVERIFY2(failures.empty(), failures.empty() ? "" : failures.front().c_str());
    QCOMPARE(expected.FileCount() > 1, true);
    qInfo("seed %llu: %llu bytes in %llu chunks, %llu frames, %llu log bytes in %zu files",
          static_cast<unsigned long long>(seed), static_cast<unsigned long long>(fed),
          static_cast<unsigned long long>(chunks), static_cast<unsigned long long>(framesLogged),
          static_cast<unsigned long long>(expected.CheckedBytes()), expected.FileCount());
}

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
