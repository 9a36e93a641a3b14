/*
 * Builds a workbook of five sheets from a report source. ReadFigures first gathers the summaries
 * into one Figures, which the cover, yield, defect and measurement sheets then share; the checks
 * are streamed from the source straight into their sheet. The workbook keeps just the current row
 * of a sheet in memory, so each writer must go down its sheet and never return to an earlier row.
 * Sheet remembers its first write error, and WriteQualityWorkbook looks at these errors at the
 * end, around the single call that closes the workbook.
 */
#include "quality_workbook.h"

#include "records/record_columns.h"
#include "records/record_csv.h"
#include "report/day_text.h"
#include "report/process_capability.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <xlsxwriter.h>

namespace report {

namespace {

// The workbook owns these formats and frees them when it is closed, so the pointers must not be
// used afterwards. A null format means the default look.
struct Formats {
    lxw_format* title = nullptr;
    lxw_format* heading = nullptr;
    lxw_format* label = nullptr;
    lxw_format* date = nullptr;
    lxw_format* time = nullptr;
    lxw_format* percent = nullptr;
    lxw_format* decimal = nullptr;
    lxw_format* tenth = nullptr;
    lxw_format* total = nullptr;
    lxw_format* totalPercent = nullptr;
};

// A cell takes one format, not a combination, so each mix of looks needs its own: totalPercent
// repeats the bold and the border of total and adds the percent.
Formats MakeFormats(lxw_workbook* workbook) {
    Formats formats;
    formats.title = workbook_add_format(workbook);
    format_set_bold(formats.title);
    format_set_font_size(formats.title, 16);
    formats.heading = workbook_add_format(workbook);
    format_set_bold(formats.heading);
    format_set_bottom(formats.heading, LXW_BORDER_THIN);
    format_set_text_wrap(formats.heading);
    format_set_align(formats.heading, LXW_ALIGN_VERTICAL_TOP);
    formats.label = workbook_add_format(workbook);
    format_set_bold(formats.label);
    formats.date = workbook_add_format(workbook);
    format_set_num_format(formats.date, "yyyy-mm-dd");
    formats.time = workbook_add_format(workbook);
    format_set_num_format(formats.time, "hh:mm:ss");
    formats.percent = workbook_add_format(workbook);
    // Percent formats multiply by 100 for display: a cell holding 0.953 shows 95.3%. The values
    // written must therefore be fractions.
    format_set_num_format(formats.percent, "0.0%");
    formats.decimal = workbook_add_format(workbook);
    format_set_num_format(formats.decimal, "0.000");
    formats.tenth = workbook_add_format(workbook);
    format_set_num_format(formats.tenth, "0.0");
    formats.total = workbook_add_format(workbook);
    format_set_bold(formats.total);
    format_set_top(formats.total, LXW_BORDER_THIN);
    formats.totalPercent = workbook_add_format(workbook);
    format_set_bold(formats.totalPercent);
    format_set_top(formats.totalPercent, LXW_BORDER_THIN);
    format_set_num_format(formats.totalPercent, "0.0%");
    return formats;
}

// The whole text must be a number: "12 s", "1,5" and empty text give none, and the caller can then
// keep the text. from_chars expects a decimal point whatever the system's language.
std::optional<double> NumberIn(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Days since 1899-12-30, the spreadsheets' day 0, of "yyyy-MM-dd".
std::optional<double> SerialDay(std::string_view text) {
    const std::optional<std::chrono::year_month_day> date = DayOf(text);
    if (!date)
        return std::nullopt;
    using std::chrono::sys_days;
    // Starting on 30 December rather than 31 makes up for the 29 February 1900 that spreadsheets
    // count although it never existed. Days from March 1900 on then agree: 2026-03-09 gives 46090.
    const sys_days zero{std::chrono::year(1899) / std::chrono::December / 30};
    return static_cast<double>((sys_days(*date) - zero).count());
}

// The part of a day of "HH:mm:ss".
std::optional<double> DayFraction(std::string_view text) {
    // Comparing each end pointer makes sure both characters of a pair are digits; "1a" or "-1" is
    // refused. A second of 60 is accepted, as a leap second is written.
    unsigned hours = 0, minutes = 0, seconds = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' ||
        std::from_chars(text.data(), text.data() + 2, hours).ptr != text.data() + 2 ||
        std::from_chars(text.data() + 3, text.data() + 5, minutes).ptr != text.data() + 5 ||
        std::from_chars(text.data() + 6, text.data() + 8, seconds).ptr != text.data() + 8 ||
        hours > 23 || minutes > 59 || seconds > 60)
        return std::nullopt;
    // 18:00:00 gives 64800 / 86400 = 0.75, which the time format shows as a time of day.
    return (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

// None of nothing: an empty cell, not a yield of 0 %.
std::optional<double> Share(long long part, long long whole) {
    if (whole <= 0)
        return std::nullopt;
    // 19 of 20 gives 0.95, a fraction for the percent formats.
    return static_cast<double>(part) / static_cast<double>(whole);
}

// Writes cells to one worksheet and keeps the first error, so the writers need not test each call.
// It owns neither the worksheet nor the formats: both must outlive its use, and Formats is held by
// reference.
class Sheet {
public:
    Sheet(lxw_worksheet* worksheet, const Formats& formats)
        : sheet_(worksheet)
        , formats_(formats) {}

    lxw_worksheet* operator->() const { return sheet_; }
    lxw_worksheet* get() const { return sheet_; }

    void Text(lxw_row_t row, lxw_col_t column, const std::string& text,
              lxw_format* format = nullptr) {
        // Empty text without a format writes no cell. With a format it still goes through, and the
        // library makes a blank formatted cell, which the total rows use to carry their border
        // across.
        if (!text.empty() || format != nullptr)
            Check(worksheet_write_string(sheet_, row, column, text.c_str(), format));
    }
    void Number(lxw_row_t row, lxw_col_t column, double value, lxw_format* format = nullptr) {
        Check(worksheet_write_number(sheet_, row, column, value, format));
    }
    void Number(lxw_row_t row, lxw_col_t column, std::optional<double> value,
                lxw_format* format = nullptr) {
        // None leaves the cell empty instead of showing a 0 that was never measured.
        if (value)
            Number(row, column, *value, format);
    }
    void Count(lxw_row_t row, lxw_col_t column, long long value, lxw_format* format = nullptr) {
        // Spreadsheet numbers are doubles, which hold whole numbers exactly up to 2^53.
        Number(row, column, static_cast<double>(value), format);
    }
    void Headings(lxw_row_t row, const std::vector<std::string>& names) {
        // Two lines, so that wrapped headings stay above the first row.
        Check(worksheet_set_row(sheet_, row, 30, nullptr));
        // The first name goes to column 0, so a heading's place in the list must match the column
        // its values are written to.
        for (std::size_t i = 0; i < names.size(); ++i)
            Text(row, static_cast<lxw_col_t>(i), names[i], formats_.heading);
    }
    lxw_error Error() const { return error_; }

private:
    // Later errors often follow from the first, so they do not replace it. Writing goes on
    // meanwhile.
    void Check(lxw_error error) {
        if (error != LXW_NO_ERROR && error_ == LXW_NO_ERROR)
            error_ = error;
    }

    lxw_worksheet* sheet_;
    const Formats& formats_;
    lxw_error error_ = LXW_NO_ERROR;
};

// Filled once by ReadFigures and then only read. leastCapable is an index into measurements, so
// that list must not be reordered afterwards; without it the histogram keeps its initial value.
// yieldTotal uses the counts alone, leaving day, bench and operator unset.
struct Figures {
    Totals totals;
    std::vector<ProfileUse> profiles;
    std::vector<YieldRow> yield;
    std::vector<DefectRow> defects;
    std::vector<MeasurementSummary> measurements;
    // The measurement of the lowest Cpk, when one has a Cpk.
    std::optional<std::size_t> leastCapable;
    Histogram histogram;
    YieldRow yieldTotal;
};

// The braced list is built before the loop starts, so all five reads run, in this order, even when
// an early one fails. The loop then returns the first error in that order.
std::string ReadFigures(ReportSource& source, const Period& period, Figures& figures) {
    for (std::string error :
         {source.ReadTotals(period, figures.totals), source.ReadProfiles(period, figures.profiles),
          source.ReadYield(period, figures.yield), source.ReadDefects(period, figures.defects),
          source.ReadMeasurements(period, figures.measurements)}) {
        if (!error.empty())
            return error;
    }
    // The total is summed from the rows of the table, so the two agree. Only counts are added; the
    // rate is worked out later from the sums.
    for (const YieldRow& row : figures.yield) {
        figures.yieldTotal.boxes += row.boxes;
        figures.yieldTotal.firstPass += row.firstPass;
        figures.yieldTotal.finallyGood += row.finallyGood;
        figures.yieldTotal.retests += row.retests;
        figures.yieldTotal.quarantined += row.quarantined;
    }
    std::optional<double> lowest;
    for (std::size_t i = 0; i < figures.measurements.size(); ++i) {
        const MeasurementSummary& m = figures.measurements[i];
        const std::optional<double> cpk = Cpk(m.mean, m.sigma, m.low, m.high);
        // A measurement without a Cpk is passed over, and the strict comparison keeps the first of
        // equals: none, 1.2, 0.8, 0.8 selects index 2. A negative Cpk, whose mean lies outside a
        // limit, ranks below the positive ones.
        if (cpk && (!lowest || *cpk < *lowest)) {
            lowest = cpk;
            figures.leastCapable = i;
        }
    }
    // The histogram query needs the measurement just chosen, so it cannot join the reads above.
    if (figures.leastCapable)
        return source.ReadHistogram(period, figures.measurements[*figures.leastCapable],
                                    HistogramClasses, figures.histogram);
    return {};
}

std::string PeriodText(const Period& period) {
    if (period.from.empty() && period.to.empty())
        return "tous les bilans";
    if (period.from.empty())
        return "jusqu'au " + period.to;
    if (period.to.empty())
        return "depuis le " + period.from;
    return "du " + period.from + " au " + period.to;
}

// Writes the report's identity, then the counts, then the table of profiles. A single row counter
// runs through the three parts, so a line can be added without renumbering those below.
void WriteCover(Sheet& sheet, const Formats& formats, const Figures& figures,
                const WorkbookHeading& heading, const std::string& store) {
    worksheet_set_column(sheet.get(), 0, 0, 38, nullptr);
    worksheet_set_column(sheet.get(), 1, 1, 66, nullptr);
    worksheet_set_column(sheet.get(), 2, 4, 14, nullptr);
    sheet.Text(0, 0, "Rapport qualité des bilans — QUALVEN tests", formats.title);
    lxw_row_t row = 2;
    // Both helpers write at the shared row and move it down by one, so the order of the calls is
    // the order on the sheet.
    const auto line = [&](const std::string& label, const std::string& value) {
        sheet.Text(row, 0, label, formats.label);
        sheet.Text(row++, 1, value);
    };
    const auto count = [&](const std::string& label, long long value) {
        sheet.Text(row, 0, label, formats.label);
        sheet.Count(row++, 1, value);
    };
    const Totals& totals = figures.totals;
    line("Période", PeriodText(heading.period));
    line("Base lue", store);
    line("Fait le", heading.madeAt);
    // Without checks there is no first or last day to name.
    line("Bilans lus", totals.checks == 0 ? "aucun bilan dans la période"
                                          : "du " + totals.firstDay + " au " + totals.lastDay);
    ++row;
    count("Contrôles", totals.checks);
    count("dont vérifications du banc", totals.benchChecks);
    count("Contrôles de production CONFORME", totals.passed);
    count("Contrôles de production NON CONFORME", totals.failed);
    // The box counts come from the sum of the yield rows, so the cover shows the same figures as
    // the Total row of the yield sheet.
    const YieldRow& all = figures.yieldTotal;
    count("Boîtiers testés", all.boxes);
    count("Bons du premier coup", all.firstPass);
    sheet.Text(row, 0, "Rendement du premier coup", formats.label);
    // With no boxes the share is none and the cell stays empty, but the row still moves on and the
    // label keeps its own line.
    sheet.Number(row++, 1, Share(all.firstPass, all.boxes), formats.percent);
    count("Bons au final", all.finallyGood);
    count("Réessais", all.retests);
    count("Boîtiers mis en quarantaine", all.quarantined);
    ++row;
    sheet.Text(row++, 0, "Profils de station des contrôles", formats.label);
    sheet.Headings(row++,
                   {"profil", "profil_empreinte", "contrôles", "premier jour", "dernier jour"});
    for (const ProfileUse& profile : figures.profiles) {
        // Checks recorded without a profile name are still listed, so that the table accounts for
        // them.
        sheet.Text(row, 0, profile.name.empty() ? "(aucun)" : profile.name);
        sheet.Text(row, 1, profile.hash);
        sheet.Count(row, 2, profile.checks);
        sheet.Text(row, 3, profile.firstDay);
        sheet.Text(row++, 4, profile.lastDay);
    }
}

// Writes one row per check as the source delivers it, without holding the list in memory. The text
// returned is the source's failure; write errors stay in the sheet for the caller to collect.
std::string WriteChecks(Sheet& sheet, const Formats& formats, ReportSource& source,
                        const Period& period) {
    const std::vector<std::string_view>& names = records::FieldNames();
    std::vector<std::string> headings(names.begin(), names.end());
    sheet.Headings(0, headings);
    worksheet_set_column(sheet.get(), 0, 0, 26, nullptr);
    worksheet_set_column(sheet.get(), 1, 1, 11, nullptr);
    // Columns 2 and 3 keep the default width; those from 4 to the last name share this one.
    worksheet_set_column(sheet.get(), 4, static_cast<lxw_col_t>(names.size() - 1), 14, nullptr);
    lxw_row_t row = 0;
    std::string error = source.EachCheck(period, [&](const std::vector<std::string>& fields) {
        // Moved before writing, so the first check lands on row 1, under the headings, and row
        // ends as the last one filled.
        ++row;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The type is chosen by the field's name, not its position, so inserting a column does
            // not shift the formats. This relies on the source giving the fields in the order of
            // FieldNames, and no more of them than there are names.
            const std::string_view name = names[i];
            const std::string& field = fields[i];
            const auto column = static_cast<lxw_col_t>(i);
            std::optional<double> number;
            lxw_format* format = nullptr;
            if (name == "date") {
                number = SerialDay(field);
                format = formats.date;
            } else if (name == "heure") {
                number = DayFraction(field);
                format = formats.time;
            } else if (name == "duree_s") {
                number = NumberIn(field);
                format = formats.tenth;
            } else if (records::IsCountField(name) || name == "essai") {
                // No format is set, so the spreadsheet shows these numbers in its general style.
                number = NumberIn(field);
            }
            // What could not be converted is written as it stands, so an odd date such as
            // 2026-13-40 remains visible. Fields of the other names are text even when made of
            // digits, which keeps the leading zeros of a value like 00123.
            if (number)
                sheet.Number(row, column, *number, format);
            else
                sheet.Text(row, column, field);
        }
    });
    // Set after the rows because the last one is known only now. With no checks the range is the
    // heading row alone.
    worksheet_autofilter(sheet.get(), 0, 0, row, static_cast<lxw_col_t>(names.size() - 1));
    worksheet_freeze_panes(sheet.get(), 1, 0);
    return error;
}

// Rows first to last of a sheet: the categories in one column, the values
// in another.
struct ChartRange {
    // Rows and columns count from 0 and both ends are included: first 1, last 4 and column 1 mean
    // B2 to B5.
    lxw_row_t first, last;
    lxw_col_t categories, values;
};

// A line of shares from 0 to 100 %, with a marker at each point.
lxw_chart* ShareLineChart(lxw_workbook* workbook, const char* sheet, const ChartRange& range,
                          const char* seriesName, const char* title) {
    // The workbook owns the chart and frees it on closing. The series is made without ranges,
    // which are then given as row and column numbers.
    lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_LINE);
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    chart_series_set_categories(series, sheet, range.first, range.categories, range.last,
                                range.categories);
    chart_series_set_values(series, sheet, range.first, range.values, range.last, range.values);
    chart_series_set_name(series, seriesName);
    // A single point draws no line, so without a marker a period of one day would show an empty
    // chart.
    chart_series_set_marker_type(series, LXW_CHART_MARKER_AUTOMATIC);
    chart_title_set_name(chart, title);
    chart_axis_set_num_format(chart->y_axis, "0%");
    // Fixed ends keep the spreadsheet from zooming in on the data, so a small change does not look
    // like a large one and two reports can be compared by eye.
    chart_axis_set_min(chart->y_axis, 0);
    chart_axis_set_max(chart->y_axis, 1);
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    return chart;
}

// Puts two tables on one sheet, the detailed one and below it a sum per day, then a chart of the
// second. The tables are stacked, not side by side, because rows already passed cannot be written
// again.
void WriteYield(lxw_workbook* workbook, Sheet& sheet, const Formats& formats,
                const Figures& figures) {
    sheet.Headings(0, {"Jour", "Poste", "Opérateur", "Boîtiers testés", "Bons du premier coup",
                       "Rendement du premier coup", "Bons au final", "Réessais",
                       "Mis en quarantaine"});
    worksheet_set_column(sheet.get(), 0, 2, 14, nullptr);
    worksheet_set_column(sheet.get(), 3, 8, 13, nullptr);
    worksheet_freeze_panes(sheet.get(), 1, 0);
    lxw_row_t row = 1;
    // Fills columns 3 to 8 of the current row without moving on. The detail rows and the Total row
    // share it and differ only in their formats.
    const auto counts = [&](const YieldRow& line, lxw_format* format, lxw_format* percent) {
        sheet.Count(row, 3, line.boxes, format);
        sheet.Count(row, 4, line.firstPass, format);
        sheet.Number(row, 5, Share(line.firstPass, line.boxes), percent);
        sheet.Count(row, 6, line.finallyGood, format);
        sheet.Count(row, 7, line.retests, format);
        sheet.Count(row, 8, line.quarantined, format);
    };
    for (const YieldRow& line : figures.yield) {
        sheet.Text(row, 0, line.day);
        sheet.Text(row, 1, line.bench);
        sheet.Text(row, 2, line.operatorName);
        counts(line, nullptr, formats.percent);
        ++row;
    }
    sheet.Text(row, 0, "Total", formats.total);
    // Blank cells with the total format, so the border runs unbroken over the columns that have no
    // sum.
    sheet.Text(row, 1, {}, formats.total);
    sheet.Text(row, 2, {}, formats.total);
    // The rate is that of the sums, not the mean of the rates: rows of 1 out of 1 and 50 out of
    // 100 give 51 / 101, or 50.5%, where the mean would say 75%.
    counts(figures.yieldTotal, formats.total, formats.totalPercent);
    // From the Total row, two down leaves one blank row before the next table.
    row += 2;

    // The same boxes day by day, which the chart draws.
    sheet.Headings(
        row++, {"Jour", "Boîtiers testés", "Bons du premier coup", "Rendement du premier coup"});
    const lxw_row_t firstDay = row;
    // Each turn takes a run of neighbouring rows with the same day, so the source must give a
    // day's rows together or that day would appear twice. Two benches with 9 of 10 and 5 of 5 on
    // one day become 14 of 15, or 93.3%. The inner loop takes at least the row it started from, so
    // i advances although the outer loop has no step.
    for (std::size_t i = 0; i < figures.yield.size();) {
        YieldRow day;
        day.day = figures.yield[i].day;
        for (; i < figures.yield.size() && figures.yield[i].day == day.day; ++i) {
            day.boxes += figures.yield[i].boxes;
            day.firstPass += figures.yield[i].firstPass;
        }
        sheet.Text(row, 0, day.day);
        sheet.Count(row, 1, day.boxes);
        sheet.Count(row, 2, day.firstPass);
        sheet.Number(row++, 3, Share(day.firstPass, day.boxes), formats.percent);
    }
    // No day was written, so there is no range to draw; the headings stay.
    if (row == firstDay)
        return;
    // Draws the daily table: its days in column 0 and its rates in column 3, from firstDay to the
    // last row written.
    lxw_chart* chart =
        ShareLineChart(workbook, YieldSheet, {firstDay, row - 1, 0, 3}, "Rendement du premier coup",
                       "Rendement du premier coup par jour");
    lxw_chart_options placement{};
    placement.x_scale = 1.6;
    placement.y_scale = 1.3;
    // Column 10 leaves one free column beside the nine of the detailed table.
    worksheet_insert_chart_opt(sheet.get(), 0, 10, chart, &placement);
}

// Nothing is sorted here: the rows keep the source's order, and both the chart title and the shape
// of the cumulative line count on the most frequent defects coming first.
void WriteDefects(lxw_workbook* workbook, Sheet& sheet, const Formats& formats,
                  const Figures& figures) {
    sheet.Headings(0, {"Étape", "Raison", "Contrôles en échec", "Part", "Cumul"});
    worksheet_set_column(sheet.get(), 0, 0, 16, nullptr);
    worksheet_set_column(sheet.get(), 1, 1, 48, nullptr);
    worksheet_set_column(sheet.get(), 2, 4, 12, nullptr);
    worksheet_freeze_panes(sheet.get(), 1, 0);
    // The total is needed for the first row's share, and that row cannot be filled in later, so
    // the list is gone through twice.
    long long all = 0;
    for (const DefectRow& defect : figures.defects)
        all += defect.checks;
    long long sofar = 0;
    lxw_row_t row = 1;
    for (const DefectRow& defect : figures.defects) {
        // Added before the row is written, so the cumulative share includes the row itself: counts
        // of 6, 3 and 1 give 60, 90 and 100%.
        sofar += defect.checks;
        sheet.Text(row, 0, defect.step);
        sheet.Text(row, 1, defect.reason);
        sheet.Count(row, 2, defect.checks);
        sheet.Number(row, 3, Share(defect.checks, all), formats.percent);
        sheet.Number(row++, 4, Share(sofar, all), formats.percent);
    }
    sheet.Text(row, 0, "Total", formats.total);
    sheet.Text(row, 1, {}, formats.total);
    sheet.Count(row, 2, all, formats.total);
    if (figures.defects.empty())
        return;
    // row stands on the Total line, which the charts must leave out or it would dwarf the defects.
    // Three defects fill rows 1 to 3, with the total on row 4 and last equal to 3.
    const lxw_row_t last = row - 1;
    // libxlsxwriter draws one kind of chart per frame: the cumulative line
    // goes in a frame of its own, aligned under the columns.
    lxw_chart* columns = workbook_add_chart(workbook, LXW_CHART_COLUMN);
    lxw_chart_series* counts = chart_add_series(columns, nullptr, nullptr);
    // The reasons in column 1 label the bars and the counts in column 2 give their height; the
    // step is not shown.
    chart_series_set_categories(counts, DefectsSheet, 1, 1, last, 1);
    chart_series_set_values(counts, DefectsSheet, 1, 2, last, 2);
    chart_series_set_name(counts, "Contrôles en échec");
    chart_title_set_name(columns, "Défauts, les plus fréquents d'abord");
    chart_legend_set_position(columns, LXW_CHART_LEGEND_NONE);
    lxw_chart* line =
        ShareLineChart(workbook, DefectsSheet, {1, last, 1, 4}, "Cumul", "Cumul des défauts");
    lxw_chart_options placement{};
    placement.x_scale = 1.6;
    placement.y_scale = 1.2;
    worksheet_insert_chart_opt(sheet.get(), 0, 6, columns, &placement);
    // Row 19 clears the chart above, which is 288 pixels high by default and about 346 once scaled
    // by 1.2. With a heading of 40 pixels and rows of 20, row 19 begins near 400.
    worksheet_insert_chart_opt(sheet.get(), 19, 6, line, &placement);
}

// Lists the summary of each measurement, then details as a histogram the one that leastCapable
// points to. The histogram was read beforehand, so no query runs here.
void WriteMeasurements(lxw_workbook* workbook, Sheet& sheet, const Formats& formats,
                       const Figures& figures) {
    sheet.Headings(0, {"Étape", "Mesure", "Unité", "Valeurs", "Moyenne", "Minimum", "Maximum",
                       "Écart type", "Limite basse", "Limite haute", "Cpk", "En limite",
                       "Non conformes"});
    worksheet_set_column(sheet.get(), 0, 0, 16, nullptr);
    worksheet_set_column(sheet.get(), 1, 1, 22, nullptr);
    worksheet_set_column(sheet.get(), 2, 12, 11, nullptr);
    worksheet_freeze_panes(sheet.get(), 1, 0);
    lxw_row_t row = 1;
    for (const MeasurementSummary& m : figures.measurements) {
        sheet.Text(row, 0, m.step);
        sheet.Text(row, 1, m.name);
        sheet.Text(row, 2, m.unit);
        sheet.Count(row, 3, m.count);
        sheet.Number(row, 4, m.mean, formats.decimal);
        sheet.Number(row, 5, m.min, formats.decimal);
        sheet.Number(row, 6, m.max, formats.decimal);
        sheet.Number(row, 7, m.sigma, formats.decimal);
        // The limits take no format, so they appear with their own decimals: 0.5 stays 0.5 rather
        // than 0.500.
        sheet.Number(row, 8, m.low);
        sheet.Number(row, 9, m.high);
        // The same call as in ReadFigures, so the lowest value in this column belongs to the
        // measurement drawn below. Without a Cpk the cell stays empty.
        sheet.Number(row, 10, Cpk(m.mean, m.sigma, m.low, m.high), formats.decimal);
        sheet.Count(row, 11, m.marginal);
        sheet.Count(row++, 12, m.failed);
    }
    // When no measurement has a Cpk, none was chosen and no histogram was read.
    if (!figures.leastCapable)
        return;
    const MeasurementSummary& least = figures.measurements[*figures.leastCapable];
    const std::string title = "Histogramme de la mesure au plus petit Cpk : " + least.step + ", " +
                              least.name + " (" + least.unit + ")";
    row += 2;
    sheet.Text(row++, 0, title, formats.label);
    sheet.Headings(row++, {"Classe", "De", "À", "Valeurs"});
    // Kept as the chart's first row; the title stands two rows above it, which the chart's
    // placement uses.
    const lxw_row_t firstClass = row;
    const Histogram& histogram = figures.histogram;
    for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
        // Each bound comes from the index rather than from adding widths in turn, so rounding
        // errors do not build up. From 2 with a width of 0.5, class 3 runs from 3.5 to 4.
        const double from = histogram.from + histogram.width * static_cast<double>(i);
        // A width of zero gives a class with equal bounds, labelled for example "5 – 5".
        const double to = histogram.width > 0 ? from + histogram.width : from;
        char label[64];
        // Four significant digits keep the axis labels short, 3.14159 reading 3.142; the two cells
        // beside the label hold the bounds unrounded.
        std::snprintf(label, sizeof label, "%.4g – %.4g", from, to);
        sheet.Text(row, 0, label);
        sheet.Number(row, 1, from, formats.decimal);
        sheet.Number(row, 2, to, formats.decimal);
        sheet.Count(row++, 3, histogram.counts[i]);
    }
    lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    // The text labels serve as categories, so the bars are evenly spaced, one per class.
    chart_series_set_categories(series, MeasurementsSheet, firstClass, 0, row - 1, 0);
    chart_series_set_values(series, MeasurementsSheet, firstClass, 3, row - 1, 3);
    chart_series_set_name(series, "Valeurs");
    // The gap is a percentage of a bar's width; a small one makes the bars nearly touch, as in a
    // histogram.
    chart_set_series_gap(chart, 5);
    chart_title_set_name(chart, (least.step + ", " + least.name).c_str());
    chart_axis_set_name(chart->x_axis, least.unit.c_str());
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    lxw_chart_options placement{};
    placement.x_scale = 1.6;
    placement.y_scale = 1.3;
    // Level with the histogram's title, with one free column beside its four.
    worksheet_insert_chart_opt(sheet.get(), firstClass - 2, 5, chart, &placement);
}

} // namespace

