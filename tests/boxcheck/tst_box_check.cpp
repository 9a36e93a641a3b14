/*
 * Runs box checks from detection to recorded verdict on a simulated box, or on a simulated driver
 * with no box behind it, and compares the outcomes with the expected French texts. A test picks a
 * fault and its options, builds a Rig around the driver, then turns the event loop until the check
 * signals its end. The same outcome is then looked for in several places: the report in memory,
 * the record line read back from disk, the frame logs, the JSON and the driver's own call list.
 * Setup order matters, since driver failures, blocked folders and signal connections must be in
 * place before the check starts.
 */
#include "adapter/sim_driver.h"
#include "boxcheck/check_json.h"
#include "boxcheck/plain_words.h"
#include "check_rig.h"
#include "records/record_csv.h"
#include "records/record_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using boxcheck::Verdict;
using checkrig::Rig;
using sim::SimulatedFault;

// A data table holds its cells by metatype, so an enum used as a column type is made known to Qt
// here. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SimulatedFault)
Q_DECLARE_METATYPE(tic::Mode)
Q_DECLARE_METATYPE(Verdict)

using checkrig::LastRouteMask;
using checkrig::LockFile;

namespace {

// Kept as text because of the leading zero. The expected reasons and CSV bytes below spell the
// same digits out again, so a change here has to be made there too.
constexpr char Meter1Address[] = "031328187235";
constexpr char Meter2Address[] = "041876097236";

// By default both meters are checked and Mode::None leaves the check to find each meter's mode by
// itself. The number of frames keeps its own default, which the tests below expect to be 3.
boxcheck::CheckOptions Options(std::vector<int> meters = {1, 2}, tic::Mode mode = tic::Mode::None) {
    boxcheck::CheckOptions options;
    options.meters = std::move(meters);
    options.mode = mode;
    options.limits = checkrig::FastLimits();
    return options;
}

// A driver with the box attached whose port is the given name.
adapter::SimDriver BoxOnPort(const std::string& portName) {
    // The driver lists the device, but no simulated meter writes to its port. That is enough for
    // checks that stop before any meter is read.
    return adapter::SimDriver(
        std::vector<adapter::SimDevice>{{"Interface USB -> Compteur", portName, {}, {}}});
}

// The records of the check's record file, read back as bench mode reads them.
std::vector<records::CheckRecord> Records(const Rig& rig) {
    // Reads from recordFolder rather than LogFolder(), because the two differ when the rig was
    // built with recordsApart.
    const records::RecordFileContents contents =
        records::ReadRecordFile((rig.recordFolder + u"/bilan.csv"_s).toStdString());
    return contents.parsed.records;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot whose name ends in _data fills the
// table for the slot it is named after, which then runs once per row. Each test builds its own
// driver and rig, so none depends on what an earlier one left.
class TestBoxCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanBoxPassesAndIsRecorded();
    void controlCharactersInFieldsShowEscaped();
    void faultGivesItsReason_data();
    void faultGivesItsReason();
    void chipFaultGivesItsReasonAndTheMetersStillRun_data();
    void chipFaultGivesItsReasonAndTheMetersStillRun();
    void chipThatCannotBeReadIsNotTested();
    void invalidSerialPatternMakesTheCheckImpossible();
    void noBox();
    void portThatCannotBeOpened();
    void switchingRefused();
    void recordThatCannotBeWritten();
    void framesThatCouldNotBeLogged();
    void cancelReleasesEverything_data();
    void cancelReleasesEverything();
    void progressCountsDownEachStep();
};

// The reference case: no fault, both meters, modes found automatically. The fixed serial number
// given to the rig is what the record must carry at the end.
void TestBoxCheck::cleanBoxPassesAndIsRecorded() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options(), "FT4XQ7KB");
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(boxcheck::VerdictText(report), u"CONFORME"_s);
    QCOMPARE(boxcheck::ExitStatus(report), 0);
    QVERIFY2(rig.adapterErrors.isEmpty(), qPrintable(rig.adapterErrors.join(u'\n')));

    // Auto mode finds each meter's own mode: meter 2's Standard line read at
    // 1200 bit/s gives way to 9600 well before the Historique time limit.
    QCOMPARE(report.meters.size(), std::size_t{2});
    QCOMPARE(report.meters[0].mode, tic::Mode::Historique);
    QCOMPARE(report.meters[0].address, QString::fromLatin1(Meter1Address));
    QCOMPARE(report.meters[1].mode, tic::Mode::Standard);
    QCOMPARE(report.meters[1].address, QString::fromLatin1(Meter2Address));
    for (const boxcheck::MeterReport& meter : report.meters) {
        QVERIFY(meter.passed);
        QCOMPARE(meter.frames, 3);
        QCOMPARE(meter.failures, 0);
        QVERIFY(meter.bytes > 0);
    }
    // Compared with a filled optional, so that a count that was never taken does not pass for zero
    // bytes.
    QCOMPARE(report.silenceBytes, std::optional<std::uint64_t>(0));

    // The lines are released and no device is left open.
    QCOMPARE(box.RoutedMeter(), 0);
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});

    // The frames went to the usual logs.
    QVERIFY(rig.File(u"TIC1HISTO.txt"_s).count('\x03') >= 3);
    // ETX, 0x03, closes a frame, so counting it counts the frames in the log. The bound is a
    // minimum: a log may hold more than the three frames that the check counted.
    QVERIFY(rig.File(u"TIC2STAND.txt"_s).count('\x03') >= 3);

    // One line in the record, that a French spreadsheet opens as it is: the
    // byte-order mark, the addresses and the serial number kept as text.
    const QByteArray bytes = rig.File(u"bilan.csv"_s);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFidentifiant;date;heure;"));
    // One line end for the heading and one for the single record.
    QCOMPARE(bytes.count("\r\n"), 2);
    // Undoing the CSV quoting of this field gives ="031328187235", a formula whose value is a
    // text. A bare number would lose its leading zero in a spreadsheet.
    QVERIFY(bytes.contains(";\"=\"\"031328187235\"\"\";"));
    QVERIFY(bytes.contains(";\"=\"\"FT4XQ7KB\"\"\";"));
    // Reading the file back removes that wrapping: the addresses and the serial number compare
    // below as plain text.
    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    const records::CheckRecord& record = lines[0];
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d{2}-\\d{2}$"_s)
                .match(QString::fromStdString(record.date))
                .hasMatch());
    QVERIFY(QRegularExpression(u"^\\d{2}:\\d{2}:\\d{2}$"_s)
                .match(QString::fromStdString(record.time))
                .hasMatch());
    QCOMPARE(record.id.size(), std::size_t{36});
    QVERIFY(record.durationSeconds > 0);
    QCOMPARE(record.model, std::string("2 compteurs"));
    QCOMPARE(record.interfaceDescription, std::string("Interface USB -> Compteur"));
    QCOMPARE(record.serialNumber, std::string("FT4XQ7KB"));
    QCOMPARE(QString::fromStdString(record.port), box.PortName());
    // In order: mode, address, valid frames, failures, result and an empty reason. The outer
    // parentheses keep the commas between the braces from being taken as separate arguments of the
    // macro.
    QCOMPARE(record.meter1,
             (records::MeterRecord{"Historique", Meter1Address, 3, 0, "CONFORME", ""}));
    QCOMPARE(record.meter2,
             (records::MeterRecord{"Standard", Meter2Address, 3, 0, "CONFORME", ""}));
    QCOMPARE(record.meterIdentity, std::string("non vérifiée"));
    QCOMPARE(record.verdict, std::string("CONFORME"));
    QCOMPARE(record.reason, std::string());

    // One line per step, as the check went.
    QCOMPARE(rig.steps.size(), 12);
    QVERIFY(rig.steps[0].startsWith(u"Détection : 'Interface USB -> Compteur ' détectée !"_s));
    QCOMPARE(rig.steps[1], u"Modèle : 2 compteurs"_s);
    QCOMPARE(rig.steps[2], u"Compteurs du banc non appris : identité des compteurs non vérifiée"_s);
    // Two serial numbers from two sources: the chip step shows SIM00001, read from the EEPROM,
    // while the record has FT4XQ7KB, which the rig's lookup returned. Only the start of the line
    // is compared, since the reading time that follows varies.
    QVERIFY2(rig.steps[3].startsWith(u"Puce : description « Interface USB -> Compteur », CBUS0 "
                                     "E/S, CBUS1 E/S, n° de série SIM00001, somme de contrôle "
                                     "valide (lue en "_s),
             qPrintable(rig.steps[3]));
    QVERIFY(rig.steps[4].startsWith(u"Compteur 1 : OK, adresse 031328187235"_s));
    QVERIFY(rig.steps[5].startsWith(u"Compteur 2 : OK, adresse 041876097236"_s));
}

