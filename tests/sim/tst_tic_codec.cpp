/*
 * Checks the meter stream codec in both directions and in both modes, Historique and Standard.
 * Captured streams are cut into frames, frames into group lines and lines into fields, then
 * encoded again and compared with the captured bytes. Worked groups fix the exact encoding with
 * its checksum, spoilt lines must be refused, and a damaged stream must yield its whole frames
 * only. The tests share no state.
 */
#include "sim/tic_encoder.h"
#include "tests/sim/tic_decoder.h"

#include <QFile>
#include <QTest>
#include <string>

using namespace Qt::StringLiterals;
using sim::TicGroup;

Q_DECLARE_METATYPE(tic::Mode)

namespace {

// A file that cannot be opened gives an empty string, which the caller reports by file name.
std::string ReadFixture(const QString& name) {
    QFile file(QStringLiteral(QUALVEN_FIXTURES_DIR) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Takes the length from the view, so NUL bytes are kept and no terminator is needed.
std::string Bytes(QByteArrayView text) {
    return std::string(text.data(), static_cast<std::size_t>(text.size()));
}

} // namespace

class TicCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reencodesEveryGroupOfTheCaptures_data();
    void reencodesEveryGroupOfTheCaptures();
    void encodesWorkedExamples_data();
    void encodesWorkedExamples();
    void checksGroups_data();
    void checksGroups();
    void findsWholeFramesInAStream();
};

// The counts are exact: the first capture must give 198 frames of 11 groups, 2178 groups in all,
// so a frame missed by the splitter fails the test just as a wrong group does.
void TicCodecTest::reencodesEveryGroupOfTheCaptures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("groupsPerFrame");
    QTest::newRow("Historique single-phase HC")
        << u"hist_mono_hc_nokyyz.bin"_s << tic::Mode::Historique << 198 << 11;
    QTest::newRow("Historique three-phase BASE")
        << u"hist_tri_base_lains_2023_canon.bin"_s << tic::Mode::Historique << 6 << 16;
    QTest::newRow("Standard single-phase")
        << u"std_mono_lains.bin"_s << tic::Mode::Standard << 12 << 38;
    QTest::newRow("Standard three-phase")
        << u"std_tri_prod_openhab_rebuilt.bin"_s << tic::Mode::Standard << 2 << 63;
}

// Decoding each group and encoding its fields again must give back the
// meter's bytes exactly, checksum included.
void TicCodecTest::reencodesEveryGroupOfTheCaptures() {
    QFETCH(QString, file);
    QFETCH(tic::Mode, mode);
    QFETCH(int, frames);
    QFETCH(int, groupsPerFrame);

    const std::string stream = ReadFixture(file);
    QVERIFY2(!stream.empty(), qPrintable(file));
    const auto found = sim::FramesIn(stream);
    QCOMPARE(static_cast<int>(found.size()), frames);
    for (const std::string_view frame : found) {
        const auto lines = sim::FrameGroupLines(frame);
        QVERIFY(lines);
        QCOMPARE(static_cast<int>(lines->size()), groupsPerFrame);
        // EncodeGroup supplies the LF and CR around each group; STX and ETX are added here.
        std::string reencoded(1, sim::Stx);
        for (const std::string_view line : *lines) {
            const auto decoded = sim::DecodeGroup(mode, line);
            QVERIFY2(decoded, std::string(line).c_str());
            reencoded += sim::EncodeGroup(mode, decoded->group);
        }
        reencoded += sim::Etx;
        QCOMPARE(reencoded, std::string(frame));
        QVERIFY(sim::FrameChecks(mode, frame));
    }
}

void TicCodecTest::encodesWorkedExamples_data() {
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("horodate");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("Historique") << tic::Mode::Historique << u"ADCO"_s << QString()
                                << u"056234673197"_s << "\nADCO 056234673197 L\r"_ba;
    // The bytes of "PTEC HP.." add up to 576, a multiple of 64. The low six bits are 0, and adding
    // 0x20 gives a space, so this line ends in two spaces: separator and checksum.
    QTest::newRow("Historique, space as checksum")
        << tic::Mode::Historique << u"PTEC"_s << QString() << u"HP.."_s << "\nPTEC HP..  \r"_ba;
    QTest::newRow("Standard") << tic::Mode::Standard << u"ADSC"_s << QString() << u"064468368739"_s
                              << "\nADSC\t064468368739\tM\r"_ba;
    // Empty data keeps its tab. The sum takes in the tab before the checksum: 993 has 33 in its
    // low six bits, and 33 + 32 = 65 is A.
    QTest::newRow("Standard, horodate and empty data")
        << tic::Mode::Standard << u"DATE"_s << u"E210414082625"_s << QString()
        << "\nDATE\tE210414082625\t\tA\r"_ba;
    QTest::newRow("Standard, spaces in data")
        << tic::Mode::Standard << u"LTARF"_s << QString() << u"    HP  BLEU    "_s
        << "\nLTARF\t    HP  BLEU    \t+\r"_ba;
}

