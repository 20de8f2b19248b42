/*
 * Checks the tariff pricing rules end to end. Each case writes a tariff file of extra keys in
 * front of a shared base tariff and loads it into TIntervals. It then prices one connection into a
 * TConnectionDetail and compares the record with amounts worked out by hand. A second table feeds
 * bad values that must fail the load with a message naming the file, key and value. Further tests
 * check that a neutral new key changes no price, that records add up to the report, how records
 * become CSV lines and table cells, and that a refused account tariff falls back to the default.
 */
#include "calc/TariffRules.h"

#include "calc/ConnectionExport.h"
#include "calc/TConnectionDetail.h"
#include "calc/TInterval.h"
#include "calc/TIntervals.h"
#include "tests/calc/CalcFixture.h"

#include "basis/Exceptions.h"

#include <cmath>
#include <map>

namespace {

using calctest::at;

// Builds the property lines of one band: every key is prefixed with the band's name and a dot,
// tactDuration is always 60, and each line ends in a newline so that several bands can be
// concatenated into one file.
std::string interval(const std::string& name, const std::string& startDay, const std::string& endDay,
                     const std::string& from, const std::string& to, bool tacted,
                     const std::string& costs)
{
    const std::string p = name + ".";
    return p + "startTime=" + from + "\n" + p + "endTime=" + to + "\n" + p + "startDay=" + startDay +
           "\n" + p + "endDay=" + endDay + "\n" + p + "isTacted=" + (tacted ? "true" : "false") +
           "\n" + p + "tactDuration=60\n" + p + "costs=" + costs + "\n";
}

// Working days: day (per started minute, 0.06), night (0.03), early (per
// second, 0.0001); Saturday 0.02 and Sunday 0.01 per minute. The bands are
// given to the second, so the last second of a band's day ends at .000 and
// a moment such as 17:59:59.500 lies in none. A case's own lines come
// first: the first occurrence of a key wins.
const std::string baseTariff =
    "names=day, night, early, saturday, sunday\n" +
    interval("day", "Monday", "Friday", "08:00", "17:59:59", true, "0.06") +
    interval("night", "Monday", "Friday", "18:00", "23:59:59", true, "0.03") +
    interval("early", "Monday", "Friday", "00:00", "07:59:59", false, "0.0001") +
    interval("saturday", "Saturday", "Saturday", "00:00", "23:59:59", true, "0.02") +
    interval("sunday", "Sunday", "Sunday", "00:00", "23:59:59", true, "0.01");

// 2026-12-07 is a Monday; 2026-12-25 a Friday and 2026-12-26 a Saturday,
// both holidays of holidays.properties.
const std::string holidayFile = "names=christmas, boxing\nchristmas.date=12-25\nboxing.date=12-26\n";

// One connection worked out by hand. The extra lines go in front of the base tariff, open and
// seconds give the connection, and the other fields hold the record's expected values. fee, topUp,
// shares and free default to nothing, so most rows need only cost and interval.
struct PricingCase {
    const char* name;
    std::string extra;
    TDateTime open;
    int64_t seconds;
    double cost;          // what the record says the connection paid
    const char* interval; // the interval of the open; "" when not priced
    double fee = 0;
    double topUp = 0;
    const char* shares = ""; // the record's shares column
    bool free = false;
};

// Lets gtest name a failing parameter by its case name instead of printing the raw struct.
void PrintTo(const PricingCase& c, std::ostream* out)
{
    *out << c.name;
}

// Rows are worked out in the base tariff's prices. Priced by the open, 17:55 plus 600 s is ten day
// minutes, 0.60; by tacts it is five day minutes, 0.30, and five night ones, 0.15, so 0.45. In
// 'FromSecondsToTacts', 60 early seconds at 0.0001 give 0.006, and one day minute brings it to
// 0.066. In 'AllTogether', the two-minute first night tact costs 0.06 and two Sunday minutes cost
// 0.02. The 0.05 fee makes 0.13, and a 0.07 top-up reaches the 0.20 minimum.
const PricingCase pricingCases[] = {
    {"AcrossBandsPricedByTheOpen", "pricing=start\n", at(2026, 12, 7, 17, 55), 600, 0.60, "day"},
    {"AcrossBandsTactByTact", "pricing=tacts\n", at(2026, 12, 7, 17, 55), 600, 0.45, "day", 0, 0,
     "day 300s 0.3; night 300s 0.15"},
    // Tacts start at :30: five before 18:00, five after.
    {"TactStartsDecideTheBand", "pricing=tacts\n", at(2026, 12, 7, 17, 55, 30), 600, 0.45, "day", 0,
     0, "day 300s 0.3; night 300s 0.15"},
    // The tact at 18:00:00.000 exactly is the night's.
    {"TactOnTheBoundBelongsToTheNextBand", "pricing=tacts\n", at(2026, 12, 7, 17, 59), 61, 0.09,
     "day", 0, 0, "day 60s 0.06; night 1s 0.03"},
    // Per second until 08:00, then per started minute.
    {"FromSecondsToTacts", "pricing=tacts\n", at(2026, 12, 7, 7, 59), 120, 0.066, "early", 0, 0,
     "day 60s 0.06; early 60s 0.006"},
    // The second tact starts at 17:59:59.500, in no band: priced as the first.
    {"UncoveredTactGoesAsTheOneBefore", "pricing=tacts\n", at(2026, 12, 7, 17, 58, 59, 500), 120,
     0.12, "day", 0, 0, "day 120s 0.12"},
    {"UncoveredTactThenNight", "pricing=tacts\n", at(2026, 12, 7, 17, 58, 59, 500), 180, 0.15, "day",
     0, 0, "day 120s 0.12; night 60s 0.03"},
    {"UncoveredOpenIsNotPriced", "pricing=tacts\n", at(2026, 12, 7, 17, 59, 59, 500), 120, 0, ""},
    {"HolidayOnSaturdayKeepsItsWeekday", "holidays=holidays.properties\n", at(2026, 12, 26, 12, 0),
     120, 0.04, "saturday"},
    {"HolidayOnSaturdayAsSunday", "holidays=holidays.properties\nholidayAs=Sunday\n",
     at(2026, 12, 26, 12, 0), 120, 0.02, "sunday"},
    {"HolidayIntervalListedFirstWins",
     "names=feast, day, night, early, saturday, sunday\nholidays=holidays.properties\n" +
         interval("feast", "Holiday", "Holiday", "00:00", "23:59:59", true, "0.005"),
     at(2026, 12, 25, 12, 0), 120, 0.01, "feast"},
    {"HolidayIntervalOnAnOrdinaryDay",
     "names=feast, day, night, early, saturday, sunday\nholidays=holidays.properties\n" +
         interval("feast", "Holiday", "Holiday", "00:00", "23:59:59", true, "0.005"),
     at(2026, 12, 7, 12, 0), 120, 0.12, "day"},
    {"FirstTactLongerThanTheOthers", "day.tactDuration=1\nday.costs=0.01\nday.firstTactDuration=60\n",
     at(2026, 12, 7, 12, 0), 61, 0.61, "day"},
    {"ShortConnectionPaysTheFirstTact",
     "day.tactDuration=1\nday.costs=0.01\nday.firstTactDuration=60\n", at(2026, 12, 7, 12, 0), 30,
     0.60, "day"},
    {"FirstTactThenTactsAcrossBands",
     "pricing=tacts\nday.firstTactDuration=120\n", at(2026, 12, 7, 17, 57), 240, 0.21, "day", 0, 0,
     "day 180s 0.18; night 60s 0.03"},
    {"FeeOnTopOfTheTime", "day.connectionFee=0.10\n", at(2026, 12, 7, 12, 0), 120, 0.22, "day", 0.10},
    {"FeeWhileFreeTimeLasts", "freeTime=600\nday.connectionFee=0.10\n", at(2026, 12, 7, 12, 0), 120,
     0.10, "day", 0.10, 0, "", true},
    {"MinimumAboveTheTimeCosts", "day.connectionFee=0.10\nday.minimumCosts=0.50\n",
     at(2026, 12, 7, 12, 0), 120, 0.50, "day", 0.10, 0.28},
    {"MinimumBelowTheTimeCosts", "day.connectionFee=0.10\nday.minimumCosts=0.50\n",
     at(2026, 12, 7, 12, 0), 600, 0.70, "day", 0.10, 0},
    {"MinimumOfAFreeConnection", "freeTime=600\nday.minimumCosts=0.25\n", at(2026, 12, 7, 12, 0),
     120, 0.25, "day", 0, 0.25, "", true},
    {"MinimumOfAnEmptyConnection", "day.minimumCosts=0.25\n", at(2026, 12, 7, 12, 0), 0, 0.25, "day",
     0, 0.25},
    {"FromSecondJustBeforeItsBound",
     "names=long, day, night, early, saturday, sunday\npricing=tacts\nlong.fromSecond=600\n" +
         interval("long", "Monday", "Friday", "08:00", "17:59:59", true, "0.01"),
     at(2026, 12, 7, 12, 0), 600, 0.60, "day", 0, 0, "day 600s 0.6"},
    {"FromSecondAtItsBound",
     "names=long, day, night, early, saturday, sunday\npricing=tacts\nlong.fromSecond=600\n" +
         interval("long", "Monday", "Friday", "08:00", "17:59:59", true, "0.01"),
     at(2026, 12, 7, 12, 0), 601, 0.61, "day", 0, 0, "long 1s 0.01; day 600s 0.6"},
    // From midnight of 2026-12-08 on, the early hours cost 0.04 per minute.
    {"PriceChangeAtMidnightOfValidFrom",
     "names=newearly, day, night, early, saturday, sunday\npricing=tacts\n"
     "newearly.validFrom=2026-12-08\n" +
         interval("newearly", "Monday", "Friday", "00:00", "07:59:59", true, "0.04"),
     at(2026, 12, 7, 23, 58), 240, 0.14, "night", 0, 0, "newearly 120s 0.08; night 120s 0.06"},
    {"PriceChangeAtMidnightPricedByTheOpen",
     "names=newearly, day, night, early, saturday, sunday\n"
     "newearly.validFrom=2026-12-08\n" +
         interval("newearly", "Monday", "Friday", "00:00", "07:59:59", true, "0.04"),
     at(2026, 12, 7, 23, 58), 240, 0.12, "night"},
    {"ValidToEndsTheOldPrice",
     "names=oldearly, day, night, early, saturday, sunday\noldearly.validTo=2026-12-07\n" +
         interval("oldearly", "Monday", "Friday", "00:00", "07:59:59", true, "0.04"),
     at(2026, 12, 8, 0, 30), 60, 0.006, "early"},
    // A first tact of two minutes in the night of Thursday, then Christmas
    // as a Sunday; the fee and the minimum are the night's.
    {"AllTogether",
     "pricing=tacts\nholidays=holidays.properties\nholidayAs=Sunday\n"
     "night.connectionFee=0.05\nnight.minimumCosts=0.20\nnight.firstTactDuration=120\n",
     at(2026, 12, 24, 23, 58), 240, 0.20, "night", 0.05, 0.07, "night 120s 0.06; sunday 120s 0.02"},
};

// Runs each PricingCase on a CalcFixture, whose writeFile puts the tariff and holiday files where
// TIntervals finds them by bare name.
class TariffPricingTest : public calctest::CalcFixture,
                          public ::testing::WithParamInterface<PricingCase> {};

// More traced rows. In 'FromSecondAtItsBound', 'long' applies from second 600 on, so of 601 s the
// first 600 go as day, 0.60, and the last second starts a 'long' tact of 0.01. At exactly 600 s no
// second reaches the bound. In 'PriceChangeAtMidnightOfValidFrom', 23:58 plus 240 s gives two
// night minutes, 0.06, and then two minutes of the band valid from midnight at 0.04, 0.08, so
// 0.14. Priced by the open, all four are night minutes, 0.12.
TEST_P(TariffPricingTest, ConnectionPaysWhatWasWorkedOutByHand)
{
    const PricingCase& c = GetParam();
    // Every case gets the holiday file, but only rows with a holidays key read it.
    writeFile("holidays.properties", holidayFile);
    writeFile("acct.properties", c.extra + baseTariff);
    TIntervals tariff("acct.properties");
    // Every row adds at least one key to the base tariff, and each is expected to set rules; the
    // base tariff alone leaves it unset, as a later test shows.
    ASSERT_TRUE(tariff.rules);
    TConnectionDetail detail;
    // TDateTime counts in days, so the close is the open plus seconds divided by 86400; 600 s adds
    // about 0.00694.
    detail.begin("acct", "acct.properties", c.open, c.open + static_cast<double>(c.seconds) / 86400,
                 c.seconds);
    // The record is read further only when add returns true.
    const bool priced = tariff.add(c.seconds, c.open, &detail);
    // A case must be priced exactly when it names an interval, so 'UncoveredOpenIsNotPriced',
    // opening at 17:59:59.500 between two bands, must make add return false.
    ASSERT_EQ(priced, std::string(c.interval) != "");
    // An unpriced connection is marked notPriced and adds nothing to the report's costs.
    if (!priced) {
        EXPECT_EQ(detail.outcome, TConnectionDetail::Outcome::notPriced);
        EXPECT_EQ(tariff.sumCosts(), 0);
        return;
    }
    EXPECT_EQ(detail.interval, c.interval);
    EXPECT_NEAR(detail.cost, c.cost, 1e-9);
    EXPECT_NEAR(detail.fee, c.fee, 1e-12);
    EXPECT_NEAR(detail.minimumTopUp, c.topUp, 1e-9);
    // The cost splits into time, fee and top-up with nothing left over; in
    // 'MinimumAboveTheTimeCosts' that is 0.12 + 0.10 + 0.28 = 0.50.
    EXPECT_NEAR(detail.timeCost + detail.fee + detail.minimumTopUp, detail.cost, 1e-9);
    // A connection within freeTime counts as free even when it pays a fee or a minimum, as
    // 'FeeWhileFreeTimeLasts' pays its 0.10 all as fee.
    EXPECT_EQ(detail.outcome, c.free ? TConnectionDetail::Outcome::free
                                     : TConnectionDetail::Outcome::charged);
    // Column 12 of the extended cells is the shares text, which stays empty for rows not priced by
    // tacts.
    EXPECT_EQ(calc::connectionCells(detail, true).at(12), c.shares);
    // The report's totals hold what the record says, to the bit.
    EXPECT_EQ(tariff.sumCosts(), detail.cost);
    // Every second of the connection is counted either in a band's totals or as free time used, so
    // the two together give its length.
    EXPECT_EQ(tariff.sumSeconds() + tariff.freeUsed, c.seconds);
}

// Names each instance after its row, so the row names must stay unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, TariffPricingTest, ::testing::ValuesIn(pricingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tariff that must not load; message only needs to appear somewhere in the exception text, so a
// row may leave off the reason after the key.
struct RefusedCase {
    const char* name;
    std::string extra;
    const char* message; // a part of the message
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each row breaks one key in front of the base tariff. The rows cover unknown day names, Holiday
// at only one end of a band, dates that do not exist or use another form, and negative or
// non-numeric amounts. They also cover zero-length tacts, fromSecond without tact pricing, unknown
// pricing or holidayAs words, and holiday files that are missing or hold an impossible date.
const RefusedCase refusedCases[] = {
    {"UnknownDay", "pricing=tacts\nday.startDay=Funday\n",
     "Key: day.startDay=Funday in the tariff acct.properties"},
    {"HolidayOnOneEndOnly", "day.endDay=Holiday\n", "Key: day.endDay=Holiday in the tariff acct.properties"},
    {"DateThatDoesNotExist", "day.validFrom=2027-02-29\n",
     "Key: day.validFrom=2027-02-29 in the tariff acct.properties"},
    {"DateInAnotherForm", "day.validTo=7.12.2026\n", "Key: day.validTo=7.12.2026 in the tariff"},
    {"NegativeFee", "day.connectionFee=-0.10\n", "Key: day.connectionFee=-0.10 in the tariff acct.properties"},
    {"FeeThatIsNoAmount", "day.connectionFee=ten\n", "Key: day.connectionFee=ten in the tariff"},
    {"NegativeMinimum", "day.minimumCosts=-1\n", "Key: day.minimumCosts=-1 in the tariff"},
    {"FromSecondWithoutTacts", "day.fromSecond=600\n",
     "Key: day.fromSecond=600 in the tariff acct.properties: it needs pricing=tacts"},
    {"NegativeFromSecond", "pricing=tacts\nday.fromSecond=-1\n", "Key: day.fromSecond=-1 in the tariff"},
    {"FirstTactOfNoLength", "day.firstTactDuration=0\n", "Key: day.firstTactDuration=0 in the tariff"},
    {"UnknownPricing", "pricing=tact\n", "Key: pricing=tact in the tariff acct.properties"},
    {"UnknownHolidayAs", "holidays=holidays.properties\nholidayAs=Sundays\n",
     "Key: holidayAs=Sundays in the tariff acct.properties"},
    {"MissingHolidayFile", "holidays=holidays.properties, easter.properties\n",
     "Key: holidays=holidays.properties, easter.properties in the tariff acct.properties: the "
     "holiday file easter.properties does not exist"},
    {"BadHolidayFile", "holidays=bad.properties\n",
     "Key: later.date=02-30 in the holiday file bad.properties"},
    {"EmptyCurrency", "currency=\n", "Key: currency= in the tariff acct.properties"},
    {"TactOfNoLength", "pricing=tacts\nday.tactDuration=0\n", "Key: day.tactDuration=0 in the tariff"},
};

class TariffRefusedTest : public calctest::CalcFixture,
                          public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TariffRefusedTest, BadValueFailsTheLoadNamingFileKeyAndValue)
{
    const RefusedCase& c = GetParam();
    writeFile("holidays.properties", holidayFile);
    // bad.properties is written for every row, but only 'BadHolidayFile' names it; its message
    // points at the holiday file's key, not the tariff's.
    writeFile("bad.properties", "names=later\nlater.date=02-30\n");
    writeFile("acct.properties", c.extra + baseTariff);
    // Building the tariff must throw on its own; the text is taken from the
    // IllegalPropertyValueException it raises.
    const std::string message = testsupport::messageOf<IllegalPropertyValueException>(
        [] { TIntervals tariff("acct.properties"); });
    // On a mismatch the full message is printed, so the missing part can be seen.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, TariffRefusedTest, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

using TariffRulesTest = calctest::CalcFixture;

// A tariff whose only new key changes nothing prices every connection as
// the same tariff without it, by the same arithmetic.
TEST_F(TariffRulesTest, StartPricingWithoutExtrasMatchesThePlainTariff)
{
    // The same band lines in two files, one with pricing=start in front.
    writeFile("plain.properties", baseTariff);
    writeFile("rich.properties", "pricing=start\n" + baseTariff);
    TIntervals plain("plain.properties");
    TIntervals rich("rich.properties");
    // The plain file leaves rules unset; pricing=start alone sets it on the other.
    ASSERT_FALSE(plain.rules);
    ASSERT_TRUE(rich.rules);
    // A fixed seed makes the 5000 connections the same on every run.
    uint32_t state = 7;
    TDateTime open = at(2026, 12, 1, 0, 0);
    for (int i = 0; i < 5000; ++i) {
        // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition,
        // so the sequence is the same on every platform.
        state = state * 1664525u + 1013904223u;
        // Opens advance by 0 to 7199 s plus up to twelve ten-millionths of a day, about 0.1 s, so
        // opens rarely fall on a whole second and band bounds are met at odd moments.
        open += static_cast<double>(state % 7200) / 86400.0 + 0.0000001 * (state % 13);
        // Lengths run from 0 to 2999 s, empty connections included.
        const int64_t seconds = state % 3000;
        EXPECT_EQ(plain.add(seconds, open), rich.add(seconds, open)) << i;
    }
    // Both files list the same names in the same order, so index i is the same band in both.
    for (size_t i = 0; i < plain.intervals.size(); ++i) {
        EXPECT_EQ(plain.intervals[i]->totalSeconds, rich.intervals[i]->totalSeconds);
        EXPECT_NEAR(plain.intervals[i]->totalCosts, rich.intervals[i]->totalCosts, 1e-9);
    }
    EXPECT_EQ(plain.toString(), rich.toString());
}

// With day.connectionFee=0.5, 120 s at noon costs 0.12 + 0.50 = 0.62, and 60 s ten minutes later
// costs 0.06 + 0.50 = 0.56. The day line therefore shows 180 s and 1.18 with both fees in it.
// night still gets a line at 0 s, and the tariff's CHF replaces EUR throughout.
TEST_F(TariffRulesTest, ReportInTheTariffsCurrencyWithFeesInTheIntervalTotals)
{
    writeFile("acct.properties", "currency=CHF\nday.connectionFee=0.5\n" + baseTariff);
    TIntervals tariff("acct.properties");
    tariff.add(120, at(2026, 12, 7, 12, 0));
    tariff.add(60, at(2026, 12, 7, 12, 10));
    const std::string report = tariff.toString();
    EXPECT_NE(report.find("day\t\t180s\t= 1.18CHF\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("night\t\t0s\t= 0.00CHF\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("total costs: \t1.18CHF"), std::string::npos) << report;
    EXPECT_EQ(report.find("EUR"), std::string::npos) << report;
}

// Holiday files are found beside the tariff file, not in the working
// directory.
TEST_F(TariffRulesTest, HolidayFilesAreRelativeToTheTariff)
{
    // A second temporary directory, not the working one, so the holiday file can only be found
    // through the tariff's own path.
    const testsupport::TempDir other;
    testsupport::writeFile(other.file("holidays.properties"), holidayFile);
    testsupport::writeFile(other.file("acct.properties"),
                           "holidays=holidays.properties\nholidayAs=Sunday\n" + baseTariff);
    TIntervals tariff(other.file("acct.properties"));
    tariff.add(120, at(2026, 12, 25, 12, 0));
    // Index 4 is sunday in the base names; with the holiday priced as Sunday, two minutes at 0.01
    // give 0.02.
    EXPECT_NEAR(tariff.intervals.at(4)->totalCosts, 0.02, 1e-12);
}

// Over a run of many connections under tact pricing, the records add up to
// the report: every interval's total is the sum of what the records put
// there, and the totals are what the records paid.
TEST_F(TariffRulesTest, RecordsAddUpToTheReport)
{
    writeFile("holidays.properties", holidayFile);
    // freeTime, a day fee, a night minimum, a longer first day tact and holidays as Sunday all
    // meet in one run.
    writeFile("acct.properties",
              "pricing=tacts\nholidays=holidays.properties\nholidayAs=Sunday\nfreeTime=3000\n"
              "day.connectionFee=0.03\nnight.minimumCosts=0.2\nday.firstTactDuration=90\n" +
                  baseTariff);
    TIntervals tariff("acct.properties");
    // Expected totals per interval, rebuilt from the records alone.
    std::map<std::string, double> perInterval;
    double total = 0;
    uint32_t state = 99;
    // At an average of about 2500 s between opens, the 3000 connections span some 87 days and
    // cross the holidays.
    TDateTime open = at(2026, 12, 20, 0, 0);
    TConnectionDetail detail;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        open += static_cast<double>(state % 5000) / 86400.0;
        const int64_t seconds = state % 7000;
        // The close is passed as the open; only pricing is checked here.
        detail.begin("acct", "acct.properties", open, open, seconds);
        // Connections in no band add to neither side.
        if (!tariff.add(seconds, open, &detail))
            continue;
        total += detail.cost;
        // Time shares are booked under the band each share names.
        for (const auto& share : detail.shares)
            perInterval[share.interval] += share.cost;
        // Fee and top-up belong to the record's own interval, not to the bands of its later tacts.
        perInterval[detail.interval] += detail.fee + detail.minimumTopUp;
    }
    // The 1e-7 tolerance allows for rounding over thousands of additions.
    EXPECT_NEAR(tariff.sumCosts(), total, 1e-7);
    for (const auto& interval : tariff.intervals)
        EXPECT_NEAR(interval->totalCosts, perInterval[interval->name], 1e-7) << interval->name;
}

TEST_F(TariffRulesTest, ExtendedColumnsOnlyForRichRecords)
{
    // A record made without a tariff carries no interval, tacts or shares, so it is not rich.
    TConnectionDetail plain;
    plain.begin("a", "", at(2026, 12, 7, 12, 0), at(2026, 12, 7, 12, 1), 60);
    plain.outcome = TConnectionDetail::Outcome::charged;
    plain.cost = 0.06;
    EXPECT_FALSE(calc::anyRich({plain}));
    std::string line;
    calc::appendCsvRecord(line, plain, true);
    // Even in the extended layout, a plain record leaves interval, tacts and shares empty, writes
    // its empty tariff name as default and gives EUR.
    EXPECT_EQ(line, "a,default,2026-12-07T12:00:00.000,2026-12-07T12:01:00.000,60,,,0.06,0.06,0,0,EUR,\r\n");

    writeFile("acct.properties", "pricing=tacts\ncurrency=CHF\nnight.connectionFee=0.1\n" + baseTariff);
    TIntervals tariff("acct.properties");
    TConnectionDetail rich;
    rich.begin("acct", "acct.properties", at(2026, 12, 7, 17, 59), at(2026, 12, 7, 18, 1), 120);
    // From 17:59 for 120 s by tacts, one day minute costs 0.06 and one night minute 0.03, two
    // tacts and 0.09 in all. The night's fee of 0.1 is not charged, because the connection opened
    // in the day.
    tariff.add(120, at(2026, 12, 7, 17, 59), &rich);
    // One rich record makes the whole list rich.
    EXPECT_TRUE(calc::anyRich({plain, rich}));
    line.clear();
    calc::appendCsvRecord(line, rich, true);
    EXPECT_EQ(line, "acct,acct.properties,2026-12-07T17:59:00.000,2026-12-07T18:01:00.000,120,day,2,"
                    "0.09,0.09,0,0,CHF,day 60s 0.06; night 60s 0.03\r\n");
    // Thirteen columns, cost at index 7 and shares at index 12.
    EXPECT_EQ(calc::csvHeader(true),
              "account,tariff,open,close,seconds,interval,tacts,cost,timeCost,fee,minimumTopUp,"
              "currency,shares\r\n");
    // The fee is the opening interval's: the night's is not paid here.
    EXPECT_EQ(rich.fee, 0);
    const std::string table = calc::connectionTable({plain, rich});
    // The timeCost column appears only when some record is rich.
    EXPECT_NE(table.find("timeCost"), std::string::npos) << table;
    EXPECT_EQ(calc::connectionTable({plain}).find("timeCost"), std::string::npos);
    // Money in each record's currency; a total over two currencies is a
    // bare amount, over one it is money.
    EXPECT_EQ(calc::connectionCells(rich, true).at(7), "0.09 CHF");
    EXPECT_EQ(calc::connectionCells(plain, true).at(7), "0.06 EUR");
    // 0.06 EUR and 0.09 CHF share no currency, so their total is the bare 0.15.
    EXPECT_EQ(calc::connectionTotalCells({plain, rich}, true).at(7), "0.15");
    EXPECT_EQ(calc::connectionTotalCells({plain, rich}, true).size(), 13u);
    EXPECT_EQ(calc::connectionTotalCells({rich}).at(7), "0.09 CHF");
    // A monthly summary of the one CHF record keeps the currency on its money cell.
    calc::ConnectionSummary summary(calc::SummaryPeriod::month);
    summary.add(rich);
    EXPECT_EQ(calc::summaryCells(summary.rows().at(0)).at(4), "0.09 CHF");
    EXPECT_EQ(calc::summaryTotalCells(summary.rows()).at(4), "0.09 CHF");
}

TEST_F(TariffRulesTest, FreeConnectionWithAFeeShowsWhatItPaid)
{
    // 60 s inside freeTime=600 pays only the day fee of 0.1.
    writeFile("acct.properties", "freeTime=600\nday.connectionFee=0.1\n" + baseTariff);
    TIntervals tariff("acct.properties");
    TConnectionDetail detail;
    detail.begin("acct", "acct.properties", at(2026, 12, 7, 12, 0), at(2026, 12, 7, 12, 1), 60);
    tariff.add(60, at(2026, 12, 7, 12, 0), &detail);
    const std::vector<std::string> cells = calc::connectionCells(detail, true);
    // Cost and fee show as money, and the time cost as free.
    EXPECT_EQ(cells.at(7), "0.10 EUR");
    EXPECT_EQ(cells.at(8), "free");
    EXPECT_EQ(cells.at(9), "0.10 EUR");
    // The CSV keeps the exact amounts.
    std::string line;
    calc::appendCsvRecord(line, detail, true);
    // The CSV writes 0.1 as it is, free in the timeCost column, a zero top-up and the currency.
    EXPECT_NE(line.find(",0.1,free,0.1,0,EUR,\r\n"), std::string::npos) << line;
    calc::ConnectionSummary summary(calc::SummaryPeriod::day);
    summary.add(detail);
    // The summary counts the fee the free connection paid.
    EXPECT_NEAR(summary.rows().at(0).cost, 0.1, 1e-12);
}

TEST_F(TariffRulesTest, WorkspaceWithRichTariffsIsFoundBeforeTheRun)
{
    // An empty workspace has no rich tariff.
    EXPECT_FALSE(calc::richTariffsInUse());
    // A validFrom key in a holiday file does not make the workspace rich, nor does a plain tariff;
    // one file with pricing=tacts does.
    writeFile("holidays.properties", holidayFile + "christmas.validFrom=2000\n");
    writeFile("acct.properties", baseTariff);
    EXPECT_FALSE(calc::richTariffsInUse());
    writeFile("other.properties", "pricing=tacts\n" + baseTariff);
    EXPECT_TRUE(calc::richTariffsInUse());
}

// An account whose rich tariff is refused falls back to the default
// tariff with an error, as any tariff that fails to load.
TEST_F(TariffRulesTest, RefusedAccountTariffFallsBackToTheDefault)
{
    // A negative fee, refused as in the refused table, but here reached through the collection.
    writeFile("acct.properties", "day.connectionFee=-1\n" + baseTariff);
    // The callback only sets the collection's period.
    TIntervalsCollection collection([](TDateTime& from, TDateTime& to) {
        from = at(2026, 12, 1, 0, 0);
        to = at(2026, 12, 31, 0, 0);
    });
    // The account gets the very object held as defaultTariff.
    EXPECT_EQ(collection.getIntervals("acct"), collection.defaultTariff.get());
    // Exactly one level-3 error is logged with the fallback text, while the last error keeps the
    // exception's class and full message.
    ASSERT_EQ(errors(3).size(), 1u);
    EXPECT_EQ(errors(3)[0], "TIntervalsCollection.getIntervals: Fallback to default: ");
    ASSERT_NE(lastError(), nullptr);
    EXPECT_EQ(lastError()->exceptionClass, "IllegalPropertyValueException");
    EXPECT_EQ(lastError()->exceptionMessage,
              "TIntervals: Key: day.connectionFee=-1 in the tariff acct.properties: an amount "
              "cannot be negative.");
}

// A connection of years under tact pricing costs one step per band and
// day, not one per tact.
TEST_F(TariffRulesTest, LongConnectionIsPricedBandByBand)
{
    writeFile("acct.properties", "pricing=tacts\nearly.tactDuration=1\n" + baseTariff);
    TIntervals tariff("acct.properties");
    // 400 days are 34 560 000 seconds, over every band and weekend.
    const int64_t seconds = 400LL * 86400;
    ASSERT_TRUE(tariff.add(seconds, at(2026, 12, 7, 0, 0)));
    // Every one of those seconds must appear in the totals.
    EXPECT_EQ(tariff.sumSeconds(), seconds);
}

} // namespace