// A box's USB strings come from outside: a line break or an escape in its
// serial number must not split the record's line nor reach a terminal raw.
void TestBoxCheck::controlCharactersInFieldsShowEscaped() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    // The escape \x1b ends before the bracket, which is not a hexadecimal digit, so the string
    // holds one ESC character followed by the plain text [2J.
    Rig rig(box.Driver(), Options({1}), "FT4X\r\nQ7\x1b[2J");
    QVERIFY(rig.Run());
    const QByteArray bytes = rig.File(u"bilan.csv"_s);
    // Heading and record again. The CR LF inside the serial number would make it three if it were
    // written raw.
    QCOMPARE(bytes.count("\r\n"), 2);
    QVERIFY(!bytes.contains('\x1b'));
    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    // Each control character becomes four visible ones: CR turns into \x0D, LF into \x0A and ESC
    // into \x1B. The rest of the serial number is unchanged.
    QCOMPARE(lines[0].serialNumber, std::string("FT4X\\x0D\\x0AQ7\\x1B[2J"));
}

// A reason that starts with ^ is a regular expression; any other must match the whole text. The
// times in the texts come from FastLimits: 1500 ms for the first byte gives "1,5 s", and 3 frames
// get 3 s in Historique and 2 s in Standard. Changing those limits changes the expected texts.
void TestBoxCheck::faultGivesItsReason_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<std::vector<int>>("meters");
    QTest::addColumn<tic::Mode>("mode");
    QTest::addColumn<QString>("reason");

    // Picks both the meter's entry in the report and its columns in the record.
    QTest::addColumn<int>("failedMeter");

    const std::vector<int> both{1, 2};
    // Not one byte: over after the first-byte time, without trying Standard.
    QTest::newRow("meter 1 dead") << SimulatedFault::Meter1Dead << both << tic::Mode::None
                                  << u"Compteur 1 : aucun octet reçu en 1,5 s en Historique"_s << 1;
    QTest::newRow("meter 2 dead") << SimulatedFault::Meter2Dead << both << tic::Mode::None
                                  << u"Compteur 2 : aucun octet reçu en 1,5 s en Historique"_s << 2;
    QTest::newRow("meter 2 dead, read in Standard")
        << SimulatedFault::Meter2Dead << std::vector<int>{2} << tic::Mode::Standard
        << u"Compteur 2 : aucun octet reçu en 1,5 s en Standard"_s << 2;
    // The noisy rows are patterns because the text after the opening parenthesis varies from run
    // to run. Parentheses that belong to the message itself are escaped, twice over for the C++
    // string.
    QTest::newRow("meter 1 noisy")
        << SimulatedFault::Meter1Noisy << both << tic::Mode::None
        << u"^Compteur 1 : au plus 2 trame\\(s\\) valide\\(s\\) de suite sur les 3 demandées "
           "en 3 s \\("_s
        << 1;
    QTest::newRow("meter 2 noisy")
        << SimulatedFault::Meter2Noisy << both << tic::Mode::None
        << u"^Compteur 2 : au plus 2 trame\\(s\\) valide\\(s\\) de suite sur les 3 demandées "
           "en 2 s \\("_s
        << 2;
    // The box that does not switch gives meter 1's frames on meter 2's line.
    QTest::newRow("no switch") << SimulatedFault::NoSwitch << both << tic::Mode::None
                               << u"Compteur 2 : même adresse 031328187235 que le compteur 1"_s
                               << 2;
    // The same reason as for the box that does not switch: in both cases the check sees an address
    // come back a second time. The fault goes to meter 2, the one read second, and meter 1 is not
    // blamed.
    QTest::newRow("same address") << SimulatedFault::SameAddress << both << tic::Mode::None
                                  << u"Compteur 2 : même adresse 031328187235 que le compteur 1"_s
                                  << 2;
    // Read at the other speed, a meter gives bytes but never a frame.
    QTest::newRow("Historique meter read in Standard")
        << SimulatedFault::None << std::vector<int>{1} << tic::Mode::Standard
        << u"Compteur 1 : aucune trame valide en 2 s"_s << 1;
    // The time in the reason follows the mode that was asked for, not the meter's own: 3 s for
    // Historique here, 2 s for Standard in the row above.
    QTest::newRow("Standard meter read in Historique")
        << SimulatedFault::None << std::vector<int>{2} << tic::Mode::Historique
        << u"Compteur 2 : aucune trame valide en 3 s"_s << 2;
}

