/*
 * Runs the report's queries and turns their rows into the structures the report is made from. Each
 * reader gives Run a text from report::queries, the period's bounds and a callback that picks
 * columns by position, then returns Run's error text unchanged. Readers that fill a result reset
 * it first, and those that fill a list sort it afterwards, even after an error, so the caller must
 * look at the error before using the rows. ReadHistogram needs a summary from ReadMeasurements for
 * the same period.
 */
#include "report_source.h"

#include "records/record_csv.h"
#include "report/report_queries.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace report {

namespace {

std::vector<std::string> Bounds(const Period& period) {
    return {period.from.empty() ? "0000-00-00" : period.from,
            period.to.empty() ? "9999-99-99" : period.to};
}

} // namespace

// NULL counts as 0. Rounding, not truncating, keeps a count whole should it arrive as 2.9999999.
long long ResultRow::Integer(int column) const {
    const std::optional<double> value = Number(column);
    return value ? std::llround(*value) : 0;
}

// An aggregate without GROUP BY returns one row even when no check matches, so an empty period
// still reaches the callback, with zero counts.
std::string ReportSource::ReadTotals(const Period& period, Totals& totals) {
    totals = {};
    return Run(queries::Totals(), Bounds(period), [&](const ResultRow& row) {
        totals.checks = row.Integer(0);
        totals.benchChecks = row.Integer(1);
        totals.passed = row.Integer(2);
        totals.failed = row.Integer(3);
        totals.firstDay = row.Text(4);
        totals.lastDay = row.Text(5);
    });
}

std::string ReportSource::ReadProfiles(const Period& period, std::vector<ProfileUse>& profiles) {
    profiles.clear();
    std::string error = Run(queries::Profiles(), Bounds(period), [&](const ResultRow& row) {
        profiles.push_back({row.Text(0), row.Text(1), row.Integer(2), row.Text(3), row.Text(4)});
    });
    // std::sort does not keep equal elements in order; ending the key with the hash leaves no
    // ties, since the query groups by name and hash.
    std::sort(profiles.begin(), profiles.end(), [](const ProfileUse& a, const ProfileUse& b) {
        return std::tie(a.firstDay, a.name, a.hash) < std::tie(b.firstDay, b.name, b.hash);
    });
    return error;
}

// The stores sort text by their own collations: the order is made here, by
// bytes, so that both give the same sheets.
std::string ReportSource::ReadYield(const Period& period, std::vector<YieldRow>& rows) {
    rows.clear();
    std::string error = Run(queries::Yield(), Bounds(period), [&](const ResultRow& row) {
        rows.push_back({row.Text(0), row.Text(1), row.Text(2), row.Integer(3), row.Integer(4),
                        row.Integer(5), row.Integer(6), row.Integer(7)});
    });
    std::sort(rows.begin(), rows.end(), [](const YieldRow& a, const YieldRow& b) {
        return std::tie(a.day, a.bench, a.operatorName) < std::tie(b.day, b.bench, b.operatorName);
    });
    return error;
}

std::string ReportSource::ReadDefects(const Period& period, std::vector<DefectRow>& rows) {
    rows.clear();
    std::string error = Run(queries::Defects(), Bounds(period), [&](const ResultRow& row) {
        rows.push_back({row.Text(0), row.Text(1), row.Integer(2)});
    });
    std::sort(rows.begin(), rows.end(), [](const DefectRow& a, const DefectRow& b) {
        // checks is compared with a and b swapped, which puts the largest counts first, as a
        // Pareto needs; step and reason stay ascending among equal counts.
        return std::tie(b.checks, a.step, a.reason) < std::tie(a.checks, b.step, b.reason);
    });
    return error;
}

std::string ReportSource::ReadMeasurements(const Period& period,
                                           std::vector<MeasurementSummary>& rows) {
    rows.clear();
    std::string error = Run(queries::Measurements(), Bounds(period), [&](const ResultRow& row) {
        MeasurementSummary summary;
        summary.step = row.Text(0);
        summary.name = row.Text(1);
        summary.unit = row.Text(2);
        summary.count = row.Integer(3);
        summary.mean = row.Number(4);
        summary.min = row.Number(5);
        summary.max = row.Number(6);
        const std::optional<double> squares = row.Number(7);
        // Sample standard deviation: squares of 8 over 3 values give sqrt(8 / 2) = 2. A single
        // value would divide by zero, so sigma is then left unset.
        if (summary.count > 1 && squares)
            summary.sigma = std::sqrt(std::max(0.0, *squares) / double(summary.count - 1));
        summary.low = row.Number(8);
        summary.high = row.Number(9);
        summary.marginal = row.Integer(10);
        summary.failed = row.Integer(11);
        rows.push_back(std::move(summary));
    });
    std::sort(rows.begin(), rows.end(),
              [](const MeasurementSummary& a, const MeasurementSummary& b) {
                  return std::tie(a.step, a.name, a.unit) < std::tie(b.step, b.name, b.unit);
              });
    return error;
}

std::string ReportSource::ReadHistogram(const Period& period, const MeasurementSummary& measurement,
                                        int bins, Histogram& histogram) {
    histogram = {};
    if (!measurement.min || !measurement.max || bins < 1)
        return {};
    histogram.from = *measurement.min;
    // From 10 to 16 in 12 bins, each class is 0.5 wide.
    histogram.width = (*measurement.max - *measurement.min) / bins;
    // All values alike: one class holds them.
    histogram.counts.assign(histogram.width > 0 ? static_cast<std::size_t>(bins) : 1, 0);
    std::vector<std::string> parameters = Bounds(period);
    // Must follow the two bounds in this order, as ?3, ?4 and ?5 of the query.
    parameters.insert(parameters.end(), {measurement.step, measurement.name, measurement.unit});
    return Run(queries::Histogram(SqlDialect(), histogram.from, histogram.width), parameters,
               [&](const ResultRow& row) {
                   // The largest value falls just past the last class: (16 - 10) / 0.5 is 12,
                   // while the indexes stop at 11. It is clamped into class 11, and the counts are
                   // added because two rows of the query can then land in the same class.
                   const long long index = std::clamp<long long>(
                       row.Integer(0), 0, static_cast<long long>(histogram.counts.size()) - 1);
                   histogram.counts[static_cast<std::size_t>(index)] += row.Integer(1);
               });
}

std::string
ReportSource::EachCheck(const Period& period,
                        const std::function<void(const std::vector<std::string>&)>& take) {
    const std::size_t columns = records::FieldNames().size();
    // One buffer serves all the rows: take must copy whatever it keeps, as the next row overwrites
    // the fields.
    std::vector<std::string> fields(columns);
    return Run(queries::Checks(), Bounds(period), [&](const ResultRow& row) {
        for (std::size_t i = 0; i < columns; ++i)
            fields[i] = row.Text(static_cast<int>(i));
        take(fields);
    });
}

} // namespace report
