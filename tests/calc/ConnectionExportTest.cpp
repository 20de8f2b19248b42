/*
 * Tests the export side of connection pricing: CSV records, the HTML report page, day and month
 * summaries, the plain-text connection table, and the helpers that turn numbers, money, UTF-8,
 * times and base64 into text. Awkward account names go through each writer. The results are then
 * read back by outside tools started through std::system: Python's csv module and xmllint's HTML
 * parser. The streaming writers pass their bytes to a callback in blocks, and flush must follow
 * the last add or the final block never arrives. Summaries are fed one record at a time and read
 * back through rows().
 */
#include "calc/Amount.h"
#include "calc/ConnectionExport.h"

#include "tests/support/TestSupport.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace {

using Outcome = TConnectionDetail::Outcome;

// Builds a TDateTime from calendar fields so tests can write times inline; seconds and
// milliseconds default to zero.
TDateTime at(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return platform::encodeDateTime(year, month, day, hour, minute, second, ms);
}

// Fills a record the way pricing would. The tariff is the account plus ".properties", and isTacted
// is true only for a positive tact count, so a call without tacts stands for a per-second, free or
// unpriced record.
TConnectionDetail detail(const std::string& account, TDateTime open, TDateTime close, int64_t seconds,
                         const std::string& interval, Outcome outcome, double cost = 0, int64_t tacts = 0)
{
    TConnectionDetail d;
    d.account = account;
    d.tariff = account + ".properties";
    d.openTime = open;
    d.closeTime = close;
    d.seconds = seconds;
    d.interval = interval;
    d.isTacted = tacts > 0;
    d.tacts = tacts;
    d.cost = cost;
    d.outcome = outcome;
    return d;
}

// Names a reader of the exports must get back as they are: a comma, a
// quote, a line break, a letter beyond ASCII, markup; and a byte that is
// no UTF-8, which comes out as U+FFFD.
std::vector<TConnectionDetail> trickyDetails()
{
    // The first close carries 250 ms, which the CSV must keep. The fourth record crosses midnight
    // and costs 0.0005, which must survive unrounded.
    return {
        detail("acct", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1, 250), 61, "all", Outcome::charged, 0.12, 2),
        detail("smith, john", at(2026, 12, 7, 11, 0), at(2026, 12, 7, 11, 0, 30), 30, "day", Outcome::free),
        detail("say \"hi\"\r\nthere", at(2026, 12, 8, 9, 0), at(2026, 12, 8, 9, 10), 600, "", Outcome::notPriced),
        detail("caf\xC3\xA9 <b>&", at(2026, 12, 8, 23, 59), at(2026, 12, 9, 0, 1), 120, "night", Outcome::charged, 0.0005),
        detail("bad\xFFname", at(2026, 12, 9, 8, 0), at(2026, 12, 9, 8, 0, 1), 1, "day", Outcome::charged, 3),
    };
}