// Runs one faulty box and follows its reason through the verdict text, the failed meter's report,
// that meter's part of the record and the record's own verdict. The wording must be identical in
// each, so a text built separately for one of them would show.
void TestBoxCheck::faultGivesItsReason() {
    QFETCH(SimulatedFault, fault);
    QFETCH(std::vector<int>, meters);
    QFETCH(tic::Mode, mode);
    QFETCH(QString, reason);
    QFETCH(int, failedMeter);

    sim::SimulatedBox box(checkrig::FastBox(fault));
    Rig rig(box.Driver(), Options(meters, mode));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::Fail);
    // The exit status separates a fault that was found, 1, from a check that reached no
    // conclusion, 2, as the tests without a box, with a closed port or with a cancel expect. A
    // pass gives 0.
    QCOMPARE(boxcheck::ExitStatus(report), 1);
    if (reason.startsWith(u'^'))
        QVERIFY2(QRegularExpression(reason).match(report.reason).hasMatch(),
                 qPrintable(report.reason));
    else
        QCOMPARE(report.reason, reason);
    QCOMPARE(boxcheck::VerdictText(report), u"NON CONFORME : "_s + report.reason);

    // The meter at fault fails itself, with the same reason everywhere.
    const auto failed = std::find_if(
        report.meters.begin(), report.meters.end(),
        [failedMeter](const boxcheck::MeterReport& meter) { return meter.meter == failedMeter; });
    // A failed QVERIFY returns from the test, so the iterator is not dereferenced below when no
    // report matches.
    QVERIFY(failed != report.meters.end());
    QVERIFY(!failed->passed);
    QCOMPARE(failed->reason, report.reason);
    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    const records::MeterRecord& failedRecord = failedMeter == 1 ? lines[0].meter1 : lines[0].meter2;
    QCOMPARE(failedRecord.result, std::string("NON CONFORME"));
    QCOMPARE(QString::fromStdString(failedRecord.reason), report.reason);
    QCOMPARE(lines[0].verdict, std::string("NON CONFORME"));
    QCOMPARE(QString::fromStdString(lines[0].reason), report.reason);
    // Whatever failed, the check ran to its end and released the lines.
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
    // A box that does not switch keeps giving meter 1 whatever the chip is told, so its routing
    // cannot be expected to return to 0.
    if (fault != SimulatedFault::NoSwitch)
        QCOMPARE(box.RoutedMeter(), 0);
}

