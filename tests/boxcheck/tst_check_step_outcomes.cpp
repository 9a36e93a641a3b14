#include "adapter/sim_driver.h"
#include "boxcheck/check_json.h"
#include "check_rig.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using checkrig::Rig;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(SimulatedFault)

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
};

void TestCheckStepOutcomes::outcomesOfARun_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<std::vector<int>>("meters");
    // Détection, Modèle, Puce, the meters in the order asked, Aucun compteur,
    // Adresses, Fin, Journal, Bilan.
    QTest::addColumn<QStringList>("outcomes");

    const std::vector<int> both{1, 2};
    QTest::newRow("clean box") << SimulatedFault::None << both
                               << QStringList{P, P, P, P, P, P, P, P, P, P};
    QTest::newRow("meter 1 alone")
        << SimulatedFault::None << std::vector<int>{1} << QStringList{P, P, P, P, N, P, N, P, P, P};
    QTest::newRow("meter 1 dead") << SimulatedFault::Meter1Dead << both
                                  << QStringList{P, P, P, F, P, P, N, P, P, P};
    QTest::newRow("no switch") << SimulatedFault::NoSwitch << both
                               << QStringList{P, P, P, P, F, F, N, P, P, P};
    // Read in the order asked: meter 2's step, then meter 1's, which fails.
    QTest::newRow("no switch, meter 2 first") << SimulatedFault::NoSwitch << std::vector<int>{2, 1}
                                              << QStringList{P, P, P, P, F, F, N, P, P, P};
    // The meters are read after a faulty chip all the same.
    QTest::newRow("CBUS1 not in I/O mode")
        << SimulatedFault::CbusNotIo << both << QStringList{P, P, F, P, F, P, N, P, P, P};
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
    QCOMPARE(json.size(), qsizetype{10});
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

QTEST_GUILESS_MAIN(TestCheckStepOutcomes)
#include "tst_check_step_outcomes.moc"