void TicCodecTest::encodesWorkedExamples() {
    QFETCH(tic::Mode, mode);
    QFETCH(QString, label);
    QFETCH(QString, horodate);
    QFETCH(QString, data);
    QFETCH(QByteArray, encoded);

    const TicGroup group{label.toStdString(), horodate.toStdString(), data.toStdString()};
    QCOMPARE(sim::EncodeGroup(mode, group), Bytes(encoded));
    // DecodeGroup takes the line without its LF and CR: mid starts at 1 and leaves out 2 bytes in
    // all.
    const auto decoded = sim::DecodeGroup(mode, Bytes(encoded.mid(1, encoded.size() - 2)));
    QVERIFY(decoded);
    QVERIFY(decoded->group == group);
}

void TicCodecTest::checksGroups_data() {
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("checks");
    QTest::newRow("Historique, good") << tic::Mode::Historique << "ADCO 056234673197 L"_ba << true;
    // The changed digit raises the sum from 940 to 941, for which the checksum would have to be M,
    // not L.
    QTest::newRow("Historique, one digit changed")
        << tic::Mode::Historique << "ADCO 056234673198 L"_ba << false;
    QTest::newRow("Historique, Standard checksum")
        << tic::Mode::Historique << "ADSC 064468368739 M"_ba << false;
    QTest::newRow("Historique, no data") << tic::Mode::Historique << "ADCO L"_ba << false;
    QTest::newRow("Historique, no separator before checksum")
        << tic::Mode::Historique << "ADCO 056234673197L"_ba << false;
    QTest::newRow("Standard, good") << tic::Mode::Standard << "ADSC\t064468368739\tM"_ba << true;
    QTest::newRow("Standard, Historique separators")
        << tic::Mode::Standard << "ADSC 064468368739 M"_ba << false;
    // Label, horodate, data and checksum make four fields at most; this line has five.
    QTest::newRow("Standard, too many fields")
        << tic::Mode::Standard << "ADSC\t0644\t6836\t8739\tM"_ba << false;
    QTest::newRow("Standard, two-byte checksum")
        << tic::Mode::Standard << "ADSC\t064468368739\tMM"_ba << false;
    // The literal is split after the 0x03 byte because a hex escape takes in the hex digits that
    // follow, and 68368739 would become part of it.
    QTest::newRow("control byte inside") << tic::Mode::Standard
                                         << "ADSC\t0644\x03"
                                            "68368739\tM"_ba
                                         << false;
    QTest::newRow("empty") << tic::Mode::Standard << QByteArray() << false;
}

void TicCodecTest::checksGroups() {
    QFETCH(tic::Mode, mode);
    QFETCH(QByteArray, line);
    QFETCH(bool, checks);
    QCOMPARE(sim::GroupChecks(mode, Bytes(line)), checks);
}

void TicCodecTest::findsWholeFramesInAStream() {
    const std::string first =
        sim::EncodeFrame(tic::Mode::Historique, std::vector<TicGroup>{{"A", {}, "1"}});
    const std::string second =
        sim::EncodeFrame(tic::Mode::Historique, std::vector<TicGroup>{{"B", {}, "2"}});
    const std::string interrupted = first.substr(0, 4) + sim::Eot;
    const std::string restarted = first.substr(0, 3);
    // The tail has an ETX but no STX, EOT ends the interrupted frame, a new STX drops the three
    // bytes of restarted, and the last five bytes have no ETX. That leaves first, second and
    // second again. The length 9 is given because the literal starts with NUL.
    const std::string stream = std::string("\0\0 tail\r\x03", 9) + first + interrupted + second +
                               restarted + second + first.substr(0, 5);

    const auto frames = sim::FramesIn(stream);
    QCOMPARE(frames.size(), std::size_t{3});
    QCOMPARE(std::string(frames[0]), first);
    QCOMPARE(std::string(frames[1]), second);
    QCOMPARE(std::string(frames[2]), second);
    QVERIFY(!sim::FrameChecks(tic::Mode::Historique, interrupted));
    // STX and ETX with no group between them must give no lines at all, not an empty list.
    QVERIFY(!sim::FrameGroupLines(std::string{sim::Stx, sim::Etx}));
}

QTEST_GUILESS_MAIN(TicCodecTest)
#include "tst_tic_codec.moc"