// Each row has two wordings of one fault, the full reason for the report and the short one from
// PlainReason. An empty reason marks the clean box, and the test derives its other expectations
// from that.
void TestBoxCheck::chipFaultGivesItsReasonAndTheMetersStillRun_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("plainReason");
    // Whether each meter passed: the chip's fault shows in the meters too.
    QTest::addColumn<QList<bool>>("metersPassed");

    QTest::newRow("clean box") << SimulatedFault::None << QString() << QString()
                               << QList<bool>{true, true};
    // CBUS1 is what selects meter 2, so meter 1 still passes and only meter 2 fails.
    QTest::newRow("CBUS1 not in I/O mode")
        << SimulatedFault::CbusNotIo
        << u"CBUS1 n'est pas en mode E/S : le compteur 2 ne peut pas être choisi"_s
        << u"Puce : CBUS1 pas en E/S"_s << QList<bool>{true, false};
    // The chip runs on its factory settings: no CBUS pin follows bit-bang.
    QTest::newRow("blank EEPROM") << SimulatedFault::EepromBlank << u"EEPROM vierge"_s
                                  << u"Puce : EEPROM vierge"_s << QList<bool>{false, false};
    // Expected to end as the blank EEPROM does, with neither meter readable, but under a reason of
    // its own.
    QTest::newRow("bad checksum") << SimulatedFault::EepromChecksum
                                  << u"somme de contrôle de l'EEPROM invalide"_s
                                  << u"Puce : EEPROM corrompue"_s << QList<bool>{false, false};
    // Switching still works, so both meters pass and the verdict fails on the chip alone.
    QTest::newRow("wrong description")
        << SimulatedFault::WrongDescription
        << u"description USB « FT232R USB UART » au lieu de « Interface USB -> Compteur »"_s
        << u"Puce : mauvaise description USB"_s << QList<bool>{true, true};
}

