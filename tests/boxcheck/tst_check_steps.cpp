/*
 * Checks the list of steps that a box check goes through and the verdict drawn from it, with no
 * box or driver involved. The first test takes the list fresh from PendingSteps and compares names
 * and order. The second is table driven: each row names the few steps that matter, Steps lays them
 * over a full pending list, and DeriveVerdict turns that list into a verdict and a reason. List
 * order matters throughout, since it decides which of several failures supplies the reason.
 */
#include "boxcheck/check_report.h"

#include <QTest>

using namespace Qt::StringLiterals;
using boxcheck::CheckStep;
using boxcheck::StepOutcome;
using boxcheck::Verdict;

namespace {

// One exception in a row of the table: the step, how it ended and the reason it gave. Steps that a
// row does not list get their state from othersPassed.
struct Ended {
    CheckStep step;
    StepOutcome outcome;
    QString reason;
};
using Outcomes = QList<Ended>;

// The list of a check with the given steps ended as given; the others ended
// passed, or not ended yet when the check is still running.
std::vector<boxcheck::StepResult> Steps(const Outcomes& outcomes, bool othersPassed) {
    // Starting from PendingSteps keeps the real order and the full set of steps, so a row may list
    // its exceptions in any order without changing which failure comes first.
    std::vector<boxcheck::StepResult> steps = boxcheck::PendingSteps();
    for (boxcheck::StepResult& step : steps) {
        step.ended = othersPassed;
        // Steps that have not ended also carry Passed here, so only the ended flag tells them from
        // steps that really passed.
        step.outcome = StepOutcome::Passed;
        for (const Ended& ended : outcomes) {
            if (ended.step == step.step) {
                // A listed step has ended even when othersPassed is false. With Meter1 listed as
                // Failed and othersPassed false, Meter1 is the one step of the list that has
                // ended.
                step.ended = true;
                step.outcome = ended.outcome;
                step.reason = ended.reason;
            }
        }
    }
    return steps;
}

// These texts serve both as the reason put into a step and as the reason expected back, so the
// rows prove that DeriveVerdict hands the reason on unchanged.
const QString NoRecord = u"bilan non enregistré"_s;
const QString FramesLost = u"2 trame(s) lue(s) non enregistrée(s) dans le journal"_s;
const QString Meter1Dead = u"Compteur 1 : aucun octet reçu en 1 s en Historique"_s;
const QString Meter2Same = u"Compteur 2 : même adresse 031328187235 que le compteur 1"_s;
const QString Noisy = u"Aucun compteur : 40 octets reçus, la commutation ne coupe pas la ligne"_s;
const QString Busy = u"COM Port Error: Unable to open com port on ttyUSB0"_s;
const QString Stopped = u"arrêté par l'opérateur"_s;

} // namespace

// QtTest stores column values in QVariant, so the types of this table that Qt does not know must
// be declared as metatypes before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Outcomes)
Q_DECLARE_METATYPE(Verdict)

class TestCheckSteps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listHoldsEveryStepInOrder();
    void verdictOfTheOutcomes_data();
    void verdictOfTheOutcomes();
};

void TestCheckSteps::listHoldsEveryStepInOrder() {
    const std::vector<boxcheck::StepResult> steps = boxcheck::PendingSteps();
    QStringList names;
    for (const boxcheck::StepResult& step : steps) {
        // A new list must not claim that any step is over, as the check marks steps ended one by
        // one.
        QVERIFY(!step.ended);
        names.append(boxcheck::StepName(step.step));
    }
    QCOMPARE(names, (QStringList{u"Détection"_s, u"Modèle"_s, u"Puce"_s, u"Compteur 1"_s,
                                 u"Compteur 2"_s, u"Aucun compteur"_s, u"Adresses"_s,
                                 u"Étiquette"_s, u"Fin"_s, u"Journal"_s, u"Bilan"_s}));

    // Meters asked in the other order are read, and ranked, in that order.
    const std::vector<boxcheck::StepResult> swapped = boxcheck::PendingSteps({2, 1});
    // Indexes 3 and 4 are the two meter places, after Détection, Modèle and Puce. Asking for {2,
    // 1} swaps what they hold.
    QCOMPARE(swapped[3].step, CheckStep::Meter2);
    QCOMPARE(swapped[4].step, CheckStep::Meter1);
    // Asking for meter 2 alone does not move it forward: Meter1 keeps index 3.
    QCOMPARE(boxcheck::PendingSteps({2})[3].step, CheckStep::Meter1);
}