// Gives the command's exit status, or -1 when the process did not end by exiting, so a crash never
// compares equal to 0.
int run(const std::string& command)
{
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Python parses the CSV in strict mode and prints fields joined by US and records by RS. The test
// can then compare the parsed values byte for byte, independent of how they were quoted.
TEST(ConnectionExportTest, CsvIsReadBackByPythonsCsvModule)
{
    testsupport::TempDir dir;
    std::string csv;
    // The callback appends every block the writer hands over; flush delivers whatever is still
    // buffered after the last add.
    calc::CsvWriter writer([&csv](const std::string& bytes) { csv += bytes; });
    for (const TConnectionDetail& d : trickyDetails())
        writer.add(d);
    writer.flush();
    testsupport::writeFile(dir.file("connections.csv"), csv);
    // Strict UTF-8; fields joined by US, records by RS.
    testsupport::writeFile(dir.file("read.py"),
                           "import csv, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
                           "    rows = list(csv.reader(f, strict=True))\n"
                           "sys.stdout.buffer.write('\\x1e'.join('\\x1f'.join(r) for r in rows).encode('utf-8'))\n");
    // Paths are single-quoted for the shell. A nonzero status means Python raised, for example on
    // bytes that are not UTF-8 or on a malformed quote under strict=True.
    ASSERT_EQ(run("/usr/bin/python3 '" + dir.file("read.py") + "' '" + dir.file("connections.csv") + "' > '" +
                  dir.file("rows.txt") + "'"),
              0);
    // Free and unpriced records leave tacts empty and put their outcome word in the cost column;
    // an untacted record has an empty tacts field. The byte that is not UTF-8 comes back as the
    // three-byte replacement sequence.
    const std::string expected =
        "account\x1ftariff\x1fopen\x1f" "close\x1fseconds\x1finterval\x1ftacts\x1f" "cost\x1e"
        "acct\x1f" "acct.properties\x1f" "2026-12-07T10:00:00.000\x1f" "2026-12-07T10:01:01.250\x1f" "61\x1f" "all\x1f" "2\x1f" "0.12\x1e"
        "smith, john\x1fsmith, john.properties\x1f" "2026-12-07T11:00:00.000\x1f" "2026-12-07T11:00:30.000\x1f" "30\x1f" "day\x1f\x1f" "free\x1e"
        "say \"hi\"\r\nthere\x1fsay \"hi\"\r\nthere.properties\x1f" "2026-12-08T09:00:00.000\x1f" "2026-12-08T09:10:00.000\x1f" "600\x1f\x1f\x1fnot priced\x1e"
        "caf\xC3\xA9 <b>&\x1f" "caf\xC3\xA9 <b>&.properties\x1f" "2026-12-08T23:59:00.000\x1f" "2026-12-09T00:01:00.000\x1f" "120\x1fnight\x1f\x1f" "0.0005\x1e"
        "bad\xEF\xBF\xBDname\x1f" "bad\xEF\xBF\xBDname.properties\x1f" "2026-12-09T08:00:00.000\x1f" "2026-12-09T08:00:01.000\x1f" "1\x1f" "day\x1f\x1f" "3";
    EXPECT_EQ(testsupport::readFile(dir.file("rows.txt")), expected);
    // Records end with CRLF; the line break inside a name is quoted.
    EXPECT_EQ(csv.substr(0, calc::csvHeader().size()), "account,tariff,open,close,seconds,interval,tacts,cost\r\n");
    // The quoted name starts right after the previous record's CRLF. Its inner quotes are doubled
    // and its own CR LF stays inside the quotes.
    EXPECT_NE(csv.find("\r\n\"say \"\"hi\"\"\r\nthere\","), std::string::npos);
}

TEST(ConnectionExportTest, HtmlPagePassesAnHtmlParserAndEscapesNames)
{
    testsupport::TempDir dir;
    std::vector<TConnectionDetail> details = trickyDetails();
    // Characters no HTML page may hold: controls and noncharacters.
    details.push_back(detail("ctl\x01\x0b\x0c\x7f\xc2\x85\xef\xb7\x90\xef\xbf\xbe\xf4\x8f\xbf\xbf|\t\xc2\xa0",
                             at(2026, 12, 9, 9, 0), at(2026, 12, 9, 9, 0, 1), 1, "day", Outcome::charged, 3));
    // Both summaries get every record, the forbidden-character one included, so the summary tables
    // on the page are checked for escaping too.
    calc::ConnectionSummary days(calc::SummaryPeriod::day);
    calc::ConnectionSummary months(calc::SummaryPeriod::month);
    for (const TConnectionDetail& d : details) {
        days.add(d);
        months.add(d);
    }
    calc::HtmlReport report;
    report.title = "Ravelin: <connections.log>, 2026-12-01 to 2026-12-31";
    // The tabs and the one-space line must reach the page unchanged; the check at 128 looks for
    // the tab line followed by a line break.
    report.reportLines = {"properties: [default]", "day\t\t0s\t= 0.00EUR", " ", "total costs: \t0.00EUR"};
    // The report holds the records by pointer, so details must outlive every htmlPage call below.
    report.details = &details;
    report.days = days.rows();
    report.months = months.rows();
    // The length is passed explicitly so all eight chart bytes are kept; the page must embed them
    // base64-encoded in a PNG data URL, as checked at 129.
    report.chartPng = std::string("\x89PNG\r\n\x1a\n", 8);
    std::string eightReplaced;
    for (int i = 0; i < 8; ++i)
        eightReplaced += "\xEF\xBF\xBD";
    // The second pass clears the chart and sets the missing-chart text. That state is kept, so
    // each pass checks that exactly one of the data URL and the notice appears.
    for (const bool withChart : {true, false}) {
        if (!withChart) {
            report.chartPng.clear();
            report.chartMissing = "No chart: the chart program is missing.";
        }
        const std::string page = calc::htmlPage(report);
        testsupport::writeFile(dir.file("page.html"), page);
        // xmllint must both exit 0 and write nothing to stderr, so even a parser warning fails the
        // test.
        EXPECT_EQ(run("xmllint --html --noout '" + dir.file("page.html") + "' 2> '" + dir.file("lint.txt") + "'"), 0);
        EXPECT_EQ(testsupport::readFile(dir.file("lint.txt")), "");
        // No raw "<b>" anywhere on the page means names are escaped in the summary tables as well
        // as in the connection table.
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        EXPECT_NE(page.find("<td>caf\xC3\xA9 &lt;b&gt;&amp;</td>"), std::string::npos);
        // In the expected cell, every forbidden character before the bar is replaced by one
        // U+FFFD, eight in all, and the bar, the tab and what follows pass unchanged.
        EXPECT_NE(page.find("<td>ctl" + eightReplaced + "|\t\xC2\xA0</td>"), std::string::npos);
        EXPECT_NE(page.find("day\t\t0s\t= 0.00EUR\n"), std::string::npos);
        EXPECT_EQ(page.find("data:image/png;base64,iVBORw0KGgo=") != std::string::npos, withChart);
        EXPECT_EQ(page.find("No chart: the chart program is missing.") != std::string::npos, !withChart);
    }
}

// ravreport streams the connection rows in blocks while the log is priced
// and writes the head before them and the tail after them at the end: the
// same page as the one made of the kept records.
TEST(ConnectionExportTest, StreamedHtmlRowsMakeThePageOfTheRecords)
{
    std::vector<TConnectionDetail> details;
    // 300 copies of the five records, 1500 rows, enough for the writer to emit more than one
    // block; this is checked at 155.
    for (int copy = 0; copy < 300; ++copy)
        for (const TConnectionDetail& d : trickyDetails())
            details.push_back(d);
    calc::HtmlReport report;
    report.title = "Ravelin: connections.log";
    report.reportLines = {"properties: [default]"};
    std::string rows;
    int blocks = 0;
    calc::HtmlRowWriter writer([&](const std::string& bytes) {
        rows += bytes;
        ++blocks;
    });
    for (const TConnectionDetail& d : details)
        writer.add(d);
    writer.flush();
    EXPECT_GT(blocks, 1);
    // writer.total() carries the totals gathered over every added record for the tail. details is
    // attached only after the head is built, so the head cannot depend on the records.
    const std::string streamed = calc::htmlPageHead(report) + rows + calc::htmlPageTail(writer.total());
    report.details = &details;
    EXPECT_EQ(streamed, calc::htmlPage(report));
}

TEST(ConnectionExportTest, SummariesCountWhatAnIntervalCoveredByDayOrMonthOfTheClose)
{
    // The second record closes after midnight and counts on the day of its close. Account a's
    // later day therefore holds it (120 s, 0.25) and the free one (60 s): 2 connections, 180
    // seconds, 0.25. The unpriced record is left out. Totals: 4 connections, 60 + 180 + 60 = 300
    // s, 1 + 0.25 + 0.5 = 1.75.
    const std::vector<TConnectionDetail> details = {
        detail("b", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1), 60, "day", Outcome::charged, 0.5),
        detail("a", at(2026, 12, 7, 23, 59), at(2026, 12, 8, 0, 1), 120, "day", Outcome::charged, 0.25),
        detail("a", at(2026, 12, 8, 10, 0), at(2026, 12, 8, 10, 1), 60, "day", Outcome::free),
        detail("a", at(2026, 12, 8, 11, 0), at(2026, 12, 8, 11, 1), 60, "", Outcome::notPriced),
        detail("a", at(2026, 11, 30, 10, 0), at(2026, 11, 30, 10, 1), 60, "day", Outcome::charged, 1),
    };
    calc::ConnectionSummary days(calc::SummaryPeriod::day);
    calc::ConnectionSummary months(calc::SummaryPeriod::month);
    for (const TConnectionDetail& d : details) {
        days.add(d);
        months.add(d);
    }
    // Money with two decimals and the currency, and a total line.
    EXPECT_EQ(calc::summaryTable(days.rows(), calc::SummaryPeriod::day),
              "account  day         connections  seconds      cost\n"
              "a        2026-11-30            1       60  1.00 EUR\n"
              "a        2026-12-08            2      180  0.25 EUR\n"
              "b        2026-12-07            1       60  0.50 EUR\n"
              "total                          4      300  1.75 EUR\n");
    EXPECT_EQ(calc::summaryTable(months.rows(), calc::SummaryPeriod::month),
              "account  month    connections  seconds      cost\n"
              "a        2026-11            1       60  1.00 EUR\n"
              "a        2026-12            2      180  0.25 EUR\n"
              "b        2026-12            1       60  0.50 EUR\n"
              "total                       4      300  1.75 EUR\n");
    // The chart's data read back as written.
    const std::vector<calc::SummaryRow> back = calc::parseChartData(calc::chartData(days.rows()) + "broken line\n");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].account, "a");
    EXPECT_EQ(back[1].period, "2026-12-08");
    EXPECT_EQ(back[1].cost, 0.25);
}

