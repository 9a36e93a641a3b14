/*
 * The rules and words of a check are worked out here from its data: time limits, the initial list
 * of steps, the verdict, and the texts made from them. The functions keep no state and leave their
 * arguments unchanged, so they can be called at any point of a check. The steps list carries the
 * main path: it is created pending, filled in elsewhere, then reduced to a verdict and a reason,
 * which the verdict's word, text and exit status are read from. In most of the switches over an
 * enumeration, the last case breaks out to the final return, which also covers a value outside the
 * enumeration.
 */
#include "check_report.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace boxcheck {

// Any mode but Standard gets the Historique times, None included. With the default limits, 3
// frames in Historique give 3000 + 3000 * (3 + 1) = 15000 ms, and in Standard 2000 + 2500 * 4 =
// 12000 ms. The added 1 is the frame already under way, which cannot be read whole. A count of
// zero or less is treated as 1.
std::chrono::milliseconds ReadingLimit(const CheckLimits& limits, tic::Mode mode, int frames) {
    const bool standard = mode == tic::Mode::Standard;
    const std::chrono::milliseconds start =
        standard ? limits.standardStart : limits.historiqueStart;
    const std::chrono::milliseconds frame =
        standard ? limits.standardFrame : limits.historiqueFrame;
    return start + frame * (std::max(frames, 1) + 1);
}

QString StepName(CheckStep step) {
    switch (step) {
    case CheckStep::Detection:
        return u"Détection"_s;
    case CheckStep::Model:
        return u"Modèle"_s;
    case CheckStep::Chip:
        return u"Puce"_s;
    case CheckStep::Meter1:
        return u"Compteur 1"_s;
    case CheckStep::Meter2:
        return u"Compteur 2"_s;
    case CheckStep::Silence:
        return u"Aucun compteur"_s;
    case CheckStep::Addresses:
        return u"Adresses"_s;
    case CheckStep::Label:
        return u"Étiquette"_s;
    case CheckStep::Release:
        return u"Fin"_s;
    case CheckStep::FrameLog:
        return u"Journal"_s;
    case CheckStep::Record:
        break;
    }
    return u"Bilan"_s;
}

QString OutcomeName(StepOutcome outcome) {
    switch (outcome) {
    case StepOutcome::Passed:
        return u"passed"_s;
    case StepOutcome::Failed:
        return u"failed"_s;
    case StepOutcome::NotRun:
        return u"not run"_s;
    case StepOutcome::Cancelled:
        return u"cancelled"_s;
    case StepOutcome::Error:
        break;
    }
    return u"error"_s;
}

// The list holds every step even when a meter is not asked for; such a step simply stays in its
// NotRun state.
std::vector<StepResult> PendingSteps(const std::vector<int>& meters) {
    std::vector<StepResult> steps;
    for (const CheckStep step : CheckSteps) {
        StepResult pending;
        pending.step = step;
        steps.push_back(pending);
    }
    const auto meter1 = std::find(meters.begin(), meters.end(), 1);
    const auto meter2 = std::find(meters.begin(), meters.end(), 2);
    // The iterators are compared by position, not by meter number: {2, 1} puts Meter2 before
    // Meter1, while {1, 2}, {1} and {2} keep the order of CheckSteps. The swap needs both steps to
    // be in that list, since the searches' results are used unchecked.
    if (meter1 != meters.end() && meter2 != meters.end() && meter2 < meter1) {
        const auto step = [&steps](CheckStep wanted) {
            return std::find_if(steps.begin(), steps.end(), [wanted](const StepResult& result) {
                return result.step == wanted;
            });
        };
        std::iter_swap(step(CheckStep::Meter1), step(CheckStep::Meter2));
    }
    return steps;
}

DerivedVerdict DeriveVerdict(const std::vector<StepResult>& steps) {
    // Finds the earliest ended step that matches, in list order. The pointer leads into steps, so
    // the reason must be copied out while that list lives.
    const auto first = [&steps](auto matches) -> const StepResult* {
        const auto found = std::find_if(steps.begin(), steps.end(), [&](const StepResult& step) {
            return step.ended && matches(step);
        });
        return found == steps.end() ? nullptr : &*found;
    };
    const auto outcome = [](StepOutcome wanted) {
        return [wanted](const StepResult& step) {
            return step.outcome == wanted;
        };
    };
    // The order of these tests is the order of precedence, whatever the order of the steps: if
    // meter 1 failed and the record step then ended in error, the verdict is NotRun with the
    // record's reason.
    if (const StepResult* error = first(outcome(StepOutcome::Error)))
        return {Verdict::NotRun, error->reason};
    if (const StepResult* cancelled = first(outcome(StepOutcome::Cancelled)))
        return {Verdict::Cancelled, cancelled->reason};
    // A failed detection also matches the general test for failures below, so it has to be picked
    // out first or it would count as a failed box.
    if (const StepResult* noBox = first([](const StepResult& step) {
            return step.step == CheckStep::Detection && step.outcome == StepOutcome::Failed;
        }))
        return {Verdict::NoBox, noBox->reason};
    if (const StepResult* failed = first(outcome(StepOutcome::Failed)))
        return {Verdict::Fail, failed->reason};
    // Skipped and pending steps weigh nothing, so a list in which no step has ended also gives
    // Pass.
    return {Verdict::Pass, {}};
}

