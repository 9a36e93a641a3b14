/*
 * Runs CheckFrame on captured, whole and damaged frames and compares what it leaves in a
 * FrameCheck. The captures go through the splitter first, so those rows also fix how many frames
 * it cuts. Damaged frames are mainly built from two constant frames: one helper finds a place,
 * another changes a copy there, and the expected faults are written as short text such as "1
 * checksum". The last two tests hold rules for callers: problems point into the frame's own bytes,
 * and a result can be used again.
 */
#include "capture_frames.h"
#include "checking/frame_checker.h"

#include <QTest>
#include <string>

using namespace Qt::StringLiterals;
using checking::CheckFrame;
using checking::FrameCheck;
using checking::GroupFault;

// The test tables carry the mode as a column. The macro specialises a Qt template and therefore
// has to stand outside any namespace.
Q_DECLARE_METATYPE(tic::Mode)

namespace {

// A real Historique frame, as meter 1 of the single-phase capture sends it.
const std::string Historique = "\x02"
                               "\nADCO 031328187235 B\r"
                               "\nOPTARIF HC.. <\r"
                               "\nISOUSC 30 9\r"
                               "\nHCHC 006906827 ,\r"
                               "\nHCHP 007617990 :\r"
                               "\nPTEC HP..  \r"
                               "\nIINST 005 \\\r"
                               "\nIMAX 044 G\r"
                               "\nPAPP 01130 &\r"
                               "\nHHPHC A ,\r"
                               "\nMOTDETAT 000000 B\r"
                               "\x03";

// A short Standard frame; its groups are those of the single-phase capture.
const std::string Standard = "\x02"
                             "\nADSC\t064468368739\tM\r"
                             "\nVTIC\t02\tJ\r"
                             "\nDATE\tH230301091834\t\tC\r"
                             "\x03";

// Historique with bit `bit` of the byte at `offset` inverted.
std::string Flipped(std::string frame, std::size_t offset, int bit) {
    frame[offset] = static_cast<char>(frame[offset] ^ (1 << bit));
    return frame;
}

// Takes the first match, so the text must reach far enough to pick the right group: "HC.." hits
// group 1, "HCHC " group 3. The text must occur, since find otherwise returns npos and into is
// added to that.
std::size_t At(const std::string& frame, std::string_view text, std::size_t into = 0) {
    return frame.find(text) + into;
}

std::string Without(std::string frame, std::size_t offset) {
    frame.erase(offset, 1);
    return frame;
}

std::string Replaced(std::string frame, char from, char to) {
    for (char& byte : frame) {
        if (byte == from) {
            byte = to;
        }
    }
    return frame;
}

// Without a default label the compiler can warn when GroupFault gains a value that has no text
// here. The expected strings in damagedFrames_data use these texts.
const char* FaultName(GroupFault fault) {
    switch (fault) {
    case GroupFault::BadChecksum:
        return "checksum";
    case GroupFault::NoEnd:
        return "no end";
    case GroupFault::NoSeparator:
        return "no separator";
    case GroupFault::BadByte:
        return "bad byte";
    case GroupFault::EmptyLabel:
        return "empty label";
    case GroupFault::OutsideGroup:
        return "outside";
    case GroupFault::OtherMode:
        return "other mode";
    }
    return "?";
}

// The problems as "group fault" items, e.g. "3 checksum; 7 no end".
QString Problems(const FrameCheck& check) {
    // Group numbers count from 0, and no problems give an empty string. Only group and fault are
    // read, not the label: damagedFrames checks a temporary string, which is gone by then.
    QStringList items;
    for (const checking::GroupProblem& problem : check.problems) {
        items.append(
            u"%1 %2"_s.arg(problem.group).arg(QLatin1StringView(FaultName(problem.fault))));
    }
    return items.join(u"; "_s);
}

} // namespace

class TestFrameChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCaptureFramePasses_data();
    void everyCaptureFramePasses();
    void damagedFrames_data();
    void damagedFrames();
    void problemsPointIntoTheFrame();
    void reusedResultForgetsThePreviousFrame();
};

void TestFrameChecker::everyCaptureFramePasses_data() {
    QTest::addColumn<QString>("capture");
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("frames");

    QTest::newRow("Historique single-phase")
        << u"hist_mono_hc_nokyyz.bin"_s << tic::Mode::Historique << 11 << u"031328187235"_s << 198;
    QTest::newRow("Historique three-phase")
        << u"hist_tri_base_lains_2023_canon.bin"_s << tic::Mode::Historique << 16
        << u"056234673197"_s << 6;
    QTest::newRow("Standard single-phase")
        << u"std_mono_lains.bin"_s << tic::Mode::Standard << 38 << u"064468368739"_s << 12;
    QTest::newRow("Standard three-phase producer")
        << u"std_tri_prod_openhab_rebuilt.bin"_s << tic::Mode::Standard << 63 << u"123456789012"_s
        << 2;
}

