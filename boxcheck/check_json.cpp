/*
 * A check report is flattened into one JSON object: the meters and steps are first built as
 * arrays, then set beside the report's own fields. Verdicts, step names and modes come from the
 * shared text functions of the report, so rewording one of those changes what scripts read here.
 * Keys that may have nothing to say are inserted separately, and a reader must test for their
 * presence.
 */
#include "check_json.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace boxcheck {

QJsonObject CheckReportJson(const CheckReport& report) {
    QJsonArray meters;
    for (const MeterReport& meter : report.meters) {
        // QJsonValue has a constructor for signed 64-bit integers but none for unsigned ones,
        // hence the cast of the byte count.
        meters.append(QJsonObject{
            {u"meter"_s, meter.meter},
            {u"mode"_s, ModeName(meter.mode)},
            {u"address"_s, meter.address},
            {u"frames"_s, meter.frames},
            {u"failures"_s, meter.failures},
            {u"bytes"_s, static_cast<qint64>(meter.bytes)},
            {u"frames_not_logged"_s, meter.framesNotLogged},
            {u"passed"_s, meter.passed},
            {u"reason"_s, meter.reason},
        });
    }
    QJsonArray steps;
    for (const StepResult& step : report.steps) {
        QJsonArray values;
        for (const StepValue& value : step.values) {
            QJsonObject entry{
                {u"name"_s, value.name},
                {u"value"_s, static_cast<qint64>(value.value)},
                {u"unit"_s, value.unit},
            };
            // The optional key has to go in before the append: the array holds its own value, and
            // a later insert into entry would not reach it.
            if (!value.text.isEmpty())
                entry.insert(u"text"_s, value.text);
            values.append(entry);
        }
        QJsonArray measurements;
        for (const Measurement& measurement : step.measurements) {
            QJsonObject judged{
                {u"name"_s, measurement.name},
                {u"value"_s, measurement.value},
                {u"unit"_s, measurement.unit},
                {u"outcome"_s, QString::fromUtf8(OutcomeText(measurement.outcome))},
            };
            // JSON has no infinity: a bound that does not bound is left out.
            if (measurement.limit.HasLow())
                judged.insert(u"low"_s, measurement.limit.low);
            if (measurement.limit.HasHigh())
                judged.insert(u"high"_s, measurement.limit.high);
            // A margin of zero is left out too, so a missing "margin" means that the limit has no
            // marginal band.
            if (measurement.limit.margin > 0)
                judged.insert(u"margin"_s, measurement.limit.margin);
            measurements.append(judged);
        }
        // Whether the step has ended is not written: one still pending keeps its default outcome
        // and reads "not run", like a skipped one.
        steps.append(QJsonObject{
            {u"name"_s, StepName(step.step)},
            {u"outcome"_s, OutcomeName(step.outcome)},
            {u"reason"_s, step.reason},
            {u"values"_s, values},
            {u"measurements"_s, measurements},
        });
    }
    // The duration is counted in milliseconds and written in seconds, 12345 becoming 12.345.
    // Qt::ISODate writes the start to the whole second. "reason" is present even when empty, as on
    // a pass.
    QJsonObject object{
        {u"schema"_s, JsonSchemaVersion},
        {u"verdict"_s, VerdictWord(report.verdict)},
        {u"marginal"_s, QJsonArray::fromStringList(MarginalMeasurements(report))},
        {u"profile"_s, report.profile},
        {u"profile_hash"_s, report.profileHash},
        {u"text"_s, VerdictText(report)},
        {u"reason"_s, report.reason},
        {u"started"_s, report.started.toString(Qt::ISODate)},
        {u"box"_s, report.boxDescription},
        {u"model"_s, ModelName(report.modelMeters)},
        {u"duration_s"_s, static_cast<double>(report.duration.count()) / 1000.0},
        {u"identity_checked"_s, report.identityChecked},
        {u"meter_identity"_s, MeterIdentityText(report)},
        {u"frames_not_logged"_s, FramesNotLogged(report)},
        {u"serial"_s, report.serialNumber},
        {u"port"_s, report.port},
        {u"detection"_s, report.detectionText},
        {u"meters"_s, meters},
        {u"steps"_s, steps},
        {u"record_written"_s, report.recordWritten},
        {u"label"_s, report.label},
        {u"lot"_s, report.lot},
        {u"attempt"_s, report.attempt},
        {u"quarantine"_s, report.quarantine},
        {u"bench_verification"_s, report.benchVerification},
    };
    // Zero bytes is a result and is written as 0; the key is missing only when the optional holds
    // nothing.
    if (report.silenceBytes)
        object.insert(u"silence_bytes"_s, static_cast<qint64>(*report.silenceBytes));
    if (!report.recordError.isEmpty())
        object.insert(u"record_error"_s, report.recordError);
    return object;
}

} // namespace boxcheck
