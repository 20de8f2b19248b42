#pragma once

#include "calc/Budget.h"
#include "calc/TConnectionDetail.h"
#include "calc/TariffComparison.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a calculation run's connection records become for their readers: a
// plain-text table, CSV, summaries per account and day or month, the data
// of the cost chart and one self-contained HTML page. All text is UTF-8;
// bytes of a name that are no UTF-8 show as U+FFFD. Nothing here needs a
// window system.
namespace calc {

// Summaries count a connection on the day (or month) it closed, as the run
// selects connections by their close.
enum class SummaryPeriod { day, month };

struct SummaryRow {
    std::string account;
    std::string period; // "2026-12-07" or "2026-12"
    int64_t connections = 0;
    int64_t seconds = 0;
    double cost = 0;
    // The currency of a tariff with the richer keys; empty: the tables' own.
    std::string currency = {};
};

// Totals per account and period of the connections an interval covered
// (charged or free); a connection that was not priced counts in none, as
// in the report. Rows come by account, then period.
class ConnectionSummary {
public:
    explicit ConnectionSummary(SummaryPeriod period) : period_(period) {}

    void add(const TConnectionDetail& detail);
    std::vector<SummaryRow> rows() const;
    SummaryPeriod period() const { return period_; }

private:
    SummaryPeriod period_;
    std::map<std::pair<std::string, std::string>, SummaryRow> rows_;
};

// "2026-12-07T10:01:01.000": ISO 8601 local time with milliseconds; with
// withMilliseconds false and a blank for the "T" it is the tables' form
// "2026-12-07 10:01:01". Empty for a time that is no number.
std::string isoDateTime(TDateTime value, char separator = 'T', bool withMilliseconds = true);

// text with every byte sequence that is no UTF-8 replaced by U+FFFD.
std::string utf8Text(std::string_view text);

// The column names and the cells of the tables, as every table, dialog and
// page shows them: costs as money ("0.45 EUR", in the tariff's currency
// for a tariff that names one), "free" or "not priced". With extended,
// five more follow the others: the time costs ("free" for a free
// connection), the fee, the top-up to the minimum, the currency and, under
// pricing=tacts, each interval's share ("day 540s 0.54; night 60s 0.03").
const std::vector<std::string>& connectionColumns(bool extended = false);
std::vector<std::string> connectionCells(const TConnectionDetail& detail, bool extended = false);
// Whether some record comes from a tariff with the richer keys, so that
// its table shows the extended columns.
bool anyRich(const std::vector<TConnectionDetail>& details);
std::vector<std::string> summaryColumns(SummaryPeriod period);
std::vector<std::string> summaryCells(const SummaryRow& row);
// The total row under the rows: "total", the seconds (and connections) and
// the costs added up; a connection that was not priced costs nothing.
// The costs of free connections that paid a fee or a minimum count too; the
// total is in the records' currency when they share one, else a bare
// amount.
std::vector<std::string> connectionTotalCells(const std::vector<TConnectionDetail>& details,
                                              bool extended = false);
// The same total added up connection by connection, for the records of a
// run that are not kept.
class ConnectionTotal {
public:
    explicit ConnectionTotal(bool extended = false) : extended_(extended) {}
    void add(const TConnectionDetail& detail);
    std::vector<std::string> cells() const;
    bool extended() const { return extended_; }

private:
    int64_t seconds_ = 0;
    double cost_ = 0;
    std::string common_;
    bool mixed_ = false;
    int64_t count_ = 0;
    bool extended_ = false;
};
std::vector<std::string> summaryTotalCells(const std::vector<SummaryRow>& rows);

// A plain-text table: a header line, one line per row and the total line
// when one is given, columns two blanks apart (by characters, not bytes),
// the columns whose index is in rightAligned (numbers) aligned to the
// right, no blanks at line ends, each line ended by "\n".
std::string textTable(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows,
                      const std::vector<size_t>& rightAligned,
                      const std::vector<std::string>& total = {});

// The connections as a plain-text table with a header line and a total
// line, columns aligned with blanks, extended when anyRich; each line ends
// with "\n".
std::string connectionTable(const std::vector<TConnectionDetail>& details);
// The summary as a plain-text table with a header line and a total line.
std::string summaryTable(const std::vector<SummaryRow>& rows, SummaryPeriod period);

// RFC 4180: the header record, then one record per connection, each ended
// by CRLF; fields with a comma, a quote, CR or LF are quoted, quotes
// doubled. Columns: account, tariff, open, close, seconds, interval,
// tacts, cost (a number, "free" or "not priced"); extended, the columns
// timeCost, fee, minimumTopUp, currency, shares after them.
const std::string& csvHeader(bool extended = false);
// Appends the connection's record to out.
void appendCsvRecord(std::string& out, const TConnectionDetail& detail, bool extended = false);

// Streams records to an output in blocks of about 64 KiB, so that a run of
// any size holds no more than one block of them: the start at once, then
// the records as they come, each as `append` writes it. flush hands over
// what is left; the output raises to report a failure.
class RecordStream {
public:
    using Output = std::function<void(const std::string& bytes)>;
    using Append = void (*)(std::string& out, const TConnectionDetail& detail, bool extended);