TEST(ConnectionExportTest, ConnectionTableAlignsCharactersNotBytes)
{
    // The first name has one two-byte character, so its cell gets one more padding byte than
    // "bob". The close at .999 prints as :01, cut rather than rounded. The unpriced row shows no
    // interval or tacts and "not priced" as its cost, and the total sums 61 + 600 = 661 seconds.
    const std::vector<TConnectionDetail> details = {
        detail("caf\xC3\xA9", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1, 999), 61, "all", Outcome::charged, 0.12, 2),
        detail("bob", at(2026, 12, 7, 11, 0), at(2026, 12, 7, 11, 10), 600, "", Outcome::notPriced),
    };
    EXPECT_EQ(calc::connectionTable(details),
              "account  tariff           open                 close                seconds  interval  tacts        cost\n"
              "caf\xC3\xA9     caf\xC3\xA9.properties  2026-12-07 10:00:00  2026-12-07 10:01:01       61  all           2    0.12 EUR\n"
              "bob      bob.properties   2026-12-07 11:00:00  2026-12-07 11:10:00      600                   not priced\n"
              "total                                                                   661                     0.12 EUR\n");
}

// Amounts are shown as the report shows them, two decimals and the
// currency, whatever digits the tariff's prices leave; totals add the exact
// costs and round once. The CSV keeps the exact values.
TEST(ConnectionExportTest, MoneyHasTwoDecimalsAndTheCurrencyAndTotalsAddUp)
{
    // Each amount is rounded to two decimals, for example 0.4476 to 0.45 and 0.005 to 0.01.
    const struct {
        double amount;
        const char* text;
    } amounts[] = {{0.2, "0.20 EUR"}, {1.59, "1.59 EUR"}, {0.4476, "0.45 EUR"}, {43.1, "43.10 EUR"},
                   {0, "0.00 EUR"},   {0.005, "0.01 EUR"}, {1234.5, "1234.50 EUR"}};
    for (const auto& a : amounts)
        EXPECT_EQ(calc::moneyText(a.amount), a.text) << a.amount;

    const std::vector<TConnectionDetail> details = {
        detail("a", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1), 60, "day", Outcome::charged, 0.4476),
        detail("a", at(2026, 12, 7, 11, 0), at(2026, 12, 7, 11, 1), 60, "day", Outcome::charged, 0.4476),
        detail("b", at(2026, 12, 8, 10, 0), at(2026, 12, 8, 10, 1), 60, "day", Outcome::free),
    };
    EXPECT_EQ(calc::connectionCells(details[0])[7], "0.45 EUR");
    // The two exact costs add to 0.8952, which rounds once to 0.90. The seconds total counts all
    // three records, 180, the free one included.
    EXPECT_EQ(calc::connectionTotalCells(details),
              (std::vector<std::string>{"total", "", "", "", "180", "", "", "0.90 EUR"}));
    calc::ConnectionSummary days(calc::SummaryPeriod::day);
    for (const TConnectionDetail& d : details)
        days.add(d);
    // Summary totals count the free connection too, giving 3 connections.
    EXPECT_EQ(calc::summaryTotalCells(days.rows()),
              (std::vector<std::string>{"total", "", "3", "180", "0.90 EUR"}));
    std::string csv;
    calc::appendCsvRecord(csv, details[0]);
    // The CSV cost field keeps the exact 0.4476 and ends the record with CRLF.
    EXPECT_EQ(csv.substr(csv.rfind(',') + 1), "0.4476\r\n");

    calc::HtmlReport report;
    report.details = &details;
    report.days = days.rows();
    const std::string page = calc::htmlPage(report);
    EXPECT_NE(page.find("<td class=\"n\">0.45 EUR</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tfoot>\n<tr><td>total</td><td></td><td class=\"n\">3</td><td class=\"n\">180</td>"
                        "<td class=\"n\">0.90 EUR</td></tr>\n</tfoot>"),
              std::string::npos)
        << page;
}

