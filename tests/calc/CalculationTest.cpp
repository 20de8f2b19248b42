// The one calculation interface: the same report as the window's run,
// runs that only look at the log, budgets over a billing period that
// crosses a month's end, and the comparison of tariffs worked by hand.
#include "calc/BudgetCheck.h"
#include "calc/Calculation.h"

#include "calc/HeadlessView.h"
#include "calc/TMainForm.h"
#include "tests/calc/CalcFixture.h"

#include "debug/TDebugReader.h"

namespace {

using calctest::at;

class CalculationTest : public calctest::CalcFixture {
protected:
    void SetUp() override
    {
        CalcFixture::SetUp();
        writeFile("acct.properties", calctest::acctTariff);
    }

    calc::RunRequest december() const
    {
        calc::RunRequest request;
        request.logFile = dir.file("connections.log");
        request.from = at(2026, 12, 1, 0, 0);
        request.to = at(2026, 12, 31, 23, 59, 59, 999);
        return request;
    }

    static std::vector<std::string> withoutTime(std::vector<std::string> lines)
    {
        if (!lines.empty() && lines.back().rfind("time: ", 0) == 0)
            lines.pop_back();
        return lines;
    }
};

TEST_F(CalculationTest, GivesTheWindowsReportRecordsAndSummaries)
{
    calctest::writeLog(dir.file("connections.log"), {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                                                     {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                                                     {"open connection @acct", at(2026, 12, 8, 10, 0)},
                                                     {"close connection @acct", at(2026, 12, 8, 10, 1, 1)}});
    calc::RunRequest request = december();
    request.keepRecords = true;
    request.keepSummaries = true;
    request.keepTotals = true;
    const calc::RunResult run = calc::calculate(request);
    EXPECT_EQ(withoutTime(run.reportLines), calctest::acctReportLines);
    ASSERT_EQ(run.records.size(), 2u);
    EXPECT_EQ(run.records[1].cost, 0.12);
    ASSERT_EQ(run.days.size(), 2u);
    ASSERT_EQ(run.months.size(), 1u);
    EXPECT_DOUBLE_EQ(run.months[0].cost, 0.24);
    EXPECT_DOUBLE_EQ(run.totals.accounts().at("acct").costs, 0.24);
    EXPECT_EQ(run.currencies.at("acct.properties"), "EUR");

    // The window's run gives the same lines.
    HeadlessView view;
    TMainForm form(view);
    form.FormCreate();
    view.from = request.from;
    view.to = request.to;
    ASSERT_TRUE(form.calculateActionExecute());
    EXPECT_EQ(withoutTime(view.memo), withoutTime(run.reportLines));
}

TEST_F(CalculationTest, ARunThatOnlyLooksLeavesADamagedLogAsItIs)
{
    calctest::writeLog(dir.file("connections.log"), {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                                                     {"link quality poor", at(2026, 12, 7, 10, 0, 30)},
                                                     {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                                                     {"close connection @acct", at(2026, 12, 7, 10, 2, 1)}});
    const std::string before = testsupport::readFile(dir.file("connections.log"));
    calc::RunRequest request = december();
    request.storeRepairs = false;
    request.keepTotals = true;
    const calc::RunResult looked = calc::calculate(request);
    EXPECT_EQ(testsupport::readFile(dir.file("connections.log")), before);
    EXPECT_TRUE(traces(0).empty());
    // Priced as the repair leaves it: one connection of 61 s.
    EXPECT_DOUBLE_EQ(looked.totals.accounts().at("acct").costs, 0.12);
    const calc::RunResult repaired = calc::calculate(december());
    EXPECT_NE(testsupport::readFile(dir.file("connections.log")), before);
    EXPECT_EQ(traces(0).size(), 2u);
    EXPECT_EQ(withoutTime(repaired.reportLines), withoutTime(looked.reportLines));
}

TEST_F(CalculationTest, AFailureReadsAsTheWindowsRunFailure)
{
    calc::RunRequest request = december();
    request.logFile = dir.file("missing.log");
    EXPECT_EQ(testsupport::failureOf([&] { calc::calculate(request); }),
              "IOException: TMainForm.readLog: (IOException) TBinaryReader.read: (FileNotFoundException) File '" +
                  dir.file("missing.log") + "' not found.");
}

// A billing period from the 15th over the year's end: as of 14 January it
// holds the connections that closed from 15 December to then.
TEST_F(CalculationTest, BudgetOfAPeriodFromThe15thOverTheMonthsEnd)
{
    writeFile("acct.properties", calctest::acctTariff + "budget.amount=1\nbudget.periodStart=15\n");
    const auto connection = [](TDateTime open) {
        return std::vector<std::pair<std::string, TDateTime>>{{"open connection @acct", open},
                                                              {"close connection @acct", open + 61.0 / 86400}};
    };
    std::vector<std::pair<std::string, TDateTime>> log;
    for (const TDateTime open : {at(2026, 12, 14, 23, 58), at(2026, 12, 15, 0, 0), at(2026, 12, 31, 23, 59),
                                 at(2027, 1, 14, 11, 0), at(2027, 1, 14, 13, 0), at(2027, 1, 15, 9, 0)}) {
        const auto entries = connection(open);
        log.insert(log.end(), entries.begin(), entries.end());
    }
    calctest::writeLog(dir.file("connections.log"), log);
    const std::vector<calc::BudgetStatus> statuses =
        calc::budgetStatuses(dir.file("connections.log"), {"acct", "guest"}, at(2027, 1, 14, 12, 0), true);
    ASSERT_EQ(statuses.size(), 1u); // guest's default tariff has no budget
    const calc::BudgetStatus& status = statuses[0];
    EXPECT_EQ(calc::isoDateTime(status.period.first), "2026-12-15T00:00:00.000");
    EXPECT_EQ(calc::isoDateTime(status.period.last), "2027-01-14T23:59:59.999");
    // 15 Dec, 31 Dec (closed on 1 Jan) and 14 Jan 11:00: three of 0.12.
    EXPECT_DOUBLE_EQ(status.costs, 0.36);
    EXPECT_EQ(status.elapsedDays(), 31);
    EXPECT_DOUBLE_EQ(status.projection(), 0.36);
    EXPECT_EQ(status.mostExpensive.size(), 3u);
    EXPECT_EQ(calc::thresholdsReached(status.budget, status.costs), std::vector<int>{});
}

// Two accounts priced under two tariffs worked by hand. The log, all on
// Monday 7 December 2026: acct 10:00-10:01:01 (61 s) and 20:00-20:30 (1800
// s); mobile 10:00-10:00:30 (30 s).
//   own:   acct by acct.properties (0.06 per started minute): 2 + 30
//          minutes = 1.92; mobile by the default tariff, which costs nothing.
//   peak:  0.10 per started minute from 08:00 to 19:59:59, 0.01 per second
//          in the evening, 600 s free time per account: acct's 61 s fit in
//          the free time, its 1800 s do not (61 + 1800 > 600) and cost
//          18.00; mobile's 30 s are free.
//   second: per second at 0.001: 1861 s = 1.861 for acct, 0.03 for mobile.
TEST_F(CalculationTest, ComparesTariffsWorkedByHand)
{
    writeFile("peak.properties", "names=day, evening\nfreeTime=600\n"
                                 "day.startTime=08:00\nday.endTime=19:59:59\nday.startDay=Monday\n"
                                 "day.endDay=Sunday\nday.isTacted=true\nday.tactDuration=60\nday.costs=0.10\n"
                                 "evening.startTime=20:00\nevening.endTime=23:59:59\nevening.startDay=Monday\n"
                                 "evening.endDay=Sunday\nevening.isTacted=false\nevening.costs=0.01\n");
    writeFile("second.properties", "names=all\ncurrency=EUR\n"
                                   "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\n"
                                   "all.endDay=Sunday\nall.isTacted=false\nall.costs=0.001\n");
    calctest::writeLog(dir.file("connections.log"), {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                                                     {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                                                     {"open connection @mobile", at(2026, 12, 7, 10, 0)},
                                                     {"close connection @mobile", at(2026, 12, 7, 10, 0, 30)},
                                                     {"open connection @acct", at(2026, 12, 7, 20, 0)},
                                                     {"close connection @acct", at(2026, 12, 7, 20, 30)}});
    calc::RunRequest ordinary = december();
    ordinary.keepTotals = true;
    const calc::RunResult own = calc::calculate(ordinary);
    const std::vector<calc::AccountComparison> comparisons =
        calc::compareTariffFiles(december(), own, {"peak.properties", "second.properties"});
    EXPECT_EQ(calc::comparisonTable(comparisons),
              "compare tariffs: acct\n"
              "tariff                     total  difference\n"
              "second.properties       1.86 EUR   -0.06 EUR\n"
              "acct.properties (own)   1.92 EUR    0.00 EUR\n"
              "peak.properties        18.00 EUR  +16.08 EUR\n"
              "\n"
              "compare tariffs: mobile\n"
              "tariff                total  difference\n"
              "default (own)      0.00 EUR    0.00 EUR\n"
              "peak.properties    0.00 EUR    0.00 EUR\n"
              "second.properties  0.03 EUR   +0.03 EUR\n");
    // The comparison only looked: the log and the report are the run's.
    EXPECT_TRUE(traces(0).empty());

    calc::RunRequest request = december();
    EXPECT_EQ(testsupport::failureOf([&] { calc::compareTariffFiles(request, own, {"none.properties"}); }).rfind(
                  "IOException: TMainForm.readLog: (InvalidPropertiesException) TProperty: Textfile: none.properties",
                  0),
              0u);
}

} // namespace
