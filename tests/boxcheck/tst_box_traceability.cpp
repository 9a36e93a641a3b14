// What ties a check to its box beyond the chip: the label scanned, the try
// among the box's checks, the quarantine after too many failures, and a
// reference box's check counted apart.
#include "adapter/sim_driver.h"
#include "boxcheck/check_json.h"
#include "boxcheck/plain_words.h"
#include "check_rig.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;
using checkrig::Rig;
using sim::SimulatedFault;

// QTest columns are typed through Qt's meta-type system, and the data table below carries label
// rules and std::string values as they are.
Q_DECLARE_METATYPE(boxcheck::LabelRule)
Q_DECLARE_METATYPE(std::string)

namespace {

// Each Rig here is built with this serial, and the records are looked up under it afterwards. The
// labels in the table pass or fail by comparison with it.
constexpr char Serial[] = "SIM00001";

// Checks meter 1 only, under the rig's fast limits. Without an argument the default rule applies:
// a label is optional, and one that was scanned is compared whole with the serial.
boxcheck::CheckOptions Options(boxcheck::LabelRule label = {}) {
    boxcheck::CheckOptions options;
    options.meters = {1};
    options.limits = checkrig::FastLimits();
    options.label = std::move(label);
    return options;
}

// Each capture group goes to the field at the same position: "SN:SIM00001 LOT:0042" gives the
// serial SIM00001 and the lot 0042, whose leading zeros stay because it is kept as text. The ^ and
// $ make the whole label count, so a bare serial does not match.
const boxcheck::LabelRule SerialAndLot{
    .pattern = "^SN:(\\w+) LOT:(\\d+)$",
    .fields = {boxcheck::LabelField::SerialNumber, boxcheck::LabelField::Lot}};

// The report must hold a Label step, since the search result is dereferenced directly. Even with
// nothing scanned the step is expected there, as "not run". The returned reference points into the
// report and lives no longer than it does.
const boxcheck::StepResult& LabelStep(const boxcheck::CheckReport& report) {
    return *std::find_if(report.steps.begin(), report.steps.end(),
                         [](const auto& step) { return step.step == boxcheck::CheckStep::Label; });
}

} // namespace

class TestBoxTraceability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelIsComparedAndRecorded_data();
    void labelIsComparedAndRecorded();
    void labelAfterItsStepIsRefused();
    void failuresLeadToQuarantine();
    void referenceBoxIsCountedApart();
};

void TestBoxTraceability::labelIsComparedAndRecorded_data() {
    QTest::addColumn<boxcheck::LabelRule>("rule");
    // Empty: none scanned.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("verdict");
    // Compared only when the verdict is a failure, so passing rows leave it empty.
    QTest::addColumn<QString>("reason");
    // The text kept in the record, which can differ from the label scanned: "étiquette non lue"
    // when there was none, and a control character written out in hexadecimal.
    QTest::addColumn<std::string>("recordedLabel");
    QTest::addColumn<std::string>("lot");

    const boxcheck::LabelRule required{.required = true};
    QTest::newRow("none scanned") << boxcheck::LabelRule() << QString() << u"not run"_s
                                  << u"CONFORME"_s << QString() << std::string("étiquette non lue")
                                  << std::string();
    // The same missing scan as in the row above; the required flag alone turns "not run" into a
    // failed step and a failed check.
    QTest::newRow("none scanned, one required")
        << required << QString() << u"failed"_s << u"NON CONFORME"_s << u"étiquette non lue"_s
        << std::string("étiquette non lue") << std::string();
    QTest::newRow("the box's serial")
        << boxcheck::LabelRule() << u"SIM00001"_s << u"passed"_s << u"CONFORME"_s << QString()
        << std::string("SIM00001") << std::string();
    QTest::newRow("another box's serial")
        << boxcheck::LabelRule() << u"SIM00009"_s << u"failed"_s << u"NON CONFORME"_s
        << u"étiquette SIM00009 ≠ n° de série USB SIM00001"_s << std::string("SIM00009")
        << std::string();
    QTest::newRow("serial and lot")
        << SerialAndLot << u"SN:SIM00001 LOT:0042"_s << u"passed"_s << u"CONFORME"_s << QString()
        << std::string("SN:SIM00001 LOT:0042") << std::string("0042");
    // The serial SIM00002 fails the check, but the second group was still read, so lot 7 must
    // reach the record.
    QTest::newRow("lot kept when the serial differs")
        << SerialAndLot << u"SN:SIM00002 LOT:7"_s << u"failed"_s << u"NON CONFORME"_s
        << u"étiquette SIM00002 ≠ n° de série USB SIM00001"_s << std::string("SN:SIM00002 LOT:7")
        << std::string("7");
    // This rule names no serial field, so there is nothing to compare with the USB serial: L12
    // passes and gives lot 12.
    QTest::newRow("lot alone") << boxcheck::LabelRule{.pattern = "^L(\\d+)$",
                                                      .fields = {boxcheck::LabelField::Lot}}
                               << u"L12"_s << u"passed"_s << u"CONFORME"_s << QString()
                               << std::string("L12") << std::string("12");
    // The label equals the box's serial and still fails: once a rule has a pattern, a label that
    // does not match it is not compared whole instead. The record keeps the text as scanned, with
    // no lot.
    QTest::newRow("not the pattern")
        << SerialAndLot << u"SIM00001"_s << u"failed"_s << u"NON CONFORME"_s
        << u"étiquette « SIM00001 » illisible : elle ne suit pas le motif du profil"_s
        << std::string("SIM00001") << std::string();
    // A scanner's stray control character must not split the record's line.
    QTest::newRow("control character")
        << boxcheck::LabelRule() << u"SIM00001\u001b[2J"_s << u"failed"_s << u"NON CONFORME"_s
        << u"étiquette SIM00001\\x1B[2J ≠ n° de série USB SIM00001"_s
        << std::string("SIM00001\\x1B[2J") << std::string();
}