// These words go into the JSON and the record file as well as the operator's text, so a change
// here reaches whatever reads those.
QString VerdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return u"CONFORME"_s;
    case Verdict::Fail:
        return u"NON CONFORME"_s;
    case Verdict::NoBox:
        return u"aucune interface"_s;
    case Verdict::Cancelled:
        return u"annulé"_s;
    case Verdict::NotRun:
        break;
    }
    return u"test impossible"_s;
}

QString VerdictText(const CheckReport& report) {
    if (report.verdict == Verdict::Pass)
        return VerdictWord(report.verdict);
    return VerdictWord(report.verdict) + u" : "_s + report.reason;
}

int ExitStatus(const CheckReport& report) {
    switch (report.verdict) {
    case Verdict::Pass:
        return 0;
    case Verdict::Fail:
        return 1;
    case Verdict::NoBox:
    case Verdict::NotRun:
    case Verdict::Cancelled:
        break;
    }
    return 2;
}

QString CheckOptionsText(const CheckOptions& options) {
    QStringList meters;
    for (const int meter : options.meters)
        meters.append(QString::number(meter));
    QString mode;
    switch (options.mode) {
    case tic::Mode::None:
        mode = u"auto"_s;
        break;
    case tic::Mode::Historique:
        mode = u"historique"_s;
        break;
    case tic::Mode::Standard:
        mode = u"standard"_s;
        break;
    }
    // The two-string arg fills %1 and %2 in one pass, leaving %3 for the count: meters {2, 1} in
    // Standard with 5 frames give "--meters 2,1 --mode standard --frames 5".
    return u"--meters %1 --mode %2 --frames %3"_s.arg(meters.join(u','), mode).arg(options.frames);
}

int ModelMeters(const QString& boxDescription) {
    // The comparison is exact, so an empty or unknown description counts as a two-meter box.
    return boxDescription == u"Interface USB 1 TIC"_s ? 1 : 2;
}

QString ModelName(int modelMeters) {
    switch (modelMeters) {
    case 1:
        return u"1 compteur"_s;
    case 2:
        return u"2 compteurs"_s;
    default:
        return {};
    }
}

QString MeterIdentityText(const CheckReport& report) {
    if (report.identityChecked && report.identityFault)
        return u"vérifiée, non conforme"_s;
    // Without the test for an empty list, a check that read no meter would compare 0 with 0 and be
    // declared conforming. With two meters of which one matched and the other could not be
    // compared, 1 differs from 2 and the text is "non vérifiée".
    if (report.identityChecked && !report.meters.empty() &&
        report.identityMatches == static_cast<int>(report.meters.size()))
        return u"vérifiée, conforme"_s;
    return u"non vérifiée"_s;
}

QString MeasurementText(const Measurement& measurement) {
    const auto number = [](double value) {
        // Up to 10 significant digits, without trailing zeros: 950.0 is shown as 950 and 0.50 as
        // 0.5.
        return QString::number(value, 'g', 10);
    };
    QString bounds;
    if (measurement.limit.HasLow())
        bounds += u"min "_s + number(measurement.limit.low);
    // The comma is added only after a lower bound, giving "min 2, max 5" or just "max 5".
    if (measurement.limit.HasHigh())
        bounds += (bounds.isEmpty() ? u""_s : u", "_s) + u"max "_s + number(measurement.limit.high);
    // replace changes the string in place, so it works on a copy of the name.
    QString text = QString(measurement.name).replace(u'_', u' ') + u' ' +
                   number(measurement.value) + u' ' + measurement.unit;
    return bounds.isEmpty() ? text : text + u" ("_s + bounds + u')';
}

QStringList MarginalMeasurements(const CheckReport& report) {
    QStringList marginal;
    for (const StepResult& step : report.steps) {
        for (const Measurement& measurement : step.measurements) {
            if (measurement.outcome == MeasurementOutcome::Marginal)
                marginal += StepName(step.step) + u", "_s + MeasurementText(measurement);
        }
    }
    return marginal;
}

int FramesNotLogged(const CheckReport& report) {
    int frames = 0;
    for (const MeterReport& meter : report.meters)
        frames += meter.framesNotLogged;
    return frames;
}

QString ModeName(tic::Mode mode) {
    switch (mode) {
    case tic::Mode::Historique:
        return u"Historique"_s;
    case tic::Mode::Standard:
        return u"Standard"_s;
    case tic::Mode::None:
        break;
    }
    // No mode gives an empty text, which leaves the mode column of the record blank.
    return {};
}

} // namespace boxcheck
