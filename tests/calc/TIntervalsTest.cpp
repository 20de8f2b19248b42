/*
 * Checks TIntervals, a tariff read from one properties file: names lists the intervals in order,
 * and add(seconds, moment) gives the whole connection to the first interval whose span holds the
 * moment, or drops it when none does. With freeTime, a connection is free when the free seconds
 * used so far plus its length, rounded up to whole units of freeTactDuration when that is at least
 * one second, stay below freeTime; otherwise it is charged in full and free time is left as it
 * was.
 */
#include "calc/TIntervals.h"

#include "calc/TInterval.h"
#include "tests/calc/CalcFixture.h"

#include "basis/Exceptions.h"

namespace {

using calctest::at;

// 2026-12-07 is a Monday.
const TDateTime mondayNoon = at(2026, 12, 7, 12, 0);

// One interval named by the prefix, all week between the given times, always with a 60 s tact.
std::string allWeek(const std::string& name, const std::string& costs, bool tacted = false,
                    const std::string& startTime = "00:00", const std::string& endTime = "23:59:59")
{
    return name + ".startTime=" + startTime + "\n" + name + ".endTime=" + endTime + "\n" + name +
           ".startDay=Monday\n" + name + ".endDay=Sunday\n" + name + ".isTacted=" +
           (tacted ? "true" : "false") + "\n" + name + ".tactDuration=60\n" + name +
           ".costs=" + costs + "\n";
}

class TIntervalsTest : public calctest::CalcFixture {
protected:
    // Each call rewrites acct.properties, so the tariff reads the text just given.
    std::unique_ptr<TIntervals> tariff(const std::string& text)
    {
        writeFile("acct.properties", text);
        return std::make_unique<TIntervals>("acct.properties");
    }
};

// Charged seconds are the raw length, not the rounded one: the 400 s connection adds 400, not 420.
TEST_F(TIntervalsTest, FreeTimeIsUsedWholeOrNotAtAll)
{
    auto t = tariff("names=all\nfreeTime=600\nfreeTactDuration=60\n" + allWeek("all", "0.06", true));
    TInterval& all = *t->intervals.at(0);
    const struct {
        int64_t seconds;
        int64_t freeUsed;
        int64_t freeTactsUsed;
        int64_t charged;
    } steps[] = {
        {61, 120, 2, 0},   // needs two units of 60 s
        {61, 240, 4, 0},
        {400, 240, 4, 400}, // 240 + 420 is not below 600: charged in full
        {59, 300, 5, 400},  // 240 + 60 < 600: free again
        {300, 300, 5, 700}, // 300 + 300 would reach 600 exactly: charged
    };
    for (const auto& step : steps) {
        t->add(step.seconds, mondayNoon);
        EXPECT_EQ(t->freeUsed, step.freeUsed) << step.seconds;
        EXPECT_EQ(t->freeTactsUsed, step.freeTactsUsed) << step.seconds;
        EXPECT_EQ(all.totalSeconds, step.charged) << step.seconds;
    }
    // sumSeconds counts charged seconds only; the 300 free seconds are not in it.
    EXPECT_EQ(t->sumSeconds(), 700);
}

// The free interval covers the morning at cost 0, the paid one the afternoon; without
// freeTactDuration, free time goes by the second.
TEST_F(TIntervalsTest, FreeTimeBySecondAndIntervalsThatCostNothing)
{
    auto t = tariff("names=free, paid\nfreeTime=100\n" +
                    allWeek("free", "0", false, "00:00", "11:59:59") +
                    allWeek("paid", "0.01", false, "12:00", "23:59:59"));
    t->add(50, at(2026, 12, 7, 9, 0)); // costs 0: counted there, free time untouched
    EXPECT_EQ(t->freeUsed, 0);
    EXPECT_EQ(t->intervals[0]->totalSeconds, 50);
    t->add(99, mondayNoon); // 99 < 100: free, by the second
    EXPECT_EQ(t->freeUsed, 99);
    EXPECT_EQ(t->freeTactsUsed, 0);
    t->add(1, mondayNoon); // 99 + 1 is not below 100
    EXPECT_EQ(t->intervals[1]->totalSeconds, 1);

    // A free unit below one second counts as none: free time goes by the
    // second and runs out as usual.
    auto negative = tariff("names=paid\nfreeTime=100\nfreeTactDuration=-60\n" +
                           allWeek("paid", "0.01"));
    // 61 < 100 is free; 61 + 61 = 122 is not below 100, so the second one is charged.
    negative->add(61, mondayNoon);
    negative->add(61, mondayNoon);
    EXPECT_EQ(negative->freeUsed, 61);
    EXPECT_EQ(negative->freeTactsUsed, 0);
    EXPECT_EQ(negative->intervals[0]->totalSeconds, 61);
}

// Intervals are tried in the order of names, so "overlap" is never reached while an earlier one
// matches; 3600 s × 0.01 = 36.
TEST_F(TIntervalsTest, FirstMatchingIntervalTakesTheWholeConnection)
{
    auto t = tariff("names=early, late, overlap\n" + allWeek("early", "0.01", false, "00:00", "07:59:59") +
                    allWeek("late", "0.02", false, "08:00", "23:59:59") +
                    allWeek("overlap", "0.03", false, "00:00", "23:59:59"));
    // Open at 07:30, close at 08:30: the hour is priced where it started.
    t->add(3600, at(2026, 12, 7, 7, 30));
    EXPECT_EQ(t->intervals[0]->totalSeconds, 3600);
    EXPECT_EQ(t->intervals[1]->totalSeconds, 0);
    EXPECT_EQ(t->intervals[2]->totalSeconds, 0);
    EXPECT_NEAR(t->sumCosts(), 36.0, 1e-9);
    // Nothing covers Sunday 23:59:59.500: the connection is dropped.
    t->add(10, at(2026, 12, 13, 23, 59, 59, 500));
    EXPECT_EQ(t->sumSeconds(), 3600);
    // A dropped connection leaves a trace with the moment, the seconds and the file name in
    // brackets.
    EXPECT_EQ(traces(5).back(), "TIntervals.add(" +
                                    platform::dateTimeToString(at(2026, 12, 13, 23, 59, 59, 500)) +
                                    ",10) [acct.properties]");
}

TEST_F(TIntervalsTest, NamesLoseEveryBlank)
{
    // Every blank is removed from each listed name, so "off peak" reads its keys under "offpeak".
    auto t = tariff("names=peak, off peak\n" + allWeek("peak", "1") + allWeek("offpeak", "2"));
    ASSERT_EQ(t->intervals.size(), 2u);
    EXPECT_EQ(t->intervals[0]->name, "peak");
    EXPECT_EQ(t->intervals[1]->name, "offpeak");
    EXPECT_EQ(t->intervals[1]->costs, 2);
}

TEST_F(TIntervalsTest, LoadFailures)
{
    EXPECT_THROW(std::make_unique<TIntervals>("missing.properties"), InvalidPropertiesException);
    try {
        tariff("freeTime=10\n");
        FAIL() << "no exception";
    } catch (const InvalidKeyException& e) {
        EXPECT_EQ(e.message(), "THashtable.get: Key: names not found.");
    }
    // An empty list is one interval with the empty name, whose keys are missing.
    try {
        tariff("names=\n");
        FAIL() << "no exception";
    } catch (const InvalidKeyException& e) {
        EXPECT_EQ(e.message(), "THashtable.get: Key: .startTime not found.");
    }
    // Free-time keys that are no integers count as 0.
    auto t = tariff("names=all\nfreeTime=lots\nfreeTactDuration=1.5\n" + allWeek("all", "1"));
    EXPECT_EQ(t->freeTime, 0);
    EXPECT_EQ(t->freeTactDuration, 0);
}

TEST_F(TIntervalsTest, DefaultTariffComesFromItsOwnFile)
{
    // The default constructor reads the default tariff's own file rather than acct.properties and
    // keeps an empty fileName.
    TIntervals defaultTariff;
    EXPECT_EQ(defaultTariff.fileName, "");
    ASSERT_EQ(defaultTariff.intervals.size(), 2u);
    EXPECT_EQ(defaultTariff.intervals[1]->name, "night");
}

// The report lists each interval, a line with one blank, an optional free block, then the totals,
// with no line end after the last. Total time adds the free seconds used to the charged ones.
TEST_F(TIntervalsTest, ReportWithAndWithoutFreeTime)
{
    auto plain = tariff("names=all\n" + allWeek("all", "0.06", true));
    plain->add(61, mondayNoon);
    EXPECT_EQ(plain->toString(),
              "all\t\t61s\t= 0.12EUR\r\n"
              " "
              "\r\ntotal time:  \t61s"
              "\r\ntotal costs: \t0.12EUR");

    auto free = tariff("names=all\nfreeTime=600\nfreeTactDuration=60\n" + allWeek("all", "0.06", true));
    // 61 s uses 2 free tacts, 120 s; 120 + 600 is not below 600, so the 600 s are charged as 10
    // tacts, 0.60, and total time is 600 + 120 = 720.
    free->add(61, mondayNoon);
    free->add(600, mondayNoon);
    EXPECT_EQ(free->toString(),
              "all\t\t600s\t= 0.60EUR\r\n"
              " "
              "\r\nfree time:  \t600s"
              "\r\nfree tact:  \t60s"
              "\r\nfree tacts used:  \t2 tacts"
              "\r\nfree used:  \t120s\r\n"
              "\r\ntotal time:  \t720s"
              "\r\ntotal costs: \t0.60EUR");

    // Without freeTactDuration the tact lines are left out and free time goes by the second: 61 s
    // free, nothing charged.
    auto bySecond = tariff("names=all\nfreeTime=600\n" + allWeek("all", "0.06", true));
    bySecond->add(61, mondayNoon);
    EXPECT_EQ(bySecond->toString(),
              "all\t\t0s\t= 0.00EUR\r\n"
              " "
              "\r\nfree time:  \t600s"
              "\r\nfree used:  \t61s\r\n"
              "\r\ntotal time:  \t61s"
              "\r\ntotal costs: \t0.00EUR");
}

} // namespace
