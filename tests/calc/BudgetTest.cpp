// Budgets as data and text: the keys of a tariff file, the billing period
// around a date, thresholds, projection, the alert mail and the table.
#include "calc/Budget.h"
#include "calc/ConnectionExport.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Feeds the text to parseLine line by line, so a test can write tariff keys inline as they would
// stand in a file.
std::unique_ptr<TProperties> propertiesOf(const std::string& text)
{
    auto properties = std::make_unique<TProperties>();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        properties->parseLine(line);
    return properties;
}

TDateTime day(int year, int month, int d)
{
    return platform::encodeDate(year, month, d);
}

TEST(ReadBudget, NoAmountIsNoBudget)
{
    // Without budget.amount there is no budget, even when other keys are present.
    EXPECT_FALSE(calc::readBudget(*propertiesOf("names=all\n"), "t.properties"));
}

TEST(ReadBudget, DefaultsAndFullForm)
{
    // Only the amount is given, so the rest take their defaults: period from the 1st, alerts at 80
    // and 100, no recipients.
    const auto plain = calc::readBudget(*propertiesOf("budget.amount=25\n"), "t.properties");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->amount, 25);
    EXPECT_EQ(plain->periodStart, 1);
    EXPECT_EQ(plain->alerts, (std::vector<int>{80, 100}));
    EXPECT_TRUE(plain->recipients.empty());

    // Spaces around keys and values are trimmed, and "50%" reads as 50. The list "100, 50%,80 ,50"
    // comes out sorted with its duplicate dropped, as 50, 80, 100.
    const auto full = calc::readBudget(*propertiesOf("budget.amount = 12.50\n"
                                                    "budget.periodStart=15\n"
                                                    "budget.alerts=100, 50%,80 ,50\n"
                                                    "budget.recipients=ops@ravelin.test, me@ravelin.test\n"),
                                       "t.properties");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->amount, 12.5);
    EXPECT_EQ(full->periodStart, 15);
    EXPECT_EQ(full->alerts, (std::vector<int>{50, 80, 100}));
    // Recipients are split at commas and trimmed, keeping their order.
    EXPECT_EQ(full->recipients, (std::vector<std::string>{"ops@ravelin.test", "me@ravelin.test"}));
}

// One bad-budget case: the test name, the properties text, and the exact exception message
// expected.
struct BadBudget {
    const char* name;
    const char* properties;
    const char* message;
};

// Cases print as their names (the test's name shows them, not their bytes).
void PrintTo(const BadBudget& c, std::ostream* out)
{
    *out << c.name;
}

class ReadBadBudget : public testing::TestWithParam<BadBudget> {};

// Every case is read under the file name dialup.properties, and each message names that file, the
// key and the raw value as written.
TEST_P(ReadBadBudget, NamesFileKeyAndValue)
{
    const auto properties = propertiesOf(GetParam().properties);
    EXPECT_EQ(testsupport::messageOf<IllegalPropertyValueException>(
                  [&] { calc::readBudget(*properties, "dialup.properties"); }),
              GetParam().message);
}

// An amount must be above 0, with a point as decimal separator and digits after it; periodStart is
// a day from 1 to 28; alerts are whole percentages from 1 to 9999 with no empty item; recipients
// are bare addresses with an @. Any budget key without an amount is refused.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadBadBudget,
    testing::Values(
        BadBudget{"amountZero", "budget.amount=0\n",
                  "Budget: dialup.properties: budget.amount '0' is no amount above 0."},
        BadBudget{"amountNegative", "budget.amount=-5\n",
                  "Budget: dialup.properties: budget.amount '-5' is no amount above 0."},
        BadBudget{"amountComma", "budget.amount=12,50\n",
                  "Budget: dialup.properties: budget.amount '12,50' is no amount above 0."},
        BadBudget{"amountEmpty", "budget.amount=\n",
                  "Budget: dialup.properties: budget.amount '' is no amount above 0."},
        BadBudget{"amountTrailingPoint", "budget.amount=12.\n",
                  "Budget: dialup.properties: budget.amount '12.' is no amount above 0."},
        BadBudget{"periodStartZero", "budget.amount=5\nbudget.periodStart=0\n",
                  "Budget: dialup.properties: budget.periodStart '0' is not a day from 1 to 28."},
        BadBudget{"periodStart29", "budget.amount=5\nbudget.periodStart=29\n",
                  "Budget: dialup.properties: budget.periodStart '29' is not a day from 1 to 28."},
        BadBudget{"periodStartWord", "budget.amount=5\nbudget.periodStart=first\n",
                  "Budget: dialup.properties: budget.periodStart 'first' is not a day from 1 to 28."},
        BadBudget{"alertsEmptyItem", "budget.amount=5\nbudget.alerts=80,,100\n",
                  "Budget: dialup.properties: budget.alerts '80,,100' is not a list of percentages from 1 "
                  "to 9999."},
        BadBudget{"alertsZero", "budget.amount=5\nbudget.alerts=0\n",
                  "Budget: dialup.properties: budget.alerts '0' is not a list of percentages from 1 to 9999."},
        BadBudget{"alertsFraction", "budget.amount=5\nbudget.alerts=80.5\n",
                  "Budget: dialup.properties: budget.alerts '80.5' is not a list of percentages from 1 to "
                  "9999."},
        BadBudget{"recipientWithoutAt", "budget.amount=5\nbudget.recipients=ops@ravelin.test, ops\n",
                  "Budget: dialup.properties: budget.recipients 'ops@ravelin.test, ops' is not a list of mail "
                  "addresses."},
        BadBudget{"recipientWithName", "budget.amount=5\nbudget.recipients=Ops <ops@ravelin.test>\n",
                  "Budget: dialup.properties: budget.recipients 'Ops <ops@ravelin.test>' is not a list of "
                  "mail addresses."},
        BadBudget{"keyWithoutAmount", "budget.periodStart=15\n",
                  "Budget: dialup.properties: budget.periodStart '15' needs budget.amount."}),
    [](const testing::TestParamInfo<BadBudget>& info) { return std::string(info.param.name); });

