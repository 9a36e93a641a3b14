// The few words a bench panel shows in large print: the reason of a check
// that did not pass, and the adapter's failures, from the texts the real
// driver layer makes.
#include "adapter/D2XXUnit.h"
#include "adapter/detection_texts.h"
#include "boxcheck/plain_words.h"

#include <QTest>

using namespace Qt::StringLiterals;
using boxcheck::CheckReport;
using boxcheck::MeterReport;
using boxcheck::Verdict;

// Whole reports travel through the data table as QVariant values, which needs this declaration.
Q_DECLARE_METATYPE(CheckReport)

namespace {

// A meter that read well: three frames, no failure set and a byte count above zero. Rows use it
// for the meter that must not influence the words chosen.
MeterReport Passed(int number, const QString& address) {
    MeterReport meter;
    meter.meter = number;
    meter.mode = tic::Mode::Historique;
    meter.address = address;
    meter.frames = 3;
    meter.bytes = 510;
    meter.passed = true;
    return meter;
}

// The counts come in the order frames, failures, bytes. failures is a part of frames, so 10 and 3
// mean ten frames read, three of them invalid. passed keeps its default.
MeterReport Failed(int number, int frames, int failures, std::uint64_t bytes,
                   const QString& address, const QString& reason) {
    MeterReport meter;
    meter.meter = number;
    meter.mode = tic::Mode::Historique;
    meter.address = address;
    meter.frames = frames;
    meter.failures = failures;
    meter.bytes = bytes;
    meter.reason = reason;
    return meter;
}

// A check that went to its end with the record written, as the check fills
// its report; reason is the first failure's, empty for a pass.
CheckReport Ended(std::vector<MeterReport> meters, const QString& reason,
                  std::uint64_t silenceBytes = 0) {
    CheckReport report;
    report.modelMeters = 2;
    report.meters = std::move(meters);
    report.silenceBytes = silenceBytes;
    report.recordWritten = true;
    // The verdict follows from the reason alone: empty gives Pass, anything else Fail. The meters
    // passed in do not affect it, so a row must keep both in agreement.
    report.verdict = reason.isEmpty() ? Verdict::Pass : Verdict::Fail;
    report.reason = reason;
    return report;
}

// A check that broke off. Unlike Ended, it leaves the model, the silence bytes and the record flag
// at their defaults, so what PlainReason returns has to come from the verdict and the reason.
CheckReport Stopped(Verdict verdict, std::vector<MeterReport> meters, const QString& reason) {
    CheckReport report;
    report.meters = std::move(meters);
    report.verdict = verdict;
    report.reason = reason;
    return report;
}

// Names the D2XXUnit call that FailureText makes, so that a row can pair a call with a status.
enum class DriverCall {
    DeviceCount,
    DeviceDescription,
    OpenByDescription,
    OpenBySerialNumber,
    Close,
    QueueStatus,
    SetLatency,
    SetBitMode,
};

// A driver whose every call fails with one status, with the driver's advice.
class FailingDriver final : public adapter::FtDriver {
public:
    // The status and the advice are fixed for the life of the driver. The overrides ignore their
    // arguments and leave output parameters untouched, so the failing status is all a caller gets.
    FailingDriver(adapter::FtStatus status, std::string advice)
        : status_(status)
        , advice_(std::move(advice)) {}

