#include "adapter/sim_driver.h"
#include "boxcheck/check_record.h"
#include "check_rig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;
using boxcheck::CheckMode;
using boxcheck::Verdict;
using checkrig::Rig;
using sim::SimulatedFault;

Q_DECLARE_METATYPE(SimulatedFault)
Q_DECLARE_METATYPE(CheckMode)
Q_DECLARE_METATYPE(Verdict)

namespace {

constexpr char Meter1Address[] = "031328187235";
constexpr char Meter2Address[] = "041876097236";

boxcheck::CheckOptions Options(std::vector<int> meters = {1, 2}, CheckMode mode = CheckMode::Auto) {
    boxcheck::CheckOptions options;
    options.meters = std::move(meters);
    options.mode = mode;
    options.limits = checkrig::FastLimits();
    return options;
}

// A driver with the box attached whose port is the given name.
adapter::SimDriver BoxOnPort(const std::string& portName) {
    return adapter::SimDriver(
        std::vector<adapter::SimDevice>{{"Interface USB -> Compteur", portName, {}, {}}});
}

// The lock file that opening a port takes, in the system's lock folder.
QString LockFile(QString portName) {
    return u"/var/lock/LCK.."_s + portName.replace(u'/', u'_');
}

// The CBUS mask of the last switching the box was asked for; -1 when none.
int LastRouteMask(const adapter::SimDriver& driver) {
    int mask = -1;
    for (const adapter::SimCall& call : driver.Calls()) {
        if (call.call == adapter::FtCall::SetBitMode && call.status == adapter::ft::Ok)
            mask = static_cast<int>(call.values.at(0));
    }
    return mask;
}

QStringList RecordFields(const QByteArray& line) {
    return QString::fromUtf8(line).split(u';');
}

} // namespace

class TestBoxCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanBoxPassesAndIsRecorded();
    void faultGivesItsReason_data();
    void faultGivesItsReason();
    void noBox();
    void portThatCannotBeOpened();
    void switchingRefused();
    void recordThatCannotBeWritten();
    void cancelReleasesEverything_data();
    void cancelReleasesEverything();
    void progressCountsDownEachStep();
};

void TestBoxCheck::cleanBoxPassesAndIsRecorded() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options(), "FT4XQ7KB");
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(boxcheck::VerdictText(report), u"PASS"_s);
    QCOMPARE(boxcheck::ExitStatus(report), 0);
    QVERIFY2(rig.adapterErrors.isEmpty(), qPrintable(rig.adapterErrors.join(u'\n')));

    // Auto mode finds each meter's own mode: meter 2's Standard line read at
    // 1200 bit/s gives way to 9600 well before the Historique time limit.
    QCOMPARE(report.meters.size(), std::size_t{2});
    QCOMPARE(report.meters[0].mode, reading::ModeChoice::Historique);
    QCOMPARE(report.meters[0].address, QString::fromLatin1(Meter1Address));
    QCOMPARE(report.meters[1].mode, reading::ModeChoice::Standard);
    QCOMPARE(report.meters[1].address, QString::fromLatin1(Meter2Address));
    for (const boxcheck::MeterReport& meter : report.meters) {
        QVERIFY(meter.passed);
        QCOMPARE(meter.frames, 3);
        QCOMPARE(meter.failures, 0);
        QVERIFY(meter.bytes > 0);
    }
    QCOMPARE(report.silenceBytes, std::optional<std::uint64_t>(0));

    // The lines are released and no device is left open.
    QCOMPARE(box.RoutedMeter(), 0);
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});

    // The frames went to the usual logs.
    QVERIFY(rig.File(u"TIC1HISTO.txt"_s).count('\x03') >= 3);
    QVERIFY(rig.File(u"TIC2STAND.txt"_s).count('\x03') >= 3);

    const QList<QByteArray> lines = rig.File(u"bilan.csv"_s).split('\n');
    QCOMPARE(lines.size(), 3); // header, the check, nothing after the last line end
    QCOMPARE(lines[0] + '\n', QByteArray::fromStdString(boxcheck::CheckRecordHeader()));
    QVERIFY(lines[2].isEmpty());
    QVERIFY(lines[1].endsWith('\r'));
    const QStringList fields = RecordFields(lines[1].chopped(1));
    QCOMPARE(fields.size(), 17);
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d{2}-\\d{2}$"_s).match(fields[0]).hasMatch());
    QVERIFY(QRegularExpression(u"^\\d{2}:\\d{2}:\\d{2}$"_s).match(fields[1]).hasMatch());
    const QStringList expected = {u"Interface USB -> Compteur"_s,
                                  u"FT4XQ7KB"_s,
                                  box.PortName(),
                                  u"Historique"_s,
                                  QString::fromLatin1(Meter1Address),
                                  u"3"_s,
                                  u"0"_s,
                                  u"PASS"_s,
                                  u"Standard"_s,
                                  QString::fromLatin1(Meter2Address),
                                  u"3"_s,
                                  u"0"_s,
                                  u"PASS"_s,
                                  u"PASS"_s,
                                  QString()};
    QCOMPARE(fields.mid(2), expected);

    // One line per step, as the check went.
    QCOMPARE(rig.steps.size(), 7);
    QVERIFY(rig.steps[0].startsWith(u"Détection : 'Interface USB -> Compteur ' détectée !"_s));
    QVERIFY(rig.steps[1].startsWith(u"Compteur 1 : OK, adresse 031328187235"_s));
    QVERIFY(rig.steps[2].startsWith(u"Compteur 2 : OK, adresse 041876097236"_s));
}

