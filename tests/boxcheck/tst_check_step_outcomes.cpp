#include "adapter/sim_driver.h"
#include "boxcheck/check_json.h"
#include "boxcheck/plain_words.h"
#include "check_rig.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using checkrig::Rig;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(SimulatedFault)
Q_DECLARE_METATYPE(boxcheck::MeasurementLimits)

namespace {

boxcheck::CheckOptions Options(std::vector<int> meters) {
    boxcheck::CheckOptions options;
    options.meters = std::move(meters);
    options.limits = checkrig::FastLimits();
    return options;
}

const QString P = u"passed"_s;
const QString F = u"failed"_s;
const QString N = u"not run"_s;

} // namespace

// A real check's list of steps: the outcome of each, the lines it showed
// and the values it measured, as the report and the JSON give them.
class TestCheckStepOutcomes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomesOfARun_data();
    void outcomesOfARun();
    void limitsJudgeTheMeasurements_data();
    void limitsJudgeTheMeasurements();
};

void TestCheckStepOutcomes::outcomesOfARun_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<std::vector<int>>("meters");
    // Détection, Modèle, Puce, the meters in the order asked, Aucun compteur,
    // Adresses, Étiquette (none scanned: not run), Fin, Journal, Bilan.
    QTest::addColumn<QStringList>("outcomes");

    const std::vector<int> both{1, 2};
    QTest::newRow("clean box") << SimulatedFault::None << both
                               << QStringList{P, P, P, P, P, P, P, N, P, P, P};
    QTest::newRow("meter 1 alone") << SimulatedFault::None << std::vector<int>{1}
                                   << QStringList{P, P, P, P, N, P, N, N, P, P, P};
    QTest::newRow("meter 1 dead") << SimulatedFault::Meter1Dead << both
                                  << QStringList{P, P, P, F, P, P, N, N, P, P, P};
    QTest::newRow("no switch") << SimulatedFault::NoSwitch << both
                               << QStringList{P, P, P, P, F, F, N, N, P, P, P};
    // Read in the order asked: meter 2's step, then meter 1's, which fails.
    QTest::newRow("no switch, meter 2 first") << SimulatedFault::NoSwitch << std::vector<int>{2, 1}
                                              << QStringList{P, P, P, P, F, F, N, N, P, P, P};
    // The meters are read after a faulty chip all the same.
    QTest::newRow("CBUS1 not in I/O mode")
        << SimulatedFault::CbusNotIo << both << QStringList{P, P, F, P, F, P, N, N, P, P, P};
}

void TestCheckStepOutcomes::outcomesOfARun() {
    QFETCH(SimulatedFault, fault);
    QFETCH(std::vector<int>, meters);
    QFETCH(QStringList, outcomes);

    sim::SimulatedBox box(checkrig::FastBox(fault));
    Rig rig(box.Driver(), Options(meters));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();

    QStringList got;
    QStringList lines;
    for (const boxcheck::StepResult& step : report.steps) {
        QVERIFY(step.ended);
        got.append(boxcheck::OutcomeName(step.outcome));
        lines.append(step.lines);
        for (const QString& line : step.lines)
            QVERIFY2(line.startsWith(boxcheck::StepName(step.step)) ||
                         (step.step == boxcheck::CheckStep::Model &&
                          line.startsWith(u"Compteurs du banc"_s)),
                     qPrintable(line));
    }
    QCOMPARE(got, outcomes);
    // Every line shown belongs to its step, in the order shown.
    QCOMPARE(lines, rig.steps);

    // The first failed step gives the verdict's reason.
    const auto failed = std::find_if(report.steps.begin(), report.steps.end(),
                                     [](const boxcheck::StepResult& step) {
                                         return step.outcome == boxcheck::StepOutcome::Failed;
                                     });
    QCOMPARE(report.verdict,
             failed == report.steps.end() ? boxcheck::Verdict::Pass : boxcheck::Verdict::Fail);
    QCOMPARE(report.reason, failed == report.steps.end() ? QString() : failed->reason);

    // Each meter read measured what its report holds.
    for (const boxcheck::MeterReport& meter : report.meters) {
        const boxcheck::CheckStep meterStep =
            meter.meter == 1 ? boxcheck::CheckStep::Meter1 : boxcheck::CheckStep::Meter2;
        const boxcheck::StepResult& step = *std::find_if(
            report.steps.begin(), report.steps.end(),
            [meterStep](const boxcheck::StepResult& result) { return result.step == meterStep; });
        const auto value = [&step](const QString& name) -> std::int64_t {
            for (const boxcheck::StepValue& measured : step.values) {
                if (measured.name == name)
                    return measured.value;
            }
            return -1;
        };
        QCOMPARE(value(u"octets"_s), static_cast<std::int64_t>(meter.bytes));
        QCOMPARE(value(u"trames"_s), meter.frames);
        QCOMPARE(value(u"trames invalides"_s), meter.failures);
        QCOMPARE(value(u"premier octet"_s) >= 0, meter.bytes > 0);
    }

    const QJsonArray json = boxcheck::CheckReportJson(report)[u"steps"_s].toArray();
    QCOMPARE(json.size(), qsizetype{11});
    for (qsizetype index = 0; index < json.size(); ++index) {
        const QJsonObject step = json[index].toObject();
        QCOMPARE(step[u"name"_s].toString(),
                 boxcheck::StepName(report.steps[static_cast<std::size_t>(index)].step));
        QCOMPARE(step[u"outcome"_s].toString(), outcomes[index]);
    }
    const QJsonObject silence = json[5].toObject();
    QCOMPARE(silence[u"values"_s].toArray()[0].toObject()[u"value"_s].toInteger(),
             static_cast<qint64>(report.silenceBytes.value()));
}