    // extended: with the extended columns (calc::richTariffsInUse tells
    // before a run whether its tariffs need them).
    RecordStream(Output output, std::string start, Append append, bool extended = false);
    void add(const TConnectionDetail& detail);
    void flush();

private:
    Output output_;
    Append append_;
    std::string buffer_;
    bool extended_ = false;
};

// The CSV: the header, then one record per connection.
class CsvWriter : public RecordStream {
public:
    explicit CsvWriter(Output output, bool extended = false);
};

// The rows of the HTML page's connection table (see htmlPageHead), and
// their total for htmlPageTail.
class HtmlRowWriter : public RecordStream {
public:
    explicit HtmlRowWriter(Output output, bool extended = false);
    void add(const TConnectionDetail& detail);
    const ConnectionTotal& total() const { return total_; }

private:
    ConnectionTotal total_;
};

// The chart's data for a separate drawing program: one line per day and
// account with its costs, "YYYY-MM-DD" TAB account TAB cost; tabs and line
// breaks in a name become blanks. parseChartData reads it back, passing
// over lines it cannot read.
std::string chartData(const std::vector<SummaryRow>& dayRows);
std::vector<SummaryRow> parseChartData(std::string_view text);

std::string base64(std::string_view bytes);

// Whether writing an export to target would replace the file source (the
// connection log): the same name, or another name of the same file.
bool sameFile(const std::string& target, const std::string& source);

// The parts of the HTML page.
struct HtmlReport {
    std::string title;                       // e.g. the log file and the range
    std::vector<std::string> reportLines;    // the report as the window shows it
    const std::vector<TConnectionDetail>* details = nullptr;
    std::vector<SummaryRow> days;
    std::vector<SummaryRow> months;
    std::string chartPng;                    // PNG bytes; empty: no chart
    std::string chartMissing;                // said instead when there is no chart
    // Sections that only some pages have: after the report, the budgets
    // and the tariff comparison when there are any.
    std::vector<BudgetStatus> budgets;
    std::vector<AccountComparison> comparisons;
    // With the extended connection columns even when no record of details
    // needs them (a streamed page, whose tariffs are rich).
    bool extended = false;
};

// One HTML page, self-contained (styles inline, the chart as a data URL),
// that every HTML parser reads without complaint: htmlPageHead, one
// connection row per record of report.details, htmlPageTail. A run of any
// size streams the rows (HtmlRowWriter) and puts the head before them and
// the tail after them at the end, when the report, the summaries and the
// chart are known; report.details is then not needed.
std::string htmlPage(const HtmlReport& report);
// The page up to the first row of the connection table.
std::string htmlPageHead(const HtmlReport& report);
// Appends the connection's row of the connection table to out.
void appendHtmlConnectionRow(std::string& out, const TConnectionDetail& detail,
                             bool extended = false);
// Whether the page's connection table has the extended columns: asked for,
// or needed by a record of report.details.
bool htmlExtended(const HtmlReport& report);
// The page after the last row of the connection table: the table's total
// row and the end of the page.
std::string htmlPageTail(const ConnectionTotal& total);

} // namespace calc