void TestBoxCheck::chipFaultGivesItsReasonAndTheMetersStillRun() {
    QFETCH(SimulatedFault, fault);
    QFETCH(QString, reason);
    QFETCH(QString, plainReason);
    QFETCH(QList<bool>, metersPassed);

    sim::SimulatedBox box(checkrig::FastBox(fault));
    Rig rig(box.Driver(), Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    const bool clean = reason.isEmpty();
    QCOMPARE(boxcheck::VerdictWord(report.verdict), clean ? u"CONFORME"_s : u"NON CONFORME"_s);
    // The chip's fault comes before the meters' in the verdict. With a blank EEPROM both meters
    // fail as well, yet the reason stays "EEPROM vierge".
    QCOMPARE(report.reason, reason);
    QCOMPARE(boxcheck::PlainReason(report), plainReason);
    QVERIFY2(rig.adapterErrors.isEmpty(), qPrintable(rig.adapterErrors.join(u'\n')));

    // The third step of the report, found at the same index in the JSON array further down.
    const boxcheck::StepResult& chip = report.steps[2];
    QCOMPARE(chip.step, boxcheck::CheckStep::Chip);
    QCOMPARE(chip.outcome, clean ? boxcheck::StepOutcome::Passed : boxcheck::StepOutcome::Failed);
    QCOMPARE(chip.reason, reason);
    // Left out for the clean box, whose line lists the chip's values and a reading time that
    // changes from run to run.
    if (!clean)
        QCOMPARE(chip.lines, QStringList{u"Puce : "_s + reason});

    // Compared as a list, so that a meter left out after the chip's fault shows as a wrong length,
    // not only as a wrong result.
    QList<bool> passed;
    for (const boxcheck::MeterReport& meter : report.meters)
        passed.append(meter.passed);
    QCOMPARE(passed, metersPassed);

    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    QCOMPARE(lines[0].verdict, std::string(clean ? "CONFORME" : "NON CONFORME"));
    QCOMPARE(QString::fromStdString(lines[0].reason), reason);

    // The step's values, as the JSON shows them.
    const QJsonObject json = boxcheck::CheckReportJson(report)[u"steps"_s].toArray()[2].toObject();
    QCOMPARE(json[u"name"_s].toString(), u"Puce"_s);
    // Keyed by name, so that the order of the values in the JSON does not matter.
    QMap<QString, QJsonObject> values;
    for (const QJsonValueRef value : json[u"values"_s].toArray())
        values.insert(value[u"name"_s].toString(), value.toObject());
    QCOMPARE(values[u"durée de lecture"_s][u"unit"_s].toString(), u"ms"_s);
    // A read of the simulated chip can take less than a millisecond, so 0 is accepted. An absent
    // value would read as 0 too, but the unit compared just before shows that the entry exists.
    QVERIFY(values[u"durée de lecture"_s][u"value"_s].toInteger() >= 0);
    QCOMPARE(values[u"somme de contrôle valide"_s][u"value"_s].toInteger(),
             fault == SimulatedFault::EepromBlank || fault == SimulatedFault::EepromChecksum ? 0
                                                                                             : 1);
    // A blank EEPROM has no description and no pin functions to compare.
    if (fault != SimulatedFault::EepromBlank) {
        QCOMPARE(values[u"description"_s][u"text"_s].toString(),
                 fault == SimulatedFault::WrongDescription ? u"FT232R USB UART"_s
                                                           : u"Interface USB -> Compteur"_s);
        QCOMPARE(values[u"CBUS0"_s][u"text"_s].toString(), u"E/S"_s);
        QCOMPARE(values[u"CBUS1"_s][u"text"_s].toString(),
                 fault == SimulatedFault::CbusNotIo ? u"RXLED"_s : u"E/S"_s);
    }
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
}

// A read that the driver refuses (permissions, a kernel that keeps the
// device) says why and leaves the verdict to the meters.
void TestBoxCheck::chipThatCannotBeReadIsNotTested() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    // Set before the check starts, so that the EEPROM read is the call that fails. This status
    // gives the "Device not opened..." at the end of the reason.
    box.Driver().FailCall(adapter::FtCall::ReadEeprom, adapter::ft::DeviceNotOpened);
    Rig rig(box.Driver(), Options({1}));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(boxcheck::VerdictText(report), u"CONFORME"_s);
    const boxcheck::StepResult& chip = report.steps[2];
    QCOMPARE(chip.outcome, boxcheck::StepOutcome::NotRun);
    QCOMPARE(chip.reason, u"lecture de l'EEPROM impossible : FT_ReadEE - Device not opened..."_s);
    QCOMPARE(chip.lines, QStringList{u"Puce : non testé : "_s + chip.reason});
    // The refusal is told in the step's reason only. A refused switching, by contrast, does reach
    // the adapter's errors.
    QVERIFY(rig.adapterErrors.isEmpty());
    QVERIFY(report.meters.at(0).passed);
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
}

// A serial pattern that is not a valid regular expression, here with an unclosed bracket, ends the
// check as impossible. No meter is read, although the box itself has no fault.
void TestBoxCheck::invalidSerialPatternMakesTheCheckImpossible() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    boxcheck::CheckOptions options = Options();
    options.chip.serialPattern = "[A-Z";
    Rig rig(box.Driver(), options);
    QVERIFY(rig.Run());
    QCOMPARE(boxcheck::VerdictText(rig.Report()),
             u"test impossible : motif de numéro de série « [A-Z » invalide"_s);
    QVERIFY(rig.Report().meters.empty());
}

