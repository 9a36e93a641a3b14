/*
 * Runs the --check command against simulated boxes and tests what a caller gets back: the exit
 * status, the output lines and the error text. RunCommand parses the arguments, runs the command
 * and returns the three in an Outcome, which the tests then inspect. The expected status is 0 for
 * a pass, 1 for a failed check and 2 when no box is found. Plain output ends with the verdict,
 * while --json gives a single line holding one object.
 */
#include "adapter/sim_driver.h"
#include "app/check_command.h"
#include "check_rig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(SimulatedFault)

namespace {

// The status starts at -1, a value none of the tests expects, so an unset one cannot pass for a
// result.
struct Outcome {
    int status = -1;
    QStringList lines;
    QString errors;
};

Outcome RunCommand(adapter::FtDriver& driver, const QStringList& arguments) {
    app::CommandLine commandLine =
        app::ParseCommandLine(QStringList{u"qualven-tests"_s, u"--check"_s} + arguments);
    // Replaced after parsing, so that the fast limits win over whatever the command line set up.
    commandLine.checkOptions.limits = checkrig::FastLimits();
    // Receives what the command writes and is deleted on return, so no run sees the records of
    // another.
    QTemporaryDir folder;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    Outcome outcome;
    outcome.status = app::RunCheckCommand(driver, commandLine, folder.path().toStdString(),
                                          outStream, errStream);
    // Dropping empty parts removes the one after the final line break, so the last element is the
    // last line printed.
    outcome.lines = out.split(u'\n', Qt::SkipEmptyParts);
    outcome.errors = err;
    return outcome;
}

} // namespace

class TestCheckCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdictLastAndStatus_data();
    void verdictLastAndStatus();
    void json();
    void noBox();
};

void TestCheckCommand::verdictLastAndStatus_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("clean") << SimulatedFault::None << QStringList{} << 0 << u"PASS"_s;
    QTest::newRow("one meter") << SimulatedFault::None
                               << QStringList{u"--meters"_s, u"1"_s, u"--frames"_s, u"2"_s} << 0
                               << u"PASS"_s;
    // A fault found in the box is a verdict, not an error: status 1, the reason on the last output
    // line, and nothing in the error text.
    QTest::newRow("same address") << SimulatedFault::SameAddress << QStringList{} << 1
                                  << u"FAIL: Compteurs 1 et 2 : même adresse 031328187235"_s;
}

void TestCheckCommand::verdictLastAndStatus() {
    QFETCH(SimulatedFault, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    sim::SimulatedBox box(checkrig::FastBox(fault));
    const Outcome outcome = RunCommand(box.Driver(), arguments);
    QCOMPARE(outcome.status, status);
    // More than three lines means that the steps were reported as well, from detection onwards,
    // and not the verdict alone.
    QVERIFY(outcome.lines.size() > 3);
    QCOMPARE(outcome.lines.constLast(), verdict);
    QVERIFY(outcome.lines.constFirst().startsWith(u"Détection : "_s));
    QVERIFY(outcome.errors.isEmpty());
}

void TestCheckCommand::json() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    // Asking for "2,1" rather than "1,2" tells the order asked apart from the numeric order.
    const Outcome outcome = RunCommand(box.Driver(), {u"--json"_s, u"--meters"_s, u"2,1"_s});
    QCOMPARE(outcome.status, 0);
    // The whole object must fit on one line, with no step lines around it, so that the output can
    // be parsed as it stands.
    QCOMPARE(outcome.lines.size(), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(outcome.lines[0].toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object[u"verdict"_s].toString(), u"PASS"_s);
    QCOMPARE(object[u"port"_s].toString(), box.PortName());
    // The meters in the order asked.
    QCOMPARE(object[u"meters"_s][0][u"meter"_s].toInt(), 2);
    QCOMPARE(object[u"meters"_s][0][u"address"_s].toString(), u"041876097236"_s);
    QCOMPARE(object[u"meters"_s][1][u"mode"_s].toString(), u"Historique"_s);
    QCOMPARE(object[u"silence_bytes"_s].toInt(), 0);
    QVERIFY(object[u"record_written"_s].toBool());
}

void TestCheckCommand::noBox() {
    // A driver with no simulated box attached, so the command ends before there is anything to
    // check.
    adapter::SimDriver nothingAttached;
    const Outcome outcome = RunCommand(nothingAttached, {});
    QCOMPARE(outcome.status, 2);
    QCOMPARE(outcome.lines.constLast(),
             u"no box: pas d'Interface USB -> Compteur de détectée ! Pas d'interface trouvée !"_s);
    // With nothing attached the listing itself finds nothing, silently.
    QVERIFY(outcome.errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_check_command.moc"