TEST(ConnectionExportTest, NumbersAndText)
{
    const struct {
        double value;
        const char* text;
    } numbers[] = {
        {0, "0"}, {0.12, "0.12"}, {0.061, "0.061"}, {3, "3"}, {-0.0005, "-0.0005"},
        {0.600000000000001, "0.6"}, {1234567.5, "1234567.5"}, {1e-12, "0"}, {12.5, "12.5"},
    };
    // numberText drops trailing zeros and noise far below the value: 0.600000000000001 gives "0.6"
    // and 1e-12 gives "0". Small real values such as -0.0005 keep their digits and sign.
    for (const auto& row : numbers)
        EXPECT_EQ(calc::numberText(row.value), row.text) << row.value;

    EXPECT_EQ(calc::utf8Text("plain"), "plain");
    EXPECT_EQ(calc::utf8Text("\xE2\x82\xAC \xF0\x9F\x98\x80"), "\xE2\x82\xAC \xF0\x9F\x98\x80");
    // A lone continuation byte, a cut sequence, an overlong form and a surrogate.
    EXPECT_EQ(calc::utf8Text("a\x80" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80"),
              "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(calc::isoDateTime(at(2026, 2, 3, 4, 5, 6, 7)), "2026-02-03T04:05:06.007");
    // A NaN time, standing for a time that is not set, gives an empty text.
    EXPECT_EQ(calc::isoDateTime(std::nan("")), "");
    // Base64 padding: two input bytes give one '=', four give two.
    EXPECT_EQ(calc::base64("Ma"), "TWE=");
    EXPECT_EQ(calc::base64("Man!"), "TWFuIQ==");
}

} // namespace
