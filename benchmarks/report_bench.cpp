// The quality report's workbook from a store at scale, timed: the figures
// of docs/performance.md ("Quality report") come from scripts/bench-report.sh,
// which runs this under /usr/bin/time -v for the peak memory.
// Usage: report_bench --database LOG_FOLDER FILE.xlsx
//        report_bench --server URI FILE.xlsx
#include "report/quality_report.h"

#include <chrono>
#include <cstdio>
#include <string_view>

int main(int argc, char* argv[]) {
    if (argc != 4 ||
        (std::string_view(argv[1]) != "--database" && std::string_view(argv[1]) != "--server")) {
        std::fprintf(stderr, "usage: %s --database LOG_FOLDER FILE.xlsx | --server URI FILE.xlsx\n",
                     argv[0]);
        return 2;
    }
    const bool server = std::string_view(argv[1]) == "--server";
    report::ReportRequest request;
    request.file = argv[3];
    request.storeLocation = server ? argv[2] : "";
    request.logFolder = server ? std::filesystem::path() : std::filesystem::path(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    if (const std::string error = report::MakeQualityReport(request); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("workbook written in %.2f s\n", took.count());
    return 0;
}