// The captures begin inside a frame: the splitter drops that tail, and every
// frame it cuts afterwards is whole.
void TestFrameChecker::everyCaptureFramePasses() {
    QFETCH(QString, capture);
    QFETCH(tic::Mode, mode);
    QFETCH(int, groups);
    QFETCH(QString, address);
    QFETCH(int, frames);

    const std::vector<std::string> cut = checktest::CutFrames(checktest::Capture(capture));
    // Compared before the loop: an unreadable capture gives no bytes and so no frames, and the
    // loop alone would then pass without checking anything.
    QCOMPARE(static_cast<int>(cut.size()), frames);
    FrameCheck check;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        CheckFrame(cut[i], check);
        QVERIFY2(check.Passes(), qPrintable(u"frame %1: %2"_s.arg(i).arg(Problems(check))));
        QCOMPARE(check.mode, mode);
        QCOMPARE(static_cast<int>(check.groups), groups);
        QCOMPARE(QString::fromStdString(check.address), address);
        QVERIFY(!check.interrupted);
    }
}

// The numbers in the problems column are group indexes: in the Historique frame ADCO is 0, HCHC 3
// and MOTDETAT 10. The address is expected empty where the group that carries it fails, and kept
// where only another group fails.
void TestFrameChecker::damagedFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QString>("problems");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<QString>("address");

    const auto bytes = [](const std::string& frame) {
        return QByteArray::fromStdString(frame);
    };
    const QString adco = u"031328187235"_s;
    const tic::Mode hist = tic::Mode::Historique;

    QTest::newRow("whole Historique frame")
        << bytes(Historique) << true << hist << 11 << u""_s << false << adco;
    QTest::newRow("whole Standard frame") << bytes(Standard) << true << tic::Mode::Standard << 3
                                          << u""_s << false << u"064468368739"_s;
    // The checksum is the low six bits of the sum plus 32. The bytes of "ADCO 031328187235" add up
    // to 930, 930 & 63 is 34, and 34 + 32 is 66, 'B'. With '@' in place of 'A' the sum is 929,
    // which asks for 'A'.
    QTest::newRow("bit flipped in a label")
        << bytes(Flipped(Historique, At(Historique, "ADCO"), 0)) << false << hist << 11
        << u"0 checksum"_s << false << u""_s;
    QTest::newRow("bit flipped in a data byte")
        << bytes(Flipped(Historique, At(Historique, "HC.."), 1)) << false << hist << 11
        << u"1 checksum"_s << false << adco;
    // Bit 6 is outside the checksum's six bits; only the byte's range shows it.
    // The checksum keeps six bits of the sum: a flipped bit 6 that leaves
    // the byte printable goes unseen, as on any TIC receiver.
    QTest::newRow("bit 6 flipped in a digit goes unseen")
        << bytes(Flipped(Historique, At(Historique, "MOTDETAT 000000", 9), 6)) << true << hist << 11
        << u""_s << false << adco;
    QTest::newRow("bit flipped in a checksum")
        << bytes(Flipped(Historique, At(Historique, "ISOUSC 30 9", 10), 0)) << false << hist << 11
        << u"2 checksum"_s << false << adco;
    // The blank (0x20) turns into '0' (0x30), so label and data run together and only the blank
    // before the checksum is left.
    QTest::newRow("bit flipped in the separator after a label")
        << bytes(Flipped(Historique, At(Historique, "HCHC ", 4), 4)) << false << hist << 11
        << u"3 no separator"_s << false << adco;
    QTest::newRow("bit flipped in the separator before a checksum")
        << bytes(Flipped(Historique, At(Historique, "IMAX 044 G", 8), 0)) << false << hist << 11
        << u"7 no separator"_s << false << adco;
    QTest::newRow("bit flipped into a control byte")
        << bytes(Flipped(Historique, At(Historique, "PAPP 01130", 6), 5)) << false << hist << 11
        << u"8 bad byte"_s << false << adco;
    // Offset 10 is the CR behind the checksum. The next LF still opens a group of its own, so the
    // count stays 11.
    QTest::newRow("missing CR inside the frame")
        << bytes(Without(Historique, At(Historique, "IMAX 044 G", 10))) << false << hist << 11
        << u"7 no end"_s << false << adco;
    QTest::newRow("missing CR before ETX")
        << bytes(Without(Historique, Historique.size() - 2)) << false << hist << 11
        << u"10 no end"_s << false << adco;
    // Without its LF the PTEC group is not counted, which leaves 10. The problem carries 5, the
    // number of groups before it.
    QTest::newRow("lost LF: the group lies outside any group")
        << bytes(Without(Historique, At(Historique, "\nPTEC"))) << false << hist << 10
        << u"5 outside"_s << false << adco;
    QTest::newRow("empty label") << bytes("\x02\n 12 3\r\x03") << false << tic::Mode::Historique
                                 << 1 << u"0 empty label"_s << false << u""_s;
    // The meter broke the frame off with EOT and began again; the splitter
    // joins both up to the second one's end.
    QTest::newRow("EOT inside") << bytes(Historique.substr(0, At(Historique, "ISOUSC", 4)) +
                                         "\x04" + Historique)
                                << false << hist << 14 << u"2 no end"_s << true << adco;
    QTest::newRow("EOT between whole groups")
        << bytes(Historique.substr(0, At(Historique, "\nISOUSC")) + "\x04" +
                 Historique.substr(At(Historique, "\nISOUSC")))
        << false << hist << 11 << u"2 outside"_s << true << adco;
    // Historique sums leave out the separator before the checksum, Standard
    // sums take it in: HT separators on Historique groups fail every sum.
    QTest::newRow("Historique groups written with Standard separators")
        << bytes(Replaced(Historique.substr(0, At(Historique, "\nOPTARIF")) + "\x03", ' ', '\t'))
        << false << tic::Mode::Standard << 1 << u"0 checksum"_s << false << u""_s;
    // Two blanks for two tabs raise the sum by 14: it loses 9 + 9 and gains 32 once, as Historique
    // leaves out the second separator. Only a shift by a multiple of 64 would keep the checksum.
    // The row above shifts by 14 the other way.
    QTest::newRow("Standard groups written with Historique separators")
        << bytes(Replaced(Standard.substr(0, At(Standard, "\nVTIC")) + "\x03", '\t', ' ')) << false
        << hist << 1 << u"0 checksum"_s << false << u""_s;
    // Meters never mix the modes within a frame.
    QTest::newRow("one Standard group in a Historique frame")
        << bytes(Historique.substr(0, At(Historique, "\nMOTDETAT")) + "\nVTIC\t02\tJ\r\x03")
        << false << hist << 11 << u"10 other mode"_s << false << adco;
    // A stray CR is a fault between groups, whereas the CR before ETX in the empty frame below is
    // not reported.
    QTest::newRow("CR alone between groups")
        << bytes(Historique.substr(0, At(Historique, "\nMOTDETAT")) + "\r" +
                 Historique.substr(At(Historique, "\nMOTDETAT")))
        << false << hist << 11 << u"10 outside"_s << false << adco;
    // There is no problem to name, yet the frame does not pass: it holds no group, and the mode
    // stays None.
    QTest::newRow("empty frame") << bytes("\x02\r\x03") << false << tic::Mode::None << 0 << u""_s
                                 << false << u""_s;
    // The cut falls right behind the LF that starts HCHC. That LF alone opens group 3, so 4 groups
    // are counted.
    QTest::newRow("frame cut by size, no CR ETX")
        << bytes(Historique.substr(0, At(Historique, "HCHC 00"))) << false << hist << 4
        << u"3 no end"_s << false << adco;
}

