#pragma once

#include "report/report_source.h"

#include <filesystem>
#include <memory>

struct sqlite3;

namespace report {

// The bench's own database (bilan.sqlite), opened read-only: the report
// never makes, changes or brings up to date the file it reads.
class BenchReportSource final : public ReportSource {
public:
    // Open() says whether the file could be read.
    explicit BenchReportSource(std::filesystem::path file);
    ~BenchReportSource() override;
    BenchReportSource(const BenchReportSource&) = delete;
    BenchReportSource& operator=(const BenchReportSource&) = delete;

    // Empty when the file is a bench database of schema version 3 or later;
    // otherwise the operator's text.
    std::string Open();
    std::string Description() const override;

protected:
    Dialect SqlDialect() const override { return Dialect::Sqlite; }
    std::string Run(const std::string& sql, const std::vector<std::string>& parameters,
                    const std::function<void(const ResultRow&)>& each) override;

private:
    std::string Failed(const std::string& what) const;

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

} // namespace report