// The figures are read before the workbook is created, so a failed summary query returns with
// nothing to close. Once it exists, every path goes through workbook_close.
std::string WriteQualityWorkbook(ReportSource& source, const WorkbookHeading& heading,
                                 const std::filesystem::path& file) {
    Figures figures;
    if (std::string error = ReadFigures(source, heading.period, figures); !error.empty())
        return error;

    lxw_workbook_options options{};
    // Rows go to temporary files as the writing moves down, which keeps the memory small however
    // many checks there are. In return, a row that has been left can no longer be changed.
    options.constant_memory = LXW_TRUE;
    // Lets the file and its parts pass the 4 GB bound of the plain zip format.
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
    if (workbook == nullptr)
        return "classeur impossible à préparer (mémoire ou dossier temporaire)";
    const Formats formats = MakeFormats(workbook);
    // The tabs appear in the order the sheets are added. The chart ranges refer to sheets by name,
    // so each sheet must be created with the same constant its charts use.
    Sheet cover(workbook_add_worksheet(workbook, CoverSheet), formats);
    Sheet checks(workbook_add_worksheet(workbook, ChecksSheet), formats);
    Sheet yield(workbook_add_worksheet(workbook, YieldSheet), formats);
    Sheet defects(workbook_add_worksheet(workbook, DefectsSheet), formats);
    Sheet measurements(workbook_add_worksheet(workbook, MeasurementsSheet), formats);

    // Printed, each summary sheet is one landscape page with its charts; the
    // checks run on, their headings on every page.
    worksheet_fit_to_pages(cover.get(), 1, 1);
    worksheet_set_landscape(checks.get());
    worksheet_repeat_rows(checks.get(), 0, 0);
    for (const Sheet* summary : {&yield, &defects, &measurements}) {
        worksheet_set_landscape(summary->get());
        worksheet_fit_to_pages(summary->get(), 1, 1);
    }
    WriteCover(cover, formats, figures, heading, source.Description());
    // The error is kept, not returned, because the workbook still has to be closed to be freed.
    // The remaining sheets need only the figures already read.
    std::string error = WriteChecks(checks, formats, source, heading.period);
    WriteYield(workbook, yield, formats, figures);
    WriteDefects(workbook, defects, formats, figures);
    WriteMeasurements(workbook, measurements, formats, figures);

    lxw_error written = LXW_NO_ERROR;
    // Collects the first error in tab order, which need not be the first in time.
    for (const Sheet* sheet : {&cover, &checks, &yield, &defects, &measurements}) {
        if (written == LXW_NO_ERROR)
            written = sheet->Error();
    }
    // This call assembles the file on disk and frees the workbook with its sheets, formats and
    // charts, even when it fails. None of those pointers may be used after it.
    const lxw_error closed = workbook_close(workbook);
    // The source's failure comes first because it explains missing rows best; then a cell that
    // could not be written, then the saving of the file.
    if (!error.empty())
        return error;
    if (written != LXW_NO_ERROR)
        return lxw_strerror(written);
    if (closed != LXW_NO_ERROR)
        return lxw_strerror(closed);
    return {};
}

} // namespace report