    adapter::FtStatus DeviceCount(std::int32_t&) override { return status_; }
    adapter::FtStatus DescriptionByIndex(std::int32_t, char*, std::size_t) override {
        return status_;
    }
    adapter::FtStatus OpenByDescription(const char*, adapter::FtHandle&) override {
        return status_;
    }
    adapter::FtStatus SerialNumberByIndex(std::int32_t, std::string&) override { return status_; }
    adapter::FtStatus OpenBySerialNumber(const char*, adapter::FtHandle&) override {
        return status_;
    }
    adapter::FtStatus ComPortName(adapter::FtHandle, std::string&) override { return status_; }
    adapter::FtStatus QueueStatus(adapter::FtHandle, std::uint32_t&) override { return status_; }
    adapter::FtStatus SetLatencyTimer(adapter::FtHandle, std::uint8_t) override { return status_; }
    adapter::FtStatus SetBitMode(adapter::FtHandle, std::uint8_t, std::uint8_t) override {
        return status_;
    }
    adapter::FtStatus ReadEeprom(adapter::FtHandle, std::vector<std::uint8_t>&) override {
        return status_;
    }
    adapter::FtStatus Close(adapter::FtHandle) override { return status_; }
    std::string FailureAdvice() const override { return advice_; }

private:
    adapter::FtStatus status_;
    std::string advice_;
};

// The text that the adapter layer reports when that call fails so.
QString FailureText(DriverCall call, adapter::FtStatus status, std::string advice = {}) {
    // driver and reported are declared before unit, which refers to both, so they outlive it. The
    // callback overwrites reported, so if a call reports more than once the last text is returned.
    FailingDriver driver(status, std::move(advice));
    QString reported;
    adapter::D2XXUnit unit(
        driver, [&reported](const std::string& text) { reported = QString::fromStdString(text); });
    // Each case makes one call on the unit, so the text comes from the real adapter layer and
    // follows any change of its wording. A call that reports nothing leaves the string empty,
    // which adapterFailure rejects.
    switch (call) {
    case DriverCall::DeviceCount:
        unit.GetFTDeviceCount();
        break;
    case DriverCall::DeviceDescription:
        unit.GetFTDeviceDescription(0);
        break;
    case DriverCall::OpenByDescription:
        // The arguments in these cases only complete the calls: FailingDriver does not look at
        // them.
        unit.Open_USB_Device_By_Device_Description("Interface USB -> Compteur");
        break;
    case DriverCall::OpenBySerialNumber:
        unit.Open_USB_Device_By_Serial_Number("SIM00001");
        break;
    case DriverCall::Close:
        unit.CloseAdapter();
        break;
    case DriverCall::QueueStatus:
        unit.ReadAdapterQueueStatus();
        break;
    case DriverCall::SetLatency:
        unit.SetAdapterLatency(2);
        break;
    case DriverCall::SetBitMode:
        unit.SetAdapterBitMode(0x11, 0x20);
        break;
    }
    return reported;
}

} // namespace

class TestPlainWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reasonOfACheck_data();
    void reasonOfACheck();
    void adapterFailure_data();
    void adapterFailure();
};