// A device is attached, but its description is not the box's. The check must leave it alone and
// must not count it as a failed box.
void TestBoxCheck::noBox() {
    adapter::SimDriver driver(
        std::vector<adapter::SimDevice>{{"Some other FTDI device", "ttyUSB0", {}, {}}});
    Rig rig(driver, Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::NoBox);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QCOMPARE(
        boxcheck::VerdictText(report),
        u"aucune interface : pas d'Interface USB -> Compteur de détectée ! Pas d'interface trouvée !"_s);
    QVERIFY(report.meters.empty());
    // Not even a switching attempt.
    for (const adapter::SimCall& call : driver.Calls())
        QVERIFY(call.call != adapter::FtCall::SetBitMode);
    // Nothing to trace: no line, not even a file.
    QVERIFY(!report.recordWritten);
    QVERIFY(!QFile::exists(rig.LogFolder() + u"/bilan.csv"_s));
}

// The driver lists the box, but its port name matches no device, so detection succeeds and opening
// fails.
void TestBoxCheck::portThatCannotBeOpened() {
    adapter::SimDriver driver = BoxOnPort("ttyQUALVEN-none");
    Rig rig(driver, Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::NotRun);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QCOMPARE(report.reason, u"COM Port Error: Unable to open com port on ttyQUALVEN-none"_s);
    QCOMPARE(boxcheck::VerdictText(report), u"test impossible : "_s + report.reason);
    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    // The record has no verdict of its own for a check that could not run: it says NON CONFORME.
    // The meter's "non testé" and the reason are what tell it from a box found faulty.
    QCOMPARE(lines[0].verdict, std::string("NON CONFORME"));
    QCOMPARE(QString::fromStdString(lines[0].reason), report.reason);
    QCOMPARE(lines[0].meter1.result, std::string("non testé"));
}

// The port's name plays no part in this outcome: the chip refuses the switching to meter 1, and
// without it no reading could be ascribed to a meter.
void TestBoxCheck::switchingRefused() {
    adapter::SimDriver driver = BoxOnPort("ttyUSB0");
    driver.FailCall(adapter::FtCall::SetBitMode, adapter::ft::IoError);
    Rig rig(driver, Options());
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::NotRun);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QCOMPARE(report.reason, u"la commutation vers le compteur 1 a échoué"_s);
    // The whole list is compared, so the refusal must be reported once and nothing else with it.
    QCOMPARE(rig.adapterErrors, QStringList{u"FT_SetBitMode  - General IO error..."_s});
    QCOMPARE(driver.OpenHandleCount(), std::size_t{0});
}

void TestBoxCheck::recordThatCannotBeWritten() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    Rig rig(box.Driver(), Options({1}));
    // A folder where the bench's database should be.
    for (const QString& name : {u"bilan.sqlite"_s, u"bilan.sqlite-wal"_s, u"bilan.sqlite-shm"_s})
        QFile::remove(rig.LogFolder() + u'/' + name);
    // The rig has to exist before this: mkdir fails if the log folder is missing or if a file of
    // that name is still there. The check then finds a folder where it needs a database file.
    QVERIFY(QDir(rig.LogFolder()).mkdir(u"bilan.sqlite"_s));
    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    // An untraced pass does not count as a pass: the verdict turns to NON CONFORME although the
    // only meter read was good.
    QCOMPARE(boxcheck::VerdictText(report), u"NON CONFORME : bilan non enregistré"_s);
    QCOMPARE(boxcheck::ExitStatus(report), 1);
    QVERIFY(!report.recordWritten);
    QCOMPARE(rig.writeErrors.size(), 1);
    QVERIFY2(rig.writeErrors[0].startsWith(u"Bilan non enregistré dans la base du banc "_s),
             qPrintable(rig.writeErrors[0]));
    QCOMPARE(report.recordError, rig.writeErrors[0]);
    // The meter passed and its frames were logged all the same.
    QVERIFY(report.meters[0].passed);
    QVERIFY(!rig.File(u"TIC1HISTO.txt"_s).isEmpty());
}

