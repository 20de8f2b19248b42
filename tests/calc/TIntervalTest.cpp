/*
 * Checks how one tariff interval prices connections: an interval is built from property lines
 * under the prefix "i.", asked whether a moment lies in its weekday and time span, fed connection
 * lengths through add, and printed as a report line. The last two tests cover the amount formatter
 * and the 64-bit millisecond helpers. The interval helper parses the key lines into a TProperties
 * held in a member, so that object stays alive after the helper returns.
 */
#include "calc/TInterval.h"

#include "calc/Amount.h"
#include "tests/calc/CalcFixture.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"

#include <cmath>
#include <limits>

namespace {

using calctest::at;

class TIntervalTest : public calctest::CalcFixture {
protected:
    // An interval "i" read from the given key lines (each without the
    // "i." prefix).
    std::unique_ptr<TInterval> interval(const std::vector<std::string>& keys)
    {
        // Replacing the member destroys the TProperties of any earlier call, so keys from a
        // previous interval never carry into this one.
        properties_ = std::make_unique<TProperties>();
        for (const std::string& key : keys)
            properties_->parseLine("i." + key);
        // The third argument is the tariff name that the error messages below quote, as in "In the
        // tariff acct.properties".
        return std::make_unique<TInterval>("i", *properties_, "acct.properties");
    }

