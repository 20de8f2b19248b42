/*
 * Checks importKpppRules, which turns a kppp rule set into a tariff (written by tariffFileText),
 * holiday entries, notes and omissions. One full rule set pins the whole output, parameterised
 * cases pin the message for each line that cannot be read, and further tests cover parts that are
 * left out, a weekday range over the end of the week, date ranges expanded day by day, and the
 * exact decimal sum in addDecimals.
 */
#include "import/ImportFormat.h"
#include "import/KpppRules.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace imports;

namespace {

// Fixes the rule file's name, which prefixes every message as "net.rst:N:", and the holiday file
// name that the tariff refers to.
KpppRulesImport import(const std::string& text)
{
    return importKpppRules(text, "net.rst", "net-holidays.properties");
}

// A rule set with every keyword: blanks and tabs anywhere, a CR LF line,
// a comment, a rule past midnight, dates and Easter days.
const char* const fullRuleSet =
    "# a rule set made for this test\n"
    "name = Test Net\r\n"
    "currency_symbol = CHF\n"
    "currency_position = right\n"
    "currency_digits = 2\n"
    "per_connection = 0.05\n"
    "minimum_costs = 0.20\n"
    "flat_init_costs = (0.12, 30)\n"
    "default = (0.04, 60)\n"
    "on (monday..friday) between (8:00..17:59) use (0.06, 60)\n"
    "on\t(monday..friday) between (22:00..5:59) use (0.02, 120, 600)\n"
    "on (12/25, 26.12, easter+1) between () use (0.01, 240)\n";

// Besides each keyword, this set has a blank-separated name, a CR LF ending, a tab after on, a
// night band past midnight with a third use value, and a day.month date mixed with month/day and
// Easter ones.
TEST(KpppRules, FullRuleSetBecomesTactPricedTariffInReverseOrder)
{
    const KpppRulesImport result = import(fullRuleSet);
    // The blank in "Test Net" is removed.
    EXPECT_EQ(result.name, "TestNet");
    EXPECT_TRUE(result.omissions.empty());
    // Intervals are named lineN after their source line and stand last-first: kppp's last matching
    // rule wins, while here the first covering interval wins. per_connection and minimum_costs go
    // into every interval (0.20 written as 0.2). flat_init_costs becomes a last flatinit interval:
    // one 30 s unit at cost 0 with a fee of 0.05 + 0.12 = 0.17, and every other interval starts at
    // fromSecond=30, except where a third use value such as 600 replaces it. The band from 22:00
    // to 5:59 is split at midnight into _1 and _2, and a dates-only rule runs all day with Holiday
    // as both its start and end day.
    EXPECT_EQ(tariffFileText(result.tariff),
              "# Imported from the kppp rule set net.rst (TestNet).\n"
              "# Each unit is priced at its start; the rules stand in reverse order,\n"
              "# since the first interval that covers a moment wins here.\n"
              "pricing=tacts\n"
              "currency=CHF\n"
              "holidays=net-holidays.properties\n"
              "names=line12, line11_1, line11_2, line10, default, flatinit\n"
              "\n"
              "# line 12: on(12/25,26.12,easter+1)between()use(0.01,240)\n"
              "line12.startTime=00:00:00\n"
              "line12.endTime=23:59:59\n"
              "line12.startDay=Holiday\n"
              "line12.endDay=Holiday\n"
              "line12.isTacted=true\n"
              "line12.tactDuration=240\n"
              "line12.costs=0.01\n"
              "line12.connectionFee=0.05\n"
              "line12.minimumCosts=0.2\n"
              "line12.fromSecond=30\n"
              "\n"
              "# line 11: on(monday..friday)between(22:00..5:59)use(0.02,120,600)\n"
              "line11_1.startTime=22:00:00\n"
              "line11_1.endTime=23:59:59\n"
              "line11_1.startDay=Monday\n"
              "line11_1.endDay=Friday\n"
              "line11_1.isTacted=true\n"
              "line11_1.tactDuration=120\n"
              "line11_1.costs=0.02\n"
              "line11_1.connectionFee=0.05\n"
              "line11_1.minimumCosts=0.2\n"
              "line11_1.fromSecond=600\n"
              "\n"
              "line11_2.startTime=00:00:00\n"
              "line11_2.endTime=05:59:59\n"
              "line11_2.startDay=Monday\n"
              "line11_2.endDay=Friday\n"
              "line11_2.isTacted=true\n"
              "line11_2.tactDuration=120\n"
              "line11_2.costs=0.02\n"
              "line11_2.connectionFee=0.05\n"
              "line11_2.minimumCosts=0.2\n"
              "line11_2.fromSecond=600\n"
              "\n"
              "# line 10: on(monday..friday)between(8:00..17:59)use(0.06,60)\n"
              "line10.startTime=08:00:00\n"
              "line10.endTime=17:59:59\n"
              "line10.startDay=Monday\n"
              "line10.endDay=Friday\n"
              "line10.isTacted=true\n"
              "line10.tactDuration=60\n"
              "line10.costs=0.06\n"
              "line10.connectionFee=0.05\n"
              "line10.minimumCosts=0.2\n"
              "line10.fromSecond=30\n"
              "\n"
              "# line 9: default=(0.04,60)\n"
              "default.startTime=00:00:00\n"
              "default.endTime=23:59:59\n"
              "default.startDay=Monday\n"
              "default.endDay=Sunday\n"
              "default.isTacted=true\n"
              "default.tactDuration=60\n"
              "default.costs=0.04\n"
              "default.connectionFee=0.05\n"
              "default.minimumCosts=0.2\n"
              "default.fromSecond=30\n"
              "\n"
              "# line 8: the first 30 seconds cost 0.12\n"
              "flatinit.startTime=00:00:00\n"
              "flatinit.endTime=23:59:59\n"
              "flatinit.startDay=Monday\n"
              "flatinit.endDay=Sunday\n"
              "flatinit.isTacted=true\n"
              "flatinit.tactDuration=30\n"
              "flatinit.costs=0\n"
              "flatinit.connectionFee=0.17\n"
              "flatinit.minimumCosts=0.2\n");
    // The first argument becomes "# " header lines. 12/25 and 26.12 both come out as MM-DD and are
    // named d plus the digits; easter+1 is named easterplus1.
    EXPECT_EQ(holidayFileText({"h"}, result.holidays),
              "# h\n"
              "names=d1225, d1226, easterplus1\n"
              "\n"
              "d1225.date=12-25\n"
              "\n"
              "d1226.date=12-26\n"
              "\n"
              "easterplus1.date=easter+1\n");
    // Only the Easter note: the rest is read as kppp reads it.
    ASSERT_EQ(result.notes.size(), 1u);
    // rfind with position 0 is a starts-with test, so only the start of the note is pinned.
    EXPECT_EQ(result.notes[0].rfind("net.rst:12: Easter is that of each connection's own year", 0), 0u);
}

// Lines kppp would not read: the file cannot be imported, and the message
// names the line.
struct BadLine {
    // Used as the suffix of the generated test name.
    const char* name;
    // Written as the rule file's second line.
    const char* line;
    // The expected message after the "net.rst:2: " prefix.
    const char* message;
};

class KpppRulesBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(KpppRulesBadLine, FailsNamingTheLine)
{
    const std::string text = std::string("name=x\n") + GetParam().line + "\n";
    EXPECT_EQ(testsupport::messageOf<ImportFormatException>([&] { import(text); }),
              std::string("net.rst:2: ") + GetParam().message);
}

// Among the cases: 24:00 is refused as a time even at the start of a range, minutes need two
// digits, a range may not mix a date with an Easter day, easter+400 is out of range, a unit of 0
// seconds is refused, default takes exactly two values and use two or three.
INSTANTIATE_TEST_SUITE_P(
    Lines, KpppRulesBadLine,
    ::testing::Values(
        BadLine{"UnknownKeyword", "flat_rate=1", "unknown keyword 'flat_rate'"},
        BadLine{"NoKeyword", "monday", "cannot read 'monday'"},
        BadLine{"NoBetween", "on(monday)use(1,60)", "a rule reads on(DAYS)between(TIMES)use(COSTS,SECONDS)"},
        BadLine{"UnknownDay", "on(moonday)between()use(1,60)",
                "'moonday' is no weekday, date or Easter day (or no range of them)"},
        BadLine{"February30", "on(02/30)between()use(1,60)",
                "'02/30' is no weekday, date or Easter day (or no range of them)"},
        BadLine{"MixedRange", "on(12/24..easter)between()use(1,60)",
                "'12/24..easter' is no weekday, date or Easter day (or no range of them)"},
        BadLine{"EasterTooFar", "on(easter+400)between()use(1,60)",
                "'easter+400' is no weekday, date or Easter day (or no range of them)"},
        BadLine{"Hour25", "on()between(8:00..25:00)use(1,60)", "'25:00' is no time H:MM"},
        BadLine{"StartAt24", "on()between(24:00..1:00)use(1,60)", "'24:00' is no time H:MM"},
        BadLine{"OneMinuteDigit", "on()between(8:0..9:00)use(1,60)", "'8:0' is no time H:MM"},
        BadLine{"NoRange", "on()between(8:00)use(1,60)", "'8:00' is no time range H:MM..H:MM"},
        BadLine{"NegativeCosts", "on()between()use(-1,60)", "the costs '-1' is no amount"},
        BadLine{"ZeroUnit", "on()between()use(1,0)", "the unit '0' is no positive number of seconds"},
        BadLine{"OneValue", "default=(1)", "default takes 2 values"},
        BadLine{"FourValues", "on()between()use(1,60,1,2)", "use takes 2 or 3 values"},
        BadLine{"NoParentheses", "flat_init_costs=1,60", "flat_init_costs needs its values in parentheses"},
        BadLine{"UnclosedUse", "on()between()use(1,60", "use( is not closed"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return info.param.name; });

// What a tariff cannot say is left out and named with its line; the rest
// is imported.
TEST(KpppRules, LeftOutPartsAreNamedWithTheirLines)
{
    const KpppRulesImport result = import("default=(0.05,60)\n"
                                          "on(saturday)between()use(0.03,60)max(2.00)\n"
                                          "on(monday)between()use(0.03,0.5)\n"
                                          "on(12/24)between()use(0.01,60)\n"
                                          "on(12/24,12/31)between()use(0.02,60)\n");
    EXPECT_EQ(result.omissions,
              (std::vector<std::string>{
                  "net.rst:2: left out: 'max(2.00)' after use(...)",
                  "net.rst:3: left out: the rule's unit of 0.5 seconds is no whole number of seconds",
                  "net.rst:4: left out: this rule's dates alone; its price holds on every holiday of "
                  "the holiday file (2 dates), since a tariff has one set of holidays"}));
    std::vector<std::string> names;
    for (const TariffInterval& interval : result.tariff.intervals)
        names.push_back(interval.name);
    // line3 has no interval, and the rest stand in reverse order behind each other.
    EXPECT_EQ(names, (std::vector<std::string>{"line5", "line4", "line2", "default"}));
}

// kppp's own mistakes are not copied: a weekday range over the week's end
// covers the days it names, in two intervals, and says so.
TEST(KpppRules, WeekdayRangeOverSundayIsSplitAndNoted)
{
    // friday..monday wraps past Sunday, and a lone wed is a day of its own; every range or day of
    // the list yields its own interval.
    const KpppRulesImport result = import("on(friday..monday,wed)between(20:00..21:59)use(0.02,60)\n");
    ASSERT_EQ(result.tariff.intervals.size(), 3u);
    const auto days = [&](size_t i) {
        return result.tariff.intervals[i].startDay + ".." + result.tariff.intervals[i].endDay;
    };
    EXPECT_EQ(days(0), "Friday..Sunday");
    EXPECT_EQ(days(1), "Monday..Monday");
    EXPECT_EQ(days(2), "Wednesday..Wednesday");
    // The split is reported as a note, not an omission, since no day is lost.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("friday..monday crosses the end of the week"), std::string::npos);
    EXPECT_TRUE(result.omissions.empty());
}

// Date ranges become one holiday per day, over the year's end too, and
// 02/29 counts (it is a holiday in leap years).
TEST(KpppRules, DateRangesAreExpandedDayByDay)
{
    // 12/30..01/02 wraps over the year's end, 28.02..01.03 includes 02/29, and easter-2..easter
    // steps the Easter offset by one day.
    const KpppRulesImport result =
        import("on(12/30..01/02,28.02..01.03,easter-2..easter)between()use(0.01,60)\n");
    std::vector<std::string> dates;
    for (const HolidayEntry& holiday : result.holidays)
        dates.push_back(holiday.date);
    // A zero offset is written as plain "easter".
    EXPECT_EQ(dates, (std::vector<std::string>{"12-30", "12-31", "01-01", "01-02", "02-28", "02-29",
                                               "03-01", "easter-2", "easter-1", "easter"}));
    EXPECT_TRUE(result.omissions.empty());
}

TEST(KpppRules, AddsDecimalsExactly)
{
    // The sums are done on the decimal text: 0.1 + 0.2 is exactly 0.3, which binary doubles cannot
    // give. Trailing zeros are dropped (9.99 + 0.01 gives 10), and small digits are kept in full.
    EXPECT_EQ(addDecimals("0.1", "0.2"), "0.3");
    EXPECT_EQ(addDecimals("9.99", "0.01"), "10");
    EXPECT_EQ(addDecimals("0", "0.0485"), "0.0485");
    EXPECT_EQ(addDecimals("123", "0.000001"), "123.000001");
}

} // namespace