// Each row cancels in a different state: waiting for a first byte, in the middle of a meter's
// frames, or in the silence step. A dead meter gives no bytes, so its rows cancel at the step's
// first progress; the others wait until bytes have come in.
void TestBoxCheck::cancelReleasesEverything_data() {
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<QString>("cancelledStep");
    QTest::addColumn<int>("meterCancelled");
    QTest::addColumn<bool>("onceBytesFlow");
    // More frames than the step can ever give keep a sending meter reading.
    QTest::addColumn<int>("frames");

    QTest::newRow("dead meter 1") << SimulatedFault::Meter1Dead << u"Compteur 1 : "_s << 1 << false
                                  << 3;
    // Meter 1 is sound in this row and has to pass first, so the frame count stays small enough to
    // reach.
    QTest::newRow("dead meter 2") << SimulatedFault::Meter2Dead << u"Compteur 2 : "_s << 2 << false
                                  << 3;
    QTest::newRow("meter 1 sending")
        << SimulatedFault::None << u"Compteur 1 : "_s << 1 << true << 1000;
    // The box that does not switch goes on sending once no meter is routed, which puts bytes in
    // the step that expects none. No meter is being read then, hence the 0.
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
    options.limits.historiqueStart = options.limits.standardStart = options.limits.silence =
        options.limits.firstByte = std::chrono::minutes(5);
    Rig rig(box.Driver(), options);
    bool lockWhileReading = false;
    QObject::connect(rig.check.get(), &boxcheck::BoxCheck::ProgressChanged, rig.check.get(),
                     [&](const boxcheck::CheckProgress& progress) {
                         // Matches the start of the step's text, as in "Compteur 2 : lecture en
                         // Historique…", whatever mode is being tried.
                         if (!progress.step.startsWith(cancelledStep))
                             return;
                         if (onceBytesFlow && progress.bytes == 0)
                             return;
                         // Looked at before the cancel, which closes the port and takes the lock
                         // file away. The cancel itself comes from inside the check's own signal,
                         // so the check has to bear being ended while it is reporting progress.
                         lockWhileReading = QFile::exists(LockFile(box.PortName()));
                         rig.check->Cancel(u"arrêté par l'opérateur"_s);
                     });
    QSignalSpy finished(rig.check.get(), &boxcheck::BoxCheck::Finished);
    rig.check->Start();
    // The count is tested first because wait() looks for a further signal: had Finished come
    // during Start, waiting would run to the time limit.
    QVERIFY(finished.count() == 1 || finished.wait(60'000));
    QVERIFY(checkrig::QueuedCallsHaveRun()); // what the cancel queued
    QCOMPARE(finished.count(), 1);

    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::Cancelled);
    QCOMPARE(report.reason, u"arrêté par l'opérateur"_s);
    QCOMPARE(boxcheck::ExitStatus(report), 2);
    QVERIFY(!rig.check->Running());
    // Released: no meter routed, the line closed and its lock gone.
    QCOMPARE(LastRouteMask(box.Driver()), 0);
    QCOMPARE(box.Driver().OpenHandleCount(), std::size_t{0});
    // Where the lock folder is not writable no lock can be taken, so its presence during the
    // reading is only required where it is.
    if (QFileInfo(u"/var/lock"_s).isWritable())
        QVERIFY(lockWhileReading);
    QVERIFY(!QFile::exists(LockFile(box.PortName())));
    // The cancelled meter must be the last in the report, which also shows that no other meter was
    // started after the cancel.
    if (meterCancelled != 0) {
        QCOMPARE(report.meters.back().meter, meterCancelled);
        QVERIFY(report.meters.back().cancelled);
        QVERIFY(!report.meters.back().passed);
    }
    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    QCOMPARE(lines[0].verdict, std::string("annulé"));
    QCOMPARE(lines[0].reason, std::string("arrêté par l'opérateur"));
    if (meterCancelled != 0)
        QCOMPARE((meterCancelled == 1 ? lines[0].meter1 : lines[0].meter2).result,
                 std::string("annulé"));
    // A second cancel, after the end, changes nothing.
    rig.check->Cancel(u"encore"_s);
    // report refers to the check's own report and is not a copy, so a reason overwritten by the
    // second cancel would show here.
    QCOMPARE(report.reason, u"arrêté par l'opérateur"_s);
    QVERIFY(checkrig::QueuedCallsHaveRun());
    QCOMPARE(finished.count(), 1);
}

// Each step announces itself, then counts down its limit with the bytes and
// frames it saw.
void TestBoxCheck::progressCountsDownEachStep() {
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::Meter2Dead));
    boxcheck::CheckOptions options = Options({2}, tic::Mode::Historique);
    // Keeps the first-byte limit from ending the dead meter's step after 1.5 s, so that the whole
    // 3 s given to Historique count down.
    options.limits.firstByte = std::chrono::minutes(5);
    Rig rig(box.Driver(), options);
    std::vector<boxcheck::CheckProgress> seen;
    QObject::connect(rig.check.get(), &boxcheck::BoxCheck::ProgressChanged, rig.check.get(),
                     [&](const boxcheck::CheckProgress& progress) { seen.push_back(progress); });
    QVERIFY(rig.Run());

    QStringList steps;
    for (const boxcheck::CheckProgress& progress : seen) {
        // Drops repeats that follow each other: progress from steps A, A, B, B gives A, B. A step
        // that came back later would be listed again and fail the comparison.
        if (steps.isEmpty() || steps.back() != progress.step)
            steps.append(progress.step);
    }
    QCOMPARE(steps, (QStringList{u"Détection de l'interface…"_s, u"Puce : lecture de l'EEPROM…"_s,
                                 u"Compteur 2 : lecture en Historique…"_s,
                                 u"Aucun compteur : la ligne doit rester muette 0,3 s…"_s}));
    std::vector<std::chrono::milliseconds> meterTimes;
    for (const boxcheck::CheckProgress& progress : seen) {
        if (progress.step == steps[2])
            meterTimes.push_back(progress.timeLeft);
    }
    // Announced with its whole limit, then told again while it runs.
    QVERIFY(meterTimes.size() >= 2);
    // The limit is 3 s for 3 frames in Historique. The range leaves room on both sides, up to 3100
    // ms and down to 2 s for a slow start.
    QVERIFY(meterTimes.front() > std::chrono::milliseconds(2000));
    QVERIFY(meterTimes.front() <= std::chrono::milliseconds(3100));
    // Sorted when read backwards means that the time left never grows from one report to the next;
    // equal values are accepted.
    QVERIFY(std::is_sorted(meterTimes.rbegin(), meterTimes.rend()));
}

