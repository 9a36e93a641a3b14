/*
 * Turns a conforming check into the bench's two meters, keeps them in QSettings as four texts
 * under one group, and reads them back. LearnFrom builds the value from a report,
 * SaveLearnedMeters writes it and LoadLearnedMeters rebuilds it, refusing a set that is
 * incomplete. Modes are kept as the text ModeName gives, so loading depends on that text staying
 * the same.
 */
#include "learned_meters.h"

using namespace Qt::StringLiterals;

namespace boxcheck {

namespace {

const QString Group = u"compteurs_du_banc"_s;

// A missing or unknown text gives None, which LoadLearnedMeters takes as no meter.
tic::Mode ModeNamed(const QString& name) {
    if (name == ModeName(tic::Mode::Historique))
        return tic::Mode::Historique;
    if (name == ModeName(tic::Mode::Standard))
        return tic::Mode::Standard;
    return tic::Mode::None;
}

QString MeterText(int number, const LearnedMeter& meter) {
    if (meter.address.isEmpty())
        return u"compteur %1 absent"_s.arg(number);
    // The number goes in first; the call with two texts then fills both remaining markers in one
    // pass, so a % in the address is not taken for a marker.
    return u"compteur %1 %2 (%3)"_s.arg(number).arg(meter.address, ModeName(meter.mode));
}

} // namespace

std::optional<LearnedMeters> LoadLearnedMeters(QSettings& settings) {
    settings.beginGroup(Group);
    LearnedMeters meters;
    meters.meter1 = {settings.value(u"compteur1_adresse"_s).toString(),
                     ModeNamed(settings.value(u"compteur1_mode"_s).toString())};
    meters.meter2 = {settings.value(u"compteur2_adresse"_s).toString(),
                     ModeNamed(settings.value(u"compteur2_mode"_s).toString())};
    settings.endGroup();
    // Meter 1 is on every model; meter 2 is kept empty for a one-meter bench.
    if (meters.meter1.address.isEmpty() || meters.meter1.mode == tic::Mode::None)
        return std::nullopt;
    // Address and mode stand or fall together: a meter 2 with an address but an unreadable mode
    // refuses the whole set, meter 1 included.
    if (meters.meter2.address.isEmpty() != (meters.meter2.mode == tic::Mode::None))
        return std::nullopt;
    return meters;
}

void SaveLearnedMeters(QSettings& settings, const LearnedMeters& meters) {
    settings.beginGroup(Group);
    settings.setValue(u"compteur1_adresse"_s, meters.meter1.address);
    settings.setValue(u"compteur1_mode"_s, ModeName(meters.meter1.mode));
    // Written even when empty, so that a one-meter bench overwrites a second meter kept earlier.
    settings.setValue(u"compteur2_adresse"_s, meters.meter2.address);
    settings.setValue(u"compteur2_mode"_s, ModeName(meters.meter2.mode));
    settings.endGroup();
    settings.sync();
}

std::optional<LearnedMeters> LearnFrom(const CheckReport& report, QString& whyNot) {
    if (report.verdict != Verdict::Pass) {
        whyNot = u"la boîte n'est pas conforme"_s;
        return std::nullopt;
    }
    LearnedMeters meters;
    int learned = 0;
    for (const MeterReport& meter : report.meters) {
        // There are only two slots, so a meter with another number is skipped and does not count
        // as learned.
        if (!meter.passed || (meter.meter != 1 && meter.meter != 2))
            continue;
        (meter.meter == 1 ? meters.meter1 : meters.meter2) = {meter.address, meter.mode};
        ++learned;
    }
    // With modelMeters at 2 and only meter 1 passed, learned is 1 and nothing is returned, not
    // even meter 1.
    if (learned < report.modelMeters) {
        whyNot = u"tous les compteurs du modèle %1 doivent être testés"_s.arg(
            ModelName(report.modelMeters));
        return std::nullopt;
    }
    return meters;
}

QString LearnedMetersText(const LearnedMeters& meters) {
    return MeterText(1, meters.meter1) + u", "_s + MeterText(2, meters.meter2);
}

} // namespace boxcheck
