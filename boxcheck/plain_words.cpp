/*
 * Reduces the check's technical texts to a few French words for the operator. PlainReason starts
 * from the report's verdict, finds which part of the check gave the report's reason, and hands
 * chip and meter failures to PlainChipFault and PlainMeterReason. PlainAdapterText works on the
 * adapter library's text alone, by comparing it with the library's own constants. The tests run in
 * order and the first that matches decides, so moving one changes which words are shown.
 */
#include "boxcheck/plain_words.h"

#include "adapter/adapter_error_text.h"
#include "adapter/detection_texts.h"

#include <algorithm>
#include <string_view>

using namespace Qt::StringLiterals;

namespace boxcheck {

namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Only the start is compared, since the name of the call comes first and the rest of the text
// varies.
bool NamesCall(const QString& libraryText, std::string_view call) {
    return libraryText.startsWith(Text(call));
}

// The meters' identity is checked against the bench's learned meters,
// which the report does not hold: those faults are told by their reasons,
// as the check words them.
constexpr QStringView SwappedMeters = u"compteurs inversés";
constexpr QStringView SameAddress = u"même adresse";
constexpr QStringView NotTheBenchsAddress = u"du banc a l'adresse";

// The meter must be an element of report.meters, not a copy: the search for another meter with the
// same address leaves it out by comparing pointers.
QString PlainMeterReason(const MeterReport& meter, const CheckReport& report) {
    const QString name = u"Compteur %1 : "_s.arg(meter.meter);
    // A swap concerns both meters, so the text carries no meter number.
    if (meter.reason.contains(SwappedMeters))
        return u"Compteurs inversés"_s;
    if (meter.reason.contains(SameAddress)) {
        // With meters 1 and 2 at one address and the reason on meter 2, this finds meter 1 and
        // gives "Compteur 2 : même compteur que le compteur 1". When no other meter in the report
        // has the address, the check's reason is kept.
        const auto other = std::find_if(
            report.meters.begin(), report.meters.end(), [&meter](const MeterReport& candidate) {
                return &candidate != &meter && candidate.address == meter.address;
            });
        return other == report.meters.end()
                   ? meter.reason
                   : name + u"même compteur que le compteur %1"_s.arg(other->meter);
    }
    if (meter.reason.contains(NotTheBenchsAddress))
        return name + u"adresse inconnue du banc"_s;
    // Tested before the address: a meter that sent nothing has no address either, and would be
    // told as having no valid frame.
    if (meter.bytes == 0)
        return name + u"muet"_s;
    // The address is that of the last frame that checked.
    if (meter.address.isEmpty())
        return name + u"aucune trame valide"_s;
    if (meter.failures > 0)
        return name + u"trames erronées (%1 sur %2)"_s.arg(meter.failures).arg(meter.frames);
    return meter.reason;
}

QString PlainChipFault(adapter::ChipFault fault) {
    switch (fault) {
    case adapter::ChipFault::Blank:
        return u"Puce : EEPROM vierge"_s;
    case adapter::ChipFault::Checksum:
        return u"Puce : EEPROM corrompue"_s;
    case adapter::ChipFault::Description:
        return u"Puce : mauvaise description USB"_s;
    case adapter::ChipFault::Cbus0NotIo:
        return u"Puce : CBUS0 pas en E/S"_s;
    case adapter::ChipFault::Cbus1NotIo:
        return u"Puce : CBUS1 pas en E/S"_s;
    // Leaves the switch for the text below, which also serves a value outside the enum.
    case adapter::ChipFault::SerialNumber:
        break;
    }
    return u"Puce : numéro de série non conforme"_s;
}

} // namespace

QString PlainAdapterText(const QString& libraryText) {
    // Made with an empty call name and searched for anywhere in the text. It is tested before the
    // call names, so an opening that fails because the device is missing is told as unplugged, not
    // as inaccessible.
    const QString deviceNotFound = Text(adapter::AdapterErrorText({}, adapter::ft::DeviceNotFound));
    if (libraryText.contains(deviceNotFound) ||
        libraryText == Text(adapter::NoInterfaceFoundText) ||
        libraryText == Text(adapter::InterfaceNotDetectedText))
        return u"Boîtier introuvable : débranché ?"_s;
    if (NamesCall(libraryText, adapter::driver_calls::SetLatency) ||
        NamesCall(libraryText, adapter::driver_calls::SetBitMode))
        return u"Commutation des compteurs impossible"_s;
    if (NamesCall(libraryText, adapter::driver_calls::OpenByDescription) ||
        NamesCall(libraryText, adapter::driver_calls::OpenBySerialNumber) ||
        libraryText == Text(adapter::NoComPortText))
        return u"Boîtier inaccessible"_s;
    return u"Erreur du boîtier"_s;
}

QString PlainReason(const CheckReport& report) {
    if (report.verdict == Verdict::Pass) {
        const QStringList marginal = MarginalMeasurements(report);
        return marginal.isEmpty() ? QString() : u"limite : "_s + marginal.join(u" ; "_s);
    }
    // A check that did not end (no box, not run, cancelled) says why in
    // words of its own.
    if (report.verdict != Verdict::Fail)
        return report.reason;
    // The verdict keeps the first failure: the chip's, a meter's, then the
    // silence's, then the frame log's, then the record's, in the order the
    // check meets them.
    const auto chipStep =
        std::find_if(report.steps.begin(), report.steps.end(),
                     [](const StepResult& step) { return step.step == CheckStep::Chip; });
    // Faults on the chip are not enough: the chip step must have failed with the very reason the
    // report keeps, or the fault shown could differ from the one that decided the verdict.
    if (report.chip && !report.chip->faults.empty() && chipStep != report.steps.end() &&
        chipStep->outcome == StepOutcome::Failed && chipStep->reason == report.reason)
        return PlainChipFault(report.chip->faults.front().fault);
    for (const MeterReport& meter : report.meters) {
        // The empty test keeps a failed meter without a reason from matching a report whose reason
        // is empty too.
        if (!meter.passed && !meter.reason.isEmpty() && meter.reason == report.reason)
            return PlainMeterReason(meter, report);
    }
    // A silence that was not measured counts as 0 bytes, so it is not blamed here.
    if (report.silenceBytes.value_or(0) > 0)
        return u"Aucun compteur : la ligne n'est pas coupée"_s;
    if (FramesNotLogged(report) > 0)
        return u"Journal des trames incomplet"_s;
    if (!report.recordWritten)
        return u"Bilan non enregistré"_s;
    return report.reason;
}

} // namespace boxcheck