    // An untacted interval at 0.001 per second; it gives no tactDuration, which only a tacted
    // interval reads.
    std::unique_ptr<TInterval> weekdays(const std::string& startDay, const std::string& endDay,
                                        const std::string& startTime, const std::string& endTime)
    {
        return interval({"startTime=" + startTime, "endTime=" + endTime, "startDay=" + startDay,
                         "endDay=" + endDay, "isTacted=false", "costs=0.001"});
    }

private:
    std::unique_ptr<TProperties> properties_;
};

// 2026-12-07 is a Monday, 2026-12-12 a Saturday, 2026-12-13 a Sunday.
TEST_F(TIntervalTest, MatchesInclusiveNonWrappingSpans)
{
    // Both ends of a span are inclusive to the second: 17:59:59 matches but 17:59:59.500 does not.
    // A span whose start day comes after its end day, or whose start time comes after its end
    // time, matches nothing here, so Sunday noon is outside Saturday to Monday and 23:00 is
    // outside 22:00 to 06:00.
    const struct {
        const char* what;
        const char* startDay;
        const char* endDay;
        const char* startTime;
        const char* endTime;
        TDateTime when;
        bool expected;
    } rows[] = {
        {"inside", "Monday", "Friday", "08:00", "17:59:59", at(2026, 12, 9, 12, 0), true},
        {"first day and first moment", "Monday", "Friday", "08:00", "17:59:59", at(2026, 12, 7, 8, 0), true},
        {"last day and last second", "Monday", "Friday", "08:00", "17:59:59", at(2026, 12, 11, 17, 59, 59), true},
        {"after the end time", "Monday", "Friday", "08:00", "17:59:59", at(2026, 12, 11, 17, 59, 59, 500), false},
        {"before the start time", "Monday", "Friday", "08:00", "17:59:59", at(2026, 12, 9, 7, 59, 59, 999), false},
        {"day after the span", "Monday", "Friday", "08:00", "17:59:59", at(2026, 12, 12, 12, 0), false},
        {"Sunday 23:59:59.500 against 23:59:59", "Saturday", "Sunday", "00:00", "23:59:59", at(2026, 12, 13, 23, 59, 59, 500), false},
        {"weekend midnight", "Saturday", "Sunday", "00:00", "23:59:59", at(2026, 12, 12, 0, 0), true},
        {"days wrap over the week end", "Saturday", "Monday", "00:00", "23:59:59", at(2026, 12, 13, 12, 0), false},
        {"times wrap over midnight", "Monday", "Sunday", "22:00", "06:00", at(2026, 12, 8, 23, 0), false},
        {"times wrap, early morning", "Monday", "Sunday", "22:00", "06:00", at(2026, 12, 8, 5, 0), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(weekdays(row.startDay, row.endDay, row.startTime, row.endTime)->matches(row.when),
                  row.expected)
            << row.what;
}

TEST_F(TIntervalTest, UnknownDayNameFailsAtTheFirstMatchNotAtLoad)
{
    std::unique_ptr<TInterval> lowerCase;
    // Loading accepts any day text; only matches looks the name up, and the names are
    // case-sensitive.
    ASSERT_NO_THROW(lowerCase = weekdays("monday", "Friday", "00:00", "23:59:59"));
    try {
        lowerCase->matches(at(2026, 12, 9, 12, 0));
        FAIL() << "no exception";
    } catch (const InvalidKeyException& e) {
        EXPECT_EQ(e.message(), "THashtable.get: Key: monday not found. In the tariff acct.properties: "
                               "i.startDay=monday. A day is Monday, Tuesday, Wednesday, Thursday, "
                               "Friday, Saturday or Sunday.");
    }
}

TEST_F(TIntervalTest, KeysAreReadInOrderAndTheFirstFailureEndsTheLoad)
{
    // Both startTime and costs are bad: the earlier key is the one reported.
    try {
        // isTacted=maybe and costs=x would fail later in the order; the load stops before reaching
        // them.
        interval({"startTime=8 o'clock", "endTime=09:00", "startDay=Monday", "endDay=Friday",
                  "isTacted=maybe", "costs=x"});
        FAIL() << "no exception";
    } catch (const IllegalPropertyValueException& e) {
        // rfind with position 0 checks that the message starts with this text.
        EXPECT_EQ(e.message().rfind("TProperties: Key: i.startTime no TDateTime value", 0), 0u)
            << e.message();
    }
    // tactDuration is read only for a tacted interval.
    EXPECT_NO_THROW(interval({"startTime=00:00", "endTime=23:59:59", "startDay=Monday",
                              "endDay=Sunday", "isTacted=FALSE", "costs=0.5"}));
    // Boolean values ignore letter case: "FALSE" loads untacted, while "True" makes the interval
    // tacted, and the missing tactDuration key then fails the load.
    EXPECT_THROW(interval({"startTime=00:00", "endTime=23:59:59", "startDay=Monday",
                           "endDay=Sunday", "isTacted=True", "costs=0.5"}),
                 InvalidKeyException);
}

// A tacted interval charges its costs per started tact but keeps the raw seconds; an untacted one
// charges per second. For example 61 s with a tact of 60 is two tacts, 2 × 0.06 = 0.12, while
// totalSeconds stays 61; 0 s costs nothing.
TEST_F(TIntervalTest, BillsEveryStartedTactOrEverySecond)
{
    const struct {
        bool tacted;
        const char* costs;
        std::vector<int64_t> connections;
        int64_t seconds;
        double totalCosts;
    } rows[] = {
        {true, "0.06", {61}, 61, 0.12},
        {true, "0.06", {60}, 60, 0.06},
        {true, "0.06", {0}, 0, 0.0},
        {true, "0.06", {61, 61}, 122, 0.24},
        {false, "0.001", {61}, 61, 0.061},
        {false, "0.001", {0, 1}, 1, 0.001},
    };
    for (const auto& row : rows) {
        // Every row gives tactDuration=60; the untacted rows show it has no effect there.
        auto i = interval({"startTime=00:00", "endTime=23:59:59", "startDay=Monday",
                           "endDay=Sunday", std::string("isTacted=") + (row.tacted ? "true" : "false"),
                           "tactDuration=60", std::string("costs=") + row.costs});
        for (int64_t n : row.connections)
            i->add(n);
        EXPECT_EQ(i->totalSeconds, row.seconds);
        EXPECT_NEAR(i->totalCosts, row.totalCosts, 1e-12);
    }
    // The newest entry of traces(5) is the final add of the last row, with its seconds in brackets
    // and the interval name after the colon.
    EXPECT_EQ(traces(5).back(), "TInterval.add(1): i");
}

// A tact of 0 or below loads without complaint but fails add with an IllegalPropertyValueException
// naming the key, its value and the tariff file; both totals stay untouched.
TEST_F(TIntervalTest, TactedIntervalWithoutTactLengthFailsWithItsNameAndFile)
{
    for (const char* tact : {"0", "-60"}) {
        auto i = interval({"startTime=00:00", "endTime=23:59:59", "startDay=Monday",
                           "endDay=Sunday", "isTacted=true", std::string("tactDuration=") + tact,
                           "costs=0.06"});
        try {
            i->add(61);
            ADD_FAILURE() << "no exception for " << tact;
        } catch (const IllegalPropertyValueException& e) {
            EXPECT_EQ(e.message(), std::string("TInterval.add: Key: i.tactDuration is ") + tact +
                                       " in the tariff acct.properties: a tacted interval needs "
                                       "a tact of at least one second.");
        }
        EXPECT_EQ(i->totalSeconds, 0);
        EXPECT_EQ(i->totalCosts, 0);
    }
}

// The line is the name, two tabs, the seconds with "s", a tab, "= " and the amount with "EUR"; 25
// s at 0.5 per second gives 12.50.
TEST_F(TIntervalTest, ReportLine)
{
    auto i = interval({"startTime=00:00", "endTime=23:59:59", "startDay=Monday", "endDay=Sunday",
                       "isTacted=false", "costs=0.5"});
    EXPECT_EQ(i->toString(), "i\t\t0s\t= 0.00EUR");
    i->add(25);
    EXPECT_EQ(i->toString(), "i\t\t25s\t= 12.50EUR");
}

TEST(Amount, TwoDecimalsRightAlignedInFourCharacters)
{
    const struct {
        double amount;
        const char* text;
    } rows[] = {
        {0, "0.00"},           {12.5, "12.50"},      {0.24, "0.24"},
        {0.061, "0.06"},       {0.125, "0.13"},      {0.245, "0.25"},
        {0.004999, "0.00"},    {9.995, "10.00"},     {-0.06, "-0.06"},
        {-0.001, "0.00"},      {1234567.891, "1234567.89"},
        {std::numeric_limits<double>::infinity(), " inf"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(calc::amountText(row.amount), row.text) << row.amount;
}

// millisecondsBetween64 takes the later moment first and returns whole milliseconds as a 64-bit
// count; a negative difference or NaN gives 0, and an enormous span is capped at a fixed number of
// days. addSaturated stops at the largest int64 instead of wrapping.
TEST(Amount, MillisecondsAreExactAndWide)
{
    const TDateTime open = at(2026, 11, 1, 10, 0);
    EXPECT_EQ(calc::millisecondsBetween64(at(2026, 11, 1, 10, 0, 1, 500), open), 1500);
    EXPECT_EQ(calc::millisecondsBetween64(open, at(2026, 11, 1, 10, 0, 1, 500)), 0);
    // 30 days do not fit in 32 bits of milliseconds; here they stay 30 days.
    EXPECT_EQ(calc::millisecondsBetween64(at(2026, 12, 1, 10, 0), open), 30LL * 86'400'000);
    EXPECT_EQ(calc::millisecondsBetween64(std::nan(""), open), 0);
    EXPECT_EQ(calc::millisecondsBetween64(1e300, -1e300), 3652059LL * 86'400'000);
    EXPECT_EQ(calc::addSaturated(std::numeric_limits<int64_t>::max() - 1, 5),
              std::numeric_limits<int64_t>::max());
}

} // namespace