// A full disk: the record file had its room, the frame logs have none.
void TestBoxCheck::framesThatCouldNotBeLogged() {
    if (::geteuid() != 0)
        QSKIP("a small file system can be mounted here only by root");
    sim::SimulatedBox box(checkrig::FastBox(SimulatedFault::None));
    // The record store gets its own folder because the small file system covers only the rig's
    // program folder. The record can then still be written when the logs cannot.
    Rig rig(box.Driver(), Options(), {}, /*recordsApart=*/true);
    const QByteArray point = QFile::encodeName(rig.folder.path());
    if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("no tmpfs can be mounted here");
    // Declared after the rig, so it is destroyed first and the mount is gone before the temporary
    // folder is deleted. It also runs when a QVERIFY leaves the test early. MNT_DETACH lets the
    // unmount go through even if a log file is still open.
    struct Unmount {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{point};
    // The mount hides whatever the rig had already put in the folder, so the log folder is made
    // again on the empty file system.
    QVERIFY(QDir(rig.folder.path()).mkpath(u"enregistrements"_s));
    {
        // Unbuffered, so that a full disk shows in the return value of write itself and not later
        // at a flush. The file system holds 64 KiB, so at most 16 blocks of 4096 bytes fit before
        // a short or failed write ends the loop.
        QFile filler(rig.folder.path() + u"/filler"_s);
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

    QVERIFY(rig.Run());
    const boxcheck::CheckReport& report = rig.Report();
    QCOMPARE(report.verdict, Verdict::Fail);
    QVERIFY2(QRegularExpression(u"^[1-9]\\d* trame\\(s\\) lue\\(s\\) non enregistrée\\(s\\) "
                                "dans le journal$"_s)
                 .match(report.reason)
                 .hasMatch(),
             qPrintable(report.reason));
    // The first word of the reason is its number: "6 trame(s) lue(s)…" would give 6. It has to
    // agree with the count taken from the report.
    QCOMPARE(report.reason.section(u' ', 0, 0).toInt(), boxcheck::FramesNotLogged(report));
    // Each meter's frames were read, checked and not kept; each is said.
    for (const boxcheck::MeterReport& meter : report.meters) {
        QVERIFY(meter.passed);
        QVERIFY(meter.framesNotLogged > 0);
    }
    // Keeps the event loop turning while it waits, so write errors that arrive after the end of
    // the check are still counted. At least two are expected, as each meter has its own log.
    QTRY_VERIFY(rig.writeErrors.size() >= 2);
    QVERIFY(rig.writeErrors.join(u'\n').contains(u"TIC1HISTO.txt"_s));
    QVERIFY(rig.writeErrors.join(u'\n').contains(u"TIC2STAND.txt"_s));

    // The record and the JSON say the same.
    QVERIFY(report.recordWritten);
    const std::vector<records::CheckRecord> lines = Records(rig);
    QCOMPARE(lines.size(), std::size_t{1});
    QCOMPARE(lines[0].verdict, std::string("NON CONFORME"));
    QCOMPARE(QString::fromStdString(lines[0].reason), report.reason);
    const QJsonObject json = boxcheck::CheckReportJson(report);
    QCOMPARE(json[u"verdict"_s].toString(), u"NON CONFORME"_s);
    QCOMPARE(json[u"frames_not_logged"_s].toInt(), boxcheck::FramesNotLogged(report));
    QVERIFY(json[u"record_written"_s].toBool());
}

// The check needs an event loop for its signals and waits but no widgets, so the tests run on a
// core application without a display. The .moc include that follows brings in the code for the
// Q_OBJECT class, needed because the class is declared in a source file.
QTEST_GUILESS_MAIN(TestBoxCheck)
#include "tst_box_check.moc"