void TestBoxCheck::faultGivesItsReason_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<std::vector<int>>("meters");
    QTest::addColumn<CheckMode>("mode");
    QTest::addColumn<QString>("reason");

    const std::vector<int> both{1, 2};
    QTest::newRow("meter 1 dead") << SimulatedFault::Meter1Dead << both << CheckMode::Auto
                                  << u"Compteur 1 : aucune trame valide en 3 s en Historique ni "
                                     "en 2 s en Standard, aucun octet reçu"_s;
    QTest::newRow("meter 2 dead") << SimulatedFault::Meter2Dead << both << CheckMode::Auto
                                  << u"Compteur 2 : aucune trame valide en 3 s en Historique ni "
                                     "en 2 s en Standard, aucun octet reçu"_s;
    QTest::newRow("meter 1 noisy") << SimulatedFault::Meter1Noisy << both << CheckMode::Auto
                                   << u"^Compteur 1 : pas 3 trames valides de suite en 3 s \\("_s;
    QTest::newRow("meter 2 noisy") << SimulatedFault::Meter2Noisy << both << CheckMode::Auto
                                   << u"^Compteur 2 : pas 3 trames valides de suite en 2 s \\("_s;
    QTest::newRow("no switch")
        << SimulatedFault::NoSwitch << both << CheckMode::Auto
        << u"^Aucun compteur : [1-9]\\d* octets reçus, la commutation ne coupe pas la ligne$"_s;
    QTest::newRow("same address") << SimulatedFault::SameAddress << both << CheckMode::Auto
                                  << u"Compteurs 1 et 2 : même adresse 031328187235"_s;
    // Read at the other speed, a meter gives bytes but never a frame.
    QTest::newRow("Historique meter read in Standard")
        << SimulatedFault::None << std::vector<int>{1} << CheckMode::Standard
        << u"Compteur 1 : aucune trame valide en 2 s"_s;
    QTest::newRow("Standard meter read in Historique")
        << SimulatedFault::None << std::vector<int>{2} << CheckMode::Historique
        << u"Compteur 2 : aucune trame valide en 3 s"_s;
}