// One period case: a moment inside the period, the start day, the expected first and last moments
// as isoDateTime text, and the day count.
struct PeriodCase {
    const char* name;
    TDateTime when;
    int periodStart;
    const char* first;
    const char* last;
    int days;
};

void PrintTo(const PeriodCase& c, std::ostream* out)
{
    *out << c.name;
}

class BillingPeriods : public testing::TestWithParam<PeriodCase> {};

TEST_P(BillingPeriods, ContainTheDate)
{
    const PeriodCase& c = GetParam();
    const calc::BillingPeriod period = calc::billingPeriodContaining(c.when, c.periodStart);
    EXPECT_EQ(calc::isoDateTime(period.first), c.first);
    EXPECT_EQ(calc::isoDateTime(period.last), c.last);
    EXPECT_EQ(period.days, c.days);
}

// A period runs from periodStart at 00:00 to the last millisecond before that day in the next
// month. Starting on the 15th, 2 March 2026 falls before 15 March, so its period is 15 February to
// 14 March, 28 days. In 2028, a start on the 28th gives 28 February to 27 March, which is 29 days.
INSTANTIATE_TEST_SUITE_P(
    Dates, BillingPeriods,
    testing::Values(
        PeriodCase{"firstOfMonth", day(2026, 12, 1), 1, "2026-12-01T00:00:00.000", "2026-12-31T23:59:59.999", 31},
        PeriodCase{"lastMomentOfMonth", day(2026, 12, 31) + platform::encodeTime(23, 59, 59, 999), 1,
                   "2026-12-01T00:00:00.000", "2026-12-31T23:59:59.999", 31},
        PeriodCase{"fromThe15thOverTheYearsEnd", day(2026, 12, 20), 15, "2026-12-15T00:00:00.000",
                   "2027-01-14T23:59:59.999", 31},
        PeriodCase{"beforeThe15thInJanuary", day(2027, 1, 14) + platform::encodeTime(12, 0, 0, 0), 15,
                   "2026-12-15T00:00:00.000", "2027-01-14T23:59:59.999", 31},
        PeriodCase{"onThe15th", day(2027, 1, 15), 15, "2027-01-15T00:00:00.000", "2027-02-14T23:59:59.999", 31},
        PeriodCase{"overFebruary", day(2026, 3, 2), 15, "2026-02-15T00:00:00.000", "2026-03-14T23:59:59.999", 28},
        PeriodCase{"overLeapFebruary", day(2028, 2, 29), 28, "2028-02-28T00:00:00.000", "2028-03-27T23:59:59.999",
                   29},
        PeriodCase{"the28thInJanuary", day(2027, 1, 27), 28, "2026-12-28T00:00:00.000", "2027-01-27T23:59:59.999",
                   31}),
    [](const testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

TEST(BudgetThresholds, ReachedToTheCent)
{
    calc::Budget budget;
    budget.amount = 20;
    budget.alerts = {50, 80, 100};
    // 50 % of 20 is 10.00, so 9.99 reaches nothing and 10 reaches exactly 50.
    EXPECT_EQ(calc::thresholdsReached(budget, 9.99), (std::vector<int>{}));
    EXPECT_EQ(calc::thresholdsReached(budget, 10), (std::vector<int>{50}));
    // 0.1 added 160 times is 15.999999999999... : the cents count.
    double costs = 0;
    for (int i = 0; i < 160; ++i)
        costs += 0.1;
    // The sum lies just under 16.00, which is 80 %. Getting 80 shows that costs are compared
    // rounded to cents, not as the raw double.
    EXPECT_EQ(calc::thresholdsReached(budget, costs), (std::vector<int>{50, 80}));
    EXPECT_EQ(calc::thresholdsReached(budget, 25), (std::vector<int>{50, 80, 100}));
}

// dialup has a budget of 20 from the 15th, with the period around 20 December seen at 09:30 that
// day and costs of 16.40. Three connections are offered with room for two, so the free one at
// 11:00 is not kept.
calc::BudgetStatus exampleStatus()
{
    calc::BudgetStatus status;
    status.account = "dialup";
    status.budget.amount = 20;
    status.budget.periodStart = 15;
    status.period = calc::billingPeriodContaining(day(2026, 12, 20), 15);
    status.asOf = day(2026, 12, 20) + platform::encodeTime(9, 30, 0, 0);
    status.costs = 16.4;
    TConnectionDetail detail;
    detail.account = "dialup";
    detail.outcome = TConnectionDetail::Outcome::charged;
    for (const auto& [hour, seconds, interval, cost] :
         std::vector<std::tuple<int, int, const char*, double>>{
             {21, 400, "evening", 0.2}, {10, 5400, "day", 16.2}, {11, 0, "day", 0}}) {
        detail.openTime = day(2026, 12, 18) + platform::encodeTime(hour, 0, 0, 0);
        detail.seconds = seconds;
        detail.interval = interval;
        detail.cost = cost;
        calc::keepMostExpensive(status.mostExpensive, detail, 2);
    }
    return status;
}

TEST(BudgetStatus, ElapsedDaysPercentAndProjection)
{
    const calc::BudgetStatus status = exampleStatus();
    // From 15 to 20 December, counting both days, is 6.
    EXPECT_EQ(status.elapsedDays(), 6);
    EXPECT_DOUBLE_EQ(status.percent(), 82);
    // The projection is costs / elapsed days × period days: 16.4 / 6 × 31 ≈ 84.73, the figure
    // shown in the mail and the table.
    EXPECT_DOUBLE_EQ(status.projection(), 16.4 / 6 * 31);
    calc::BudgetStatus late = status;
    late.asOf = day(2027, 3, 1); // long after the period: every day has passed
    // Past the period's end, the elapsed days stop at the period's 31, so the projection equals
    // the costs.
    EXPECT_EQ(late.elapsedDays(), 31);
    EXPECT_DOUBLE_EQ(late.projection(), 16.4);
}

TEST(BudgetMail, SubjectAndBodyByteForByte)
{
    const calc::BudgetStatus status = exampleStatus();
    // The amount has two decimals, and the currency is EUR because exampleStatus leaves it unset.
    EXPECT_EQ(calc::alertSubject(status, 80), "Ravelin budget: dialup at 80 % of 20.00 EUR");
    // The alerts line shows the default 80 and 100, since exampleStatus does not set
    // budget.alerts. The rows are the kept connections, dearest first.
    const std::vector<std::string> expected = {
        "The costs of the account dialup have reached 80 % of its budget.",
        "",
        "Billing period:  2026-12-15 to 2027-01-14 (31 days, 6 elapsed)",
        "Costs so far:    16.40 EUR (82 % of the budget)",
        "Projection:      84.73 EUR by 2027-01-14",
        "Budget:          20.00 EUR, alerts at 80 %, 100 %",
        "",
        "The most expensive connections of the period:",
        "open                 seconds  interval       cost",
        "2026-12-18 10:00:00     5400  day       16.20 EUR",
        "2026-12-18 21:00:00      400  evening    0.20 EUR",
    };
    EXPECT_EQ(calc::alertBody(status, 80), expected);

    calc::BudgetStatus quiet = status;
    quiet.mostExpensive.clear();
    quiet.currency = "CHF";
    // With no connections kept, the body ends at the Budget line, and the status's currency
    // replaces EUR.
    EXPECT_EQ(calc::alertBody(quiet, 100).back(), "Budget:          20.00 CHF, alerts at 80 %, 100 %");
}

TEST(BudgetTable, OneRowPerAccount)
{
    calc::BudgetStatus other = exampleStatus();
    other.account = "mobile";
    other.costs = 0;
    other.budget.amount = 5;
    // Columns are padded to fit their widest entry. mobile, with no costs, shows 0 % and a
    // projection of 0.00.
    EXPECT_EQ(calc::budgetTable({exampleStatus(), other}),
              "account  period                       budget      costs  used  projection\n"
              "dialup   2026-12-15 to 2027-01-14  20.00 EUR  16.40 EUR  82 %   84.73 EUR\n"
              "mobile   2026-12-15 to 2027-01-14   5.00 EUR   0.00 EUR   0 %    0.00 EUR\n");
}

TEST(MostExpensive, KeepsTheDearestInOrder)
{
    std::vector<TConnectionDetail> kept;
    TConnectionDetail detail;
    // With room for four: 0.5 and 2.0 come in, then the second 0.5, then 3.0. After that, 1.0 and
    // the second 2.0 push both 0.5s out, and 0.1 is too cheap to be kept.
    for (const double cost : {0.5, 2.0, 0.5, 3.0, 1.0, 2.0, 0.1}) {
        detail.cost = cost;
        // seconds tags each entry with the kept count when it was offered. Only the costs are
        // checked below.
        detail.seconds = static_cast<int64_t>(kept.size());
        calc::keepMostExpensive(kept, detail, 4);
    }
    std::vector<double> costs;
    for (const TConnectionDetail& k : kept)
        costs.push_back(k.cost);
    EXPECT_EQ(costs, (std::vector<double>{3.0, 2.0, 2.0, 1.0}));
}

} // namespace