void TestPlainWords::reasonOfACheck_data() {
    QTest::addColumn<CheckReport>("report");
    QTest::addColumn<QString>("plain");

    const QString address1 = u"031328187235"_s;
    const QString address2 = u"041876097236"_s;
    // A pass has nothing to explain, so its plain reason is empty.
    QTest::newRow("pass") << Ended({Passed(1, address1), Passed(2, address2)}, {}) << QString();

    const QString tooFewInRow = u"Compteur 1 : au plus 2 trame(s) valide(s) de suite sur les 3 "
                                "demandées en 15 s (10 trame(s) lue(s), 3 invalide(s))"_s;
    // The short text is built from the counts of the meter report: failures 3 and frames 10 give
    // "3 sur 10". The 3 frames asked for, the 2 in a row and the 15 seconds are dropped.
    QTest::newRow("invalid frames")
        << Ended({Failed(1, 10, 3, 2104, address1, tooFewInRow), Passed(2, address2)}, tooFewInRow)
        << u"Compteur 1 : trames erronées (3 sur 10)"_s;

    const QString silent = u"Compteur 2 : aucun octet reçu en 1 s en Historique"_s;
    // Meter 2 has 0 bytes and gives "muet". Meter 1 passed, so the words must name the meter that
    // failed and not the first one in the list.
    QTest::newRow("meter 2 sends nothing")
        << Ended({Passed(1, address1), Failed(2, 0, 0, 0, {}, silent)}, silent)
        << u"Compteur 2 : muet"_s;
    const QString silentInBothModes = u"Compteur 1 : aucune trame valide en 15 s en Historique "
                                      "ni en 12 s en Standard, aucun octet reçu"_s;
    // The long reason opens with "aucune trame valide", but no byte came in, so the meter is
    // silent and not badly read. Compare the next row, where bytes did arrive.
    QTest::newRow("meter 1 sends nothing in either mode")
        << Ended({Failed(1, 0, 0, 0, {}, silentInBothModes), Passed(2, address2)},
                 silentInBothModes)
        << u"Compteur 1 : muet"_s;

    const QString noValidFrame = u"Compteur 1 : aucune trame valide en 15 s en Historique ni en "
                                 "12 s en Standard"_s;
    // 4800 bytes without a frame show that the line is alive, so the words speak of frames and not
    // of silence.
    QTest::newRow("bytes but no frame")
        << Ended({Failed(1, 0, 0, 4800, {}, noValidFrame), Passed(2, address2)}, noValidFrame)
        << u"Compteur 1 : aucune trame valide"_s;
    // When all 6 frames are invalid the text is the same as for no frame at all, and not "trames
    // erronées (6 sur 6)".
    QTest::newRow("every frame invalid")
        << Ended({Failed(1, 6, 6, 2900, {}, noValidFrame), Passed(2, address2)}, noValidFrame)
        << u"Compteur 1 : aucune trame valide"_s;

    const QString sameAddress = u"Compteur 2 : même adresse 031328187235 que le compteur 1"_s;
    // This meter also has one invalid frame out of 4. The address problem must win over the count
    // of bad frames, since it is what failed the check.
    QTest::newRow("both meters carry one address")
        << Ended({Passed(1, address1), Failed(2, 4, 1, 700, address1, sameAddress)}, sameAddress)
        << u"Compteur 2 : même compteur que le compteur 1"_s;
    const QString swapped = u"Compteur 1 : compteurs inversés, adresse 041876097236 en Standard "
                            "comme le compteur 2 du banc"_s;
    // Both meters are concerned, so the short text carries no meter number although the full
    // reason starts with "Compteur 1". The one invalid frame out of 4 is not mentioned either.
    QTest::newRow("swapped meters")
        << Ended({Failed(1, 4, 1, 4405, address2, swapped)}, swapped) << u"Compteurs inversés"_s;
    const QString notTheBenchs =
        u"Compteur 2 : adresse 099999999999, le compteur 2 du banc a l'adresse 041876097236"_s;
    // Meter 2 answered with an address that is not the bench's. The 2 invalid frames out of 5 must
    // not turn this into a text about bad frames.
    QTest::newRow("an address the bench does not have")
        << Ended({Passed(1, address1), Failed(2, 5, 2, 900, u"099999999999"_s, notTheBenchs)},
                 notTheBenchs)
        << u"Compteur 2 : adresse inconnue du banc"_s;

    const QString lineNotCut =
        u"Aucun compteur : 340 octets reçus, la commutation ne coupe pas la ligne"_s;
    // Both meters passed and 340 bytes came in with none routed, so the fault lies in the
    // switching. The byte count stays out of the short text.
    QTest::newRow("line not cut with no meter routed")
        << Ended({Passed(1, address1), Passed(2, address2)}, lineNotCut, 340)
        << u"Aucun compteur : la ligne n'est pas coupée"_s;
    // The first failure is the verdict's: the meter's, not the silence's.
    QTest::newRow("a silent meter, then bytes with no meter routed")
        << Ended({Passed(1, address1), Failed(2, 0, 0, 0, {}, silent)}, silent, 340)
        << u"Compteur 2 : muet"_s;

    {
        const QString notLogged = u"2 trame(s) lue(s) non enregistrée(s) dans le journal"_s;
        // The meter itself passed. Only framesNotLogged is changed on a copy, so the words must
        // come from the log and not from the reading.
        MeterReport meter1 = Passed(1, address1);
        meter1.framesNotLogged = 2;
        QTest::newRow("frames not logged")
            << Ended({meter1, Passed(2, address2)}, notLogged) << u"Journal des trames incomplet"_s;
    }
    {
        CheckReport report =
            Ended({Passed(1, address1), Passed(2, address2)}, u"bilan non enregistré"_s);
        // Ended sets recordWritten to true, so it has to be cleared afterwards. recordError holds
        // the detail, which the short text leaves out.
        report.recordWritten = false;
        report.recordError = u"enregistrements/bilan.csv : disque plein"_s;
        QTest::newRow("record not written") << report << u"Bilan non enregistré"_s;
        // Assigning a new report also drops the recordError of the row before. The row added
        // earlier is not affected, because the table holds its own copy.
        report = Ended({Passed(1, address1), Failed(2, 0, 0, 0, {}, silent)}, silent);
        report.recordWritten = false;
        QTest::newRow("a silent meter, then the record not written")
            << report << u"Compteur 2 : muet"_s;
    }

    // Checks that did not go to their end say why in their own words, even
    // with a meter read for nothing.
    QTest::newRow("cancelled while meter 1 is read")
        << Stopped(Verdict::Cancelled, {Failed(1, 0, 0, 0, {}, {})},
                   u"interface débranchée pendant le test"_s)
        << u"interface débranchée pendant le test"_s;
    // With the verdict NotRun or NoBox there may be no meter report at all, so the words have to
    // come from the reason without looking for a meter.
    QTest::newRow("not run") << Stopped(Verdict::NotRun, {},
                                        u"la commutation vers le compteur 1 a échoué"_s)
                             << u"la commutation vers le compteur 1 a échoué"_s;
    QTest::newRow("no box") << Stopped(Verdict::NoBox, {},
                                       QString::fromUtf8(adapter::NoInterfaceFoundText))
                            << QString::fromUtf8(adapter::NoInterfaceFoundText);
}