void TestCheckSteps::verdictOfTheOutcomes_data() {
    QTest::addColumn<Outcomes>("outcomes");
    QTest::addColumn<bool>("othersPassed");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("reason");

    using enum StepOutcome;
    QTest::newRow("every step passed") << Outcomes{} << true << Verdict::Pass << QString();
    // A step that was not run is no failure, so a check of a single meter can still pass.
    QTest::newRow("meter 2 not on the model")
        << Outcomes{{CheckStep::Meter2, NotRun, {}}, {CheckStep::Addresses, NotRun, {}}} << true
        << Verdict::Pass << QString();
    // A list with nothing ended gives Pass and an empty reason, so Pass alone does not show that a
    // check has finished.
    QTest::newRow("nothing ended yet") << Outcomes{} << false << Verdict::Pass << QString();
    QTest::newRow("a meter failed")
        << Outcomes{{CheckStep::Meter1, Failed, Meter1Dead}, {CheckStep::Addresses, NotRun, {}}}
        << true << Verdict::Fail << Meter1Dead;
    // Meter2 comes before Silence in the list, so its text is the one kept although both steps
    // failed.
    QTest::newRow("the first failure wins")
        << Outcomes{{CheckStep::Meter2, Failed, Meter2Same}, {CheckStep::Silence, Failed, Noisy}}
        << true << Verdict::Fail << Meter2Same;
    QTest::newRow("a failure while still running")
        << Outcomes{{CheckStep::Detection, Passed, {}}, {CheckStep::Meter1, Failed, Meter1Dead}}
        << false << Verdict::Fail << Meter1Dead;
    QTest::newRow("frames not logged fail a pass")
        << Outcomes{{CheckStep::FrameLog, Failed, FramesLost}} << true << Verdict::Fail
        << FramesLost;
    QTest::newRow("frames not logged after a failure")
        << Outcomes{{CheckStep::Silence, Failed, Noisy}, {CheckStep::FrameLog, Failed, FramesLost}}
        << true << Verdict::Fail << Noisy;
    QTest::newRow("record not written fails a pass")
        << Outcomes{{CheckStep::Record, Failed, NoRecord}} << true << Verdict::Fail << NoRecord;
    // FrameLog ranks before Record, so the lost frames give the reason and the unwritten record
    // adds nothing to it.
    QTest::newRow("record not written after frames not logged")
        << Outcomes{{CheckStep::FrameLog, Failed, FramesLost},
                    {CheckStep::Record, Failed, NoRecord}}
        << true << Verdict::Fail << FramesLost;
    QTest::newRow("record not written after a failure")
        << Outcomes{{CheckStep::Meter1, Failed, Meter1Dead}, {CheckStep::Record, Failed, NoRecord}}
        << true << Verdict::Fail << Meter1Dead;
    // An error outranks failures wherever they stand. Meter1 failed earlier and FrameLog and
    // Record failed later, yet the verdict is NotRun with the error's own text.
    QTest::newRow("an error after a failure")
        << Outcomes{{CheckStep::Meter1, Failed, Meter1Dead},
                    {CheckStep::Meter2, Error, u"la commutation vers le compteur 2 a échoué"_s},
                    {CheckStep::Silence, NotRun, {}},
                    {CheckStep::Addresses, NotRun, {}},
                    {CheckStep::Release, NotRun, {}},
                    {CheckStep::FrameLog, Failed, FramesLost},
                    {CheckStep::Record, Failed, NoRecord}}
        << true << Verdict::NotRun << u"la commutation vers le compteur 2 a échoué"_s;
    QTest::newRow("a model without the meters asked for")
        << Outcomes{{CheckStep::Model, Error, u"le modèle 1 compteur n'a pas de compteur 2"_s}}
        << false << Verdict::NotRun << u"le modèle 1 compteur n'a pas de compteur 2"_s;
    QTest::newRow("the port busy")
        << Outcomes{{CheckStep::Meter1, Error, Busy}} << false << Verdict::NotRun << Busy;
    // A cancelled step outranks failures in the same way: the failed Meter1 before it and the
    // failed log and record after it leave the verdict at Cancelled.
    QTest::newRow("cancelled after a failure")
        << Outcomes{{CheckStep::Meter1, Failed, Meter1Dead},
                    {CheckStep::Meter2, Cancelled, Stopped},
                    {CheckStep::FrameLog, Failed, FramesLost},
                    {CheckStep::Record, Failed, NoRecord}}
        << true << Verdict::Cancelled << Stopped;
    QTest::newRow("cancelled on the last step")
        << Outcomes{{CheckStep::Release, Cancelled, Stopped}} << true << Verdict::Cancelled
        << Stopped;
    // A failed Detection is the one failure in this table that gives NoBox instead of Fail.
    QTest::newRow("no box") << Outcomes{{CheckStep::Detection, Failed,
                                         u"'Interface USB -> Compteur ' non détectée !"_s},
                                        {CheckStep::FrameLog, NotRun, {}},
                                        {CheckStep::Record, NotRun, {}}}
                            << false << Verdict::NoBox
                            << u"'Interface USB -> Compteur ' non détectée !"_s;
}

void TestCheckSteps::verdictOfTheOutcomes() {
    QFETCH(Outcomes, outcomes);
    QFETCH(bool, othersPassed);
    QFETCH(Verdict, verdict);
    QFETCH(QString, reason);

    const boxcheck::DerivedVerdict derived = boxcheck::DeriveVerdict(Steps(outcomes, othersPassed));
    QCOMPARE(derived.verdict, verdict);
    QCOMPARE(derived.reason, reason);
}

// The verdict is worked out from plain values, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestCheckSteps)
#include "tst_check_steps.moc"