void TestBoxCheck::faultGivesItsReason() {
    QFETCH(SimulatedFault, fault);
    QFETCH(std::vector<int>, meters);
    QFETCH(CheckMode, mode);
    QFETCH(QString, reason);

    sim::SimulatedBox box(checkrig::FastBox(fault));
    Rig rig(box.Driver(), Options(meters, mode));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::Fail);
    QCOMPARE(boxcheck::ExitStatus(report), 1);
    if (reason.startsWith(u'^'))
        QVERIFY2(QRegularExpression(reason).match(report.reason).hasMatch(),
                 qPrintable(report.reason));
    else
        QCOMPARE(report.reason, reason);
    QCOMPARE(boxcheck::VerdictText(report), u"FAIL: "_s + report.reason);
    QVERIFY(rig.File(u"bilan.csv"_s).contains(u";FAIL;"_s.toUtf8()));
    // Whatever failed, the check ran to its end and released the lines.
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
    if (fault != SimulatedFault::NoSwitch)
        QCOMPARE(box.RoutedMeter(), 0);
}

void TestBoxCheck::noBox() {
    adapter::SimDriver driver(
        std::vector<adapter::SimDevice>{{"Some other FTDI device", "ttyUSB0", {}, {}}});
    Rig rig(driver, Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::NoBox);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QCOMPARE(boxcheck::VerdictText(report),
             u"no box: pas d'Interface USB -> Compteur de détectée ! Pas d'interface trouvée !"_s);
    QVERIFY(report.meters.empty());
    // Not even a switching attempt.
    for (const adapter::SimCall& call : driver.Calls())
        QVERIFY(call.call != adapter::FtCall::SetBitMode);
    QVERIFY(rig.File(u"bilan.csv"_s).contains(";no box;"));
}

void TestBoxCheck::portThatCannotBeOpened() {
    adapter::SimDriver driver = BoxOnPort("ttyQUALVEN-none");
    Rig rig(driver, Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::NotRun);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QCOMPARE(report.reason, u"COM Port Error: Unable to open com port on ttyQUALVEN-none"_s);
    QVERIFY(rig.File(u"bilan.csv"_s).contains(";not run;"));
}

void TestBoxCheck::switchingRefused() {
    adapter::SimDriver driver = BoxOnPort("ttyUSB0");
    driver.FailCall(adapter::FtCall::SetBitMode, adapter::ft::IoError);
    Rig rig(driver, Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::NotRun);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QCOMPARE(report.reason, u"la commutation vers le compteur 1 a échoué"_s);
    QCOMPARE(rig.adapterErrors, QStringList{u"FT_SetBitMode  - General IO error..."_s});
    QCOMPARE(driver.OpenHandleCount(), std::size_t{0});
}

void TestBoxCheck::recordThatCannotBeWritten() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options({1}));
    // A folder where the record file should be.
    QVERIFY(QDir(rig.folder.path()).mkpath(u"enregistrements/bilan.csv"_s));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(boxcheck::VerdictText(report), u"FAIL: record not written"_s);
    QCOMPARE(boxcheck::ExitStatus(report), 1);
    QVERIFY(!report.recordWritten);
    QCOMPARE(rig.writeErrors.size(), 1);
    QVERIFY2(rig.writeErrors[0].startsWith(u"Bilan non enregistré dans "_s),
             qPrintable(rig.writeErrors[0]));
    QCOMPARE(report.recordError, rig.writeErrors[0]);
    // The meter passed and its frames were logged all the same.
    QVERIFY(report.meters[0].passed);
    QVERIFY(!rig.File(u"TIC1HISTO.txt"_s).isEmpty());
}

void TestBoxCheck::cancelReleasesEverything_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QString>("cancelledStep");
    QTest::addColumn<int>("meterCancelled");
    QTest::addColumn<bool>("onceBytesFlow");
    // More frames than the step can ever give keep a sending meter reading.
    QTest::addColumn<int>("frames");

    QTest::newRow("dead meter 1") << SimulatedFault::Meter1Dead << u"Compteur 1 : "_s << 1 << false
                                  << 3;
    QTest::newRow("dead meter 2") << SimulatedFault::Meter2Dead << u"Compteur 2 : "_s << 2 << false
                                  << 3;
    QTest::newRow("meter 1 sending")
        << SimulatedFault::None << u"Compteur 1 : "_s << 1 << true << 1000;
    QTest::newRow("silence that is not")
        << SimulatedFault::NoSwitch << u"Aucun compteur"_s << 0 << true << 3;
}