void TestFrameChecker::damagedFrames() {
    QFETCH(QByteArray, frame);
    QFETCH(bool, passes);
    QFETCH(tic::Mode, mode);
    QFETCH(int, groups);
    QFETCH(QString, problems);
    QFETCH(bool, interrupted);
    QFETCH(QString, address);

    FrameCheck check;
    CheckFrame(frame.toStdString(), check);
    QCOMPARE(Problems(check), problems);
    QCOMPARE(check.Passes(), passes);
    QCOMPARE(check.mode, mode);
    QCOMPARE(static_cast<int>(check.groups), groups);
    QCOMPARE(check.interrupted, interrupted);
    QCOMPARE(QString::fromStdString(check.address), address);
}

void TestFrameChecker::problemsPointIntoTheFrame() {
    const std::string frame = Flipped(Historique, At(Historique, "HCHP", 2), 2);
    FrameCheck check;
    CheckFrame(frame, check);
    QCOMPARE(check.problems.size(), std::size_t{1});
    const checking::GroupProblem& problem = check.problems.front();
    QCOMPARE(problem.offset, At(frame, "\nHCLP"));
    QCOMPARE(QByteArray(problem.label.data(), static_cast<qsizetype>(problem.label.size())),
             "HCLP"_ba);
    // Equal pointers, not just equal text: label is a view into the caller's frame and holds only
    // while that string lives unchanged.
    QCOMPARE(problem.label.data(), frame.data() + problem.offset + 1);
    QCOMPARE(check.BadChecksums(), std::size_t{1});
}

void TestFrameChecker::reusedResultForgetsThePreviousFrame() {
    FrameCheck check;
    // The added EOT sets interrupted as well, so both kinds of state are there to be cleared. The
    // frame is a temporary that ends with this statement: afterwards the test may ask whether
    // there are problems, but not read their labels.
    CheckFrame(Flipped(Historique, At(Historique, "ADCO"), 0) + "\x04", check);
    QVERIFY(!check.problems.empty() && check.interrupted);
    CheckFrame(Standard, check);
    QVERIFY(check.Passes());
    QCOMPARE(check.mode, tic::Mode::Standard);
    QCOMPARE(check.address, "064468368739");
    CheckFrame("\x02\r\x03", check);
    QVERIFY(check.address.empty());
    QCOMPARE(check.groups, std::size_t{0});
}

// Q_OBJECT is used in a source file, so the moc output is included at the end, where the class is
// already defined.
QTEST_GUILESS_MAIN(TestFrameChecker)
#include "tst_frame_checker.moc"
