#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the quality report reads from a record store: sums that the database
// makes itself (the report never holds the checks in memory), and the checks
// of the period one at a time. Every figure is computed by the SQL of
// report_queries.cpp, the same for the bench's database and the server.
namespace report {

// The checks whose date lies from `from` to `to`, both included
// ("yyyy-MM-dd"); an empty end is open.
struct Period {
    std::string from, to;
};

struct Totals {
    long long checks = 0;      // every check of the period
    long long benchChecks = 0; // checks of the bench itself (reference boxes)
    long long passed = 0;      // production checks CONFORME
    long long failed = 0;      // production checks NON CONFORME
    std::string firstDay, lastDay;
};

// One station profile that judged checks of the period.
struct ProfileUse {
    std::string name, hash;
    long long checks = 0;
    std::string firstDay, lastDay;
};

// The production boxes whose first check of the period was on this day, at
// this bench, by this operator.
struct YieldRow {
    std::string day, bench, operatorName;
    long long boxes = 0;       // boxes with a verdict
    long long firstPass = 0;   // their check of try 1 was CONFORME
    long long finallyGood = 0; // their last check of the period was CONFORME
    long long retests = 0;     // their checks of try 2 and later
    long long quarantined = 0; // boxes with a check sending them to quarantine

    bool operator==(const YieldRow&) const = default;
};

// Failed production checks of one step and reason.
struct DefectRow {
    std::string step, reason;
    long long checks = 0;

    bool operator==(const DefectRow&) const = default;
};

// One measurement (step, name, unit) over the production checks of the period.
struct MeasurementSummary {
    std::string step, name, unit;
    long long count = 0; // values that are numbers
    std::optional<double> mean, min, max;
    std::optional<double> sigma;     // sample standard deviation; none under two values
    std::optional<double> low, high; // the limits of the latest check that has it
    long long marginal = 0;          // resultat 'limite'
    long long failed = 0;            // resultat 'non conforme'
};

// How many values of a measurement fall in each of `bins` classes of equal
// width from min to max (the last class holds max).
struct Histogram {
    double from = 0, width = 0;
    std::vector<long long> counts;
};

// A row of a query's answer, read by column.
class ResultRow {
public:
    virtual ~ResultRow() = default;
    virtual bool IsNull(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    // None when NULL or not a number.
    virtual std::optional<double> Number(int column) const = 0;
    long long Integer(int column) const;
};

class ReportSource {
public:
    virtual ~ReportSource() = default;

    // The store read, in the operator's words, without any secret.
    virtual std::string Description() const = 0;

    // Each method returns the operator's text of a failure, empty on success.
    std::string ReadTotals(const Period& period, Totals& totals);
    std::string ReadProfiles(const Period& period, std::vector<ProfileUse>& profiles);
    // In day, bench and operator order.
    std::string ReadYield(const Period& period, std::vector<YieldRow>& rows);
    // Most frequent first; ties by step, then reason.
    std::string ReadDefects(const Period& period, std::vector<DefectRow>& rows);
    // In step, name and unit order.
    std::string ReadMeasurements(const Period& period, std::vector<MeasurementSummary>& rows);
    std::string ReadHistogram(const Period& period, const MeasurementSummary& measurement, int bins,
                              Histogram& histogram);
    // Every check of the period, oldest first, each as its fields' texts in
    // records::FieldNames() order (empty for NULL), handed over one by one.
    std::string EachCheck(const Period& period,
                          const std::function<void(const std::vector<std::string>&)>& take);

    enum class Dialect { Sqlite, Postgres };

protected:
    virtual Dialect SqlDialect() const = 0;
    // Runs sql, whose parameters are written ?1, ?2..., and hands each row
    // of its answer to each, in order.
    virtual std::string Run(const std::string& sql, const std::vector<std::string>& parameters,
                            const std::function<void(const ResultRow&)>& each) = 0;
};

} // namespace report