// The same clean box under limits of the test's choosing: inside them it
// passes, inside a marginal band it passes "limite" with the measurement
// named, outside it fails with it named.
void TestCheckStepOutcomes::limitsJudgeTheMeasurements_data() {
    QTest::addColumn<boxcheck::MeasurementLimits>("limits");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");  // PlainReason's start
    QTest::addColumn<QString>("outcome"); // of meter 1's frames read

    boxcheck::MeasurementLimits none;
    QTest::newRow("no limits") << none << u"CONFORME"_s << QString() << u"conforme"_s;
    // The check stops at the three frames asked; nothing is dropped by the
    // simulated box, so each meter reads exactly three.
    boxcheck::MeasurementLimits near = none;
    near.meter.framesRead = {0, 3, 1};
    QTest::newRow("frames read near the bound")
        << near << u"CONFORME"_s << u"limite : Compteur 1, trames lues 3 trames (min 0, max 3)"_s
        << u"limite"_s;
    boxcheck::MeasurementLimits beyond = none;
    beyond.meter.framesRead = {0, 2, 0};
    QTest::newRow("frames read beyond the bound")
        << beyond << u"NON CONFORME"_s
        << u"Compteur 1 : trames lues 3 trames (min 0, max 2) hors limites"_s << u"non conforme"_s;
}

void TestCheckStepOutcomes::limitsJudgeTheMeasurements() {
    QFETCH(boxcheck::MeasurementLimits, limits);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QFETCH(QString, outcome);
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    boxcheck::CheckOptions options = Options({1});
    options.measurements = limits;
    Rig rig(box.Driver(), options);
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(boxcheck::VerdictWord(report.verdict), verdict);
    QVERIFY2(boxcheck::PlainReason(report).startsWith(reason),
             qPrintable(boxcheck::PlainReason(report)));

    const QJsonObject json = boxcheck::CheckReportJson(report);
    QCOMPARE(json[u"schema"_s].toInt(), 2);
    const QJsonArray steps = json[u"steps"_s].toArray();
    const auto meter1 = std::find_if(steps.begin(), steps.end(), [](const QJsonValue& step) {
        return step[u"name"_s].toString() == u"Compteur 1"_s;
    });
    QVERIFY(meter1 != steps.end());
    QStringList names;
    QString framesRead;
    for (const QJsonValueRef measurement : (*meter1)[u"measurements"_s].toArray()) {
        names += measurement[u"name"_s].toString();
        if (measurement[u"name"_s].toString() == u"trames_lues"_s)
            framesRead = measurement[u"outcome"_s].toString();
    }
    for (const QString& expected :
         {u"commutation"_s, u"premier_octet"_s, u"premiere_trame_valide"_s, u"trames_lues"_s,
          u"trames_invalides"_s})
        QVERIFY2(names.contains(expected), qPrintable(names.join(u',')));
    QCOMPARE(framesRead, outcome);
    // The record says what the panel says.
    const std::vector<records::CheckRecord> kept = rig.recordStore->Recent(1).records;
    QCOMPARE(kept.size(), std::size_t{1});
    if (verdict == u"CONFORME"_s)
        QCOMPARE(QString::fromStdString(kept[0].reason), boxcheck::PlainReason(report));
}

QTEST_GUILESS_MAIN(TestCheckStepOutcomes)
#include "tst_check_step_outcomes.moc"