void TestBoxCheck::cancelReleasesEverything() {
    QFETCH(SimulatedFault, fault);
    QFETCH(QString, cancelledStep);
    QFETCH(int, meterCancelled);
    QFETCH(bool, onceBytesFlow);
    QFETCH(int, frames);

    sim::SimulatedBox box(checkrig::FastBox(fault));
    boxcheck::CheckOptions options = Options();
    options.frames = frames;
    // Long enough that only the cancel can end the step.
    options.limits.historique = options.limits.standard = options.limits.silence =
        std::chrono::minutes(5);
    Rig rig(box.Driver(), options);
    bool lockWhileReading = false;
    QObject::connect(rig.check.get(), &boxcheck::BoxCheck::ProgressChanged, rig.check.get(),
                     [&](const boxcheck::CheckProgress& progress) {
                         if (!progress.step.startsWith(cancelledStep))
                             return;
                         if (onceBytesFlow && progress.bytes == 0)
                             return;
                         lockWhileReading = QFile::exists(LockFile(box.PortName()));
                         rig.check->Cancel(u"arrêté par l'opérateur"_s);
                     });
    QSignalSpy finished(rig.check.get(), &boxcheck::BoxCheck::Finished);
    rig.check->Start();
    QVERIFY(finished.count() == 1 || finished.wait(60'000));
    QTest::qWait(50); // anything queued by the cancel
    QCOMPARE(finished.count(), 1);

    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::Cancelled);
    QCOMPARE(report.reason, u"arrêté par l'opérateur"_s);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QVERIFY(!rig.check->Running());
    // Released: no meter routed, the line closed and its lock gone.
    QCOMPARE(LastRouteMask(box.Driver()), 0);
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
    if (QFileInfo(u"/var/lock"_s).isWritable())
        QVERIFY(lockWhileReading);
    QVERIFY(!QFile::exists(LockFile(box.PortName())));
    if (meterCancelled != 0) {
        QCOMPARE(report.meters.back().meter, meterCancelled);
        QVERIFY(report.meters.back().cancelled);
        QVERIFY(!report.meters.back().passed);
    }
    QVERIFY(rig.File(u"bilan.csv"_s).contains(u";annulé;arrêté par l'opérateur\r\n"_s.toUtf8()));
    // A second cancel, after the end, changes nothing.
    rig.check->Cancel(u"encore"_s);
    QCOMPARE(report.reason, u"arrêté par l'opérateur"_s);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

// Each step announces itself, then counts down its limit with the bytes and
// frames it saw.
void TestBoxCheck::progressCountsDownEachStep() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::Meter2Dead));
    boxcheck::CheckOptions options = Options({2}, CheckMode::Historique);
    options.limits.historique = std::chrono::milliseconds(3000);
    Rig rig(box.Driver(), options);
    std::vector<boxcheck::CheckProgress> seen;
    QObject::connect(rig.check.get(), &boxcheck::BoxCheck::ProgressChanged, rig.check.get(),
                     [&](const boxcheck::CheckProgress& progress) { seen.push_back(progress); });
    QVERIFY(rig.Run());

    QStringList steps;
    for (const boxcheck::CheckProgress& progress : seen) {
        if (steps.isEmpty() || steps.back() != progress.step)
            steps.append(progress.step);
    }
    QCOMPARE(steps,
             (QStringList{u"Détection de l'interface…"_s, u"Compteur 2 : lecture en Historique…"_s,
                          u"Aucun compteur : la ligne doit rester muette 0,3 s…"_s}));
    std::vector<std::chrono::milliseconds> meterTimes;
    for (const boxcheck::CheckProgress& progress : seen) {
        if (progress.step == steps[1])
            meterTimes.push_back(progress.timeLeft);
    }
    // Announced with its whole limit, then told again while it runs.
    QVERIFY(meterTimes.size() >= 2);
    QVERIFY(meterTimes.front() > std::chrono::milliseconds(2000));
    QVERIFY(meterTimes.front() <= std::chrono::milliseconds(3100));
    QVERIFY(std::is_sorted(meterTimes.rbegin(), meterTimes.rend()));
}

QTEST_GUILESS_MAIN(TestBoxCheck)
#include "tst_box_check.moc"