void TestBoxTraceability::labelIsComparedAndRecorded() {
    QFETCH(boxcheck::LabelRule, rule);
    QFETCH(QString, label);
    QFETCH(QString, outcome);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QFETCH(std::string, recordedLabel);
    QFETCH(std::string, lot);

    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options(rule), Serial);
    // The label goes in before Run, because the check refuses one once its label step is done. For
    // an empty column SetLabel is not called at all, which is how a missing scan is played.
    if (!label.isEmpty())
        QVERIFY(rig.check->SetLabel(label));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(boxcheck::OutcomeName(LabelStep(report).outcome), outcome);
    QCOMPARE(boxcheck::VerdictWord(report.verdict), verdict);
    if (report.verdict == boxcheck::Verdict::Fail) {
        QCOMPARE(report.reason, reason);
        QCOMPARE(boxcheck::PlainReason(report), reason);
    }
    // Records are filed under the USB serial, not under the label: the row labelled SIM00009 is
    // still found under SIM00001.
    const records::RecordQuery kept = rig.recordStore->SerialNumber(Serial);
    QCOMPARE(kept.records.size(), std::size_t{1});
    QCOMPARE(kept.records[0].label, recordedLabel);
    QCOMPARE(kept.records[0].lot, lot);
    QCOMPARE(kept.records[0].verdict, verdict.toStdString());
    // A missing key reads as an empty string here, so rows without a lot accept either an absent
    // or an empty "lot".
    const QJsonObject json = boxcheck::CheckReportJson(report);
    QCOMPARE(json[u"lot"_s].toString().toStdString(), lot);
}

void TestBoxTraceability::labelAfterItsStepIsRefused() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options(), Serial);
    // The late label is offered from inside the handler, as soon as the line of the label step is
    // announced, while the check is still under way. A QVERIFY that fails here returns from the
    // lambda only, but the test is still marked as failed.
    QObject::connect(rig.check.get(), &boxcheck::BoxCheck::StepDone, rig.check.get(),
                     [&rig](const QString& line) {
                         if (line.startsWith(u"Étiquette"_s))
                             QVERIFY(!rig.check->SetLabel(u"SIM00009"_s));
                     });
    QVERIFY(rig.Run());
    QCOMPARE(rig.Report().verdict, boxcheck::Verdict::Pass);
    // SIM00009 would not match this box, so the passing verdict and the empty label together show
    // that the refused text left no trace.
    QVERIFY(rig.Report().label.isEmpty());
}

// Three failed checks of one box: tries 1, 2, 3, the third to be put in
// quarantine; a fourth that passes still says so, the box having failed
// three times.
void TestBoxTraceability::failuresLeadToQuarantine() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::Meter1Dead));
    Rig rig(box.Driver(), Options(), Serial);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The Rig comes with its first check ready, so only tries 2 and 3 need Again. The record
        // store carries over between them, which lets the try number rise.
        if (attempt > 1)
            rig.Again(Options());
        QVERIFY(rig.Run());
        const boxcheck::CheckReport& report = rig.Report();
        QCOMPARE(report.verdict, boxcheck::Verdict::Fail);
        QCOMPARE(report.attempt, attempt);
        // Expected false, false, then true: the flag goes up on the third failure itself, not on
        // the check after it.
        QCOMPARE(report.quarantine, attempt == 3);
        QVERIFY2(rig.steps.contains(u"Bilan : essai %1 de ce boîtier"_s.arg(attempt)),
                 qPrintable(rig.steps.join(u'\n')));
    }
    QVERIFY(rig.steps.contains(u"Bilan : À mettre en quarantaine (3 vérifications échouées)"_s));
    const records::RecordQuery kept = rig.recordStore->SerialNumber(Serial);
    QCOMPARE(kept.records.size(), std::size_t{3});
    // Records come back oldest first, so index 0 is try 1. The quarantine text is empty except on
    // the last one.
    for (std::size_t index = 0; index < 3; ++index) {
        QCOMPARE(kept.records[index].attempt, static_cast<int>(index) + 1);
        QCOMPARE(kept.records[index].quarantine,
                 std::string(index == 2 ? "À mettre en quarantaine" : ""));
    }
}

void TestBoxTraceability::referenceBoxIsCountedApart() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options(), Serial);
    // Marked before Run, and for this check only: the one made by Again below is unmarked, as the
    // second record shows.
    rig.check->MarkBenchVerification();
    QVERIFY(rig.Run());
    QCOMPARE(rig.Report().attempt, 1);
    rig.Again(Options());
    QVERIFY(rig.Run());
    // The production check does not count the bench's check of the box.
    QCOMPARE(rig.Report().attempt, 1);
    // Both checks are kept under the same serial, so the try number is not simply the count of the
    // box's records.
    const records::RecordQuery kept = rig.recordStore->SerialNumber(Serial);
    QCOMPARE(kept.records.size(), std::size_t{2});
    QCOMPARE(kept.records[0].benchCheck, std::string("vérification du banc"));
    QCOMPARE(kept.records[1].benchCheck, std::string());
}

QTEST_GUILESS_MAIN(TestBoxTraceability)
#include "tst_box_traceability.moc"