void TestPlainWords::reasonOfACheck() {
    QFETCH(CheckReport, report);
    QFETCH(QString, plain);
    // The comparison is exact, so any change in the wording shown on the panel has to be made in
    // the table as well.
    QCOMPARE(boxcheck::PlainReason(report), plain);
}

void TestPlainWords::adapterFailure_data() {
    QTest::addColumn<QString>("libraryText");
    QTest::addColumn<QString>("plain");
    using adapter::ft::DeviceNotFound;
    // These are the four texts a failure can be reduced to in this table. A box that was not found
    // comes before the other kinds, whichever call failed.
    const QString notFound = u"Boîtier introuvable : débranché ?"_s;
    const QString noAccess = u"Boîtier inaccessible"_s;
    const QString noSwitching = u"Commutation des compteurs impossible"_s;
    const QString otherwise = u"Erreur du boîtier"_s;

    // As the bench shows it when the box goes during its check.
    QTest::newRow("unplugged, as the library says it")
        << u"Open_USB_Device_By_Serial_Number - Device not found..."_s << notFound;
    QTest::newRow("open by serial number, not found")
        << FailureText(DriverCall::OpenBySerialNumber, DeviceNotFound) << notFound;
    QTest::newRow("open by description, not found")
        << FailureText(DriverCall::OpenByDescription, DeviceNotFound) << notFound;
    QTest::newRow("description, not found")
        << FailureText(DriverCall::DeviceDescription, DeviceNotFound) << notFound;
    // The same call gives noSwitching with other statuses further down. Here DeviceNotFound
    // decides, because a missing box explains the failed switching.
    QTest::newRow("switching, not found")
        << FailureText(DriverCall::SetBitMode, DeviceNotFound) << notFound;
    // These detection texts are taken from the constants the adapter uses and not typed again, so
    // a change of their wording is tested here too.
    QTest::newRow("no interface found")
        << QString::fromUtf8(adapter::NoInterfaceFoundText) << notFound;
    QTest::newRow("no interface detected")
        << QString::fromUtf8(adapter::InterfaceNotDetectedText) << notFound;

    // Opening failed for a reason other than a missing box, so the words say that it cannot be
    // reached and do not suggest that it was unplugged.
    QTest::newRow("open by serial number, not opened")
        << FailureText(DriverCall::OpenBySerialNumber, adapter::ft::DeviceNotOpened) << noAccess;
    QTest::newRow("open by description, resources")
        << FailureText(DriverCall::OpenByDescription, adapter::ft::InsufficientResources)
        << noAccess;
    QTest::newRow("no serial port") << QString::fromUtf8(adapter::NoComPortText) << noAccess;

    // Latency and bit mode failures share one text: to the operator both mean that the meters
    // cannot be switched.
    QTest::newRow("latency, IO error")
        << FailureText(DriverCall::SetLatency, adapter::ft::IoError) << noSwitching;
    QTest::newRow("bit mode, invalid handle")
        << FailureText(DriverCall::SetBitMode, adapter::ft::InvalidHandle) << noSwitching;
    // The driver's advice contains words of its own about permissions and a USB device. They must
    // not draw the text away from the kind given by the failed call.
    QTest::newRow("bit mode, with the driver's advice")
        << FailureText(DriverCall::SetBitMode, adapter::ft::InsufficientResources,
                       "Permission manquante : écriture sur le périphérique USB "
                       "/dev/bus/usb/001/004 du boîtier.")
        << noSwitching;

    // Counting devices, closing and reading the queue have no wording of their own, so they fall
    // back on the general text.
    QTest::newRow("device count") << FailureText(DriverCall::DeviceCount, adapter::ft::OtherError)
                                  << otherwise;
    QTest::newRow("close") << FailureText(DriverCall::Close, adapter::ft::InvalidHandle)
                           << otherwise;
    QTest::newRow("queue status") << FailureText(DriverCall::QueueStatus, adapter::ft::IoError)
                                  << otherwise;
    // A text that matches nothing known still gets the general words, so the raw library message
    // does not reach the panel.
    QTest::newRow("a text of no known kind") << u"libusb: erreur inconnue"_s << otherwise;
}

void TestPlainWords::adapterFailure() {
    QFETCH(QString, libraryText);
    QFETCH(QString, plain);
    // An empty text would mean that the simulated failure was never reported. Without this line
    // such a row could still pass on the general text.
    QVERIFY(!libraryText.isEmpty());
    QCOMPARE(boxcheck::PlainAdapterText(libraryText), plain);
}

QTEST_MAIN(TestPlainWords)
#include "tst_plain_words.moc"
