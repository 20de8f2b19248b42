/*
 * Checks the collection that prices each close from the connection log. The text after "@" in the
 * message, lower-cased, names the account, whose "<account>.properties" tariff is loaded and kept
 * in the tariffs table; an account with no usable tariff is priced by the default tariff. Only
 * closes whose time lies in the From/To range, which the constructor's callback supplies, are
 * counted. toString reports the default tariff first and then each loaded tariff.
 */
#include "calc/TIntervalsCollection.h"

#include "calc/TInterval.h"
#include "calc/TIntervals.h"
#include "tests/calc/CalcFixture.h"

#include "basis/Exceptions.h"
#include "basis/TStringtable.h"

namespace {

using calctest::at;
using calctest::logEntry;

// One interval "all" covering the whole week at the given costs with a 60 s tact; the extra lines
// go between the names key and the interval keys.
std::string allWeekTariff(const std::string& costs, bool tacted, const std::string& extra = "")
{
    return "names=all\n" + extra +
           "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\nall.endDay=Sunday\n"
           "all.isTacted=" + (tacted ? "true" : "false") + "\nall.tactDuration=60\nall.costs=" +
           costs + "\n";
}

class TIntervalsCollectionTest : public calctest::CollectionFixture {};

// The default tariff, with its day and night intervals, is printed even when unused, its block
// ending with "."; the two tacted 61 s connections are 2 tacts each, 4 × 0.06 = 0.24.
TEST_F(TIntervalsCollectionTest, ReportOfTheDefaultAndOneAccount)
{
    writeFile("acct.properties", allWeekTariff("0.06", true));
    connect("acct", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1));
    connect("acct", at(2026, 12, 8, 10, 0), at(2026, 12, 8, 10, 1, 1));
    EXPECT_EQ(collection->toString(),
              "properties: [default]\r\n"
              "day\t\t0s\t= 0.00EUR\r\n"
              "night\t\t0s\t= 0.00EUR\r\n"
              " \r\n"
              "total time:  \t0s\r\n"
              "total costs: \t0.00EUR\r\n"
              ".\r\n"
              "properties: [acct.properties]\r\n"
              "all\t\t122s\t= 0.24EUR\r\n"
              " \r\n"
              "total time:  \t122s\r\n"
              "total costs: \t0.24EUR\r\n");
}

TEST_F(TIntervalsCollectionTest, TariffsAreListedInTheTablesBucketOrder)
{
    // Byte sums modulo 20 buckets: "a" 17, "u" 17, "b" 18. Within a bucket
    // the tariff stored first comes first.
    for (const char* account : {"b", "u", "a"}) {
        // Files are written and first used in the order b, u, a, so in bucket 17 "u" was stored
        // before "a".
        writeFile(std::string(account) + ".properties", allWeekTariff("1", false));
        connect(account, at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 0, 1));
    }
    const std::string report = collection->toString();
    const size_t u = report.find("[u.properties]");
    const size_t a = report.find("[a.properties]");
    const size_t b = report.find("[b.properties]");
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(report.find("[default]"), u);
    EXPECT_LT(u, a);
    EXPECT_LT(a, b);
}

// The account is everything after the first "@", trimmed of blanks, tabs and line ends at both
// ends and lower-cased; inner blanks and a second "@" stay part of the name.
TEST_F(TIntervalsCollectionTest, ParseName)
{
    const struct {
        const char* message;
        const char* account;
    } rows[] = {
        {"close connection @Acct", "acct"},
        {"close connection @ \tMy Provider \r\n", "my provider"},
        {"CLOSE CONNECTION @User@Provider", "user@provider"},
        {"@x", "x"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(collection->parseName(row.message), row.account) << row.message;

    // No "@", or an empty name after it, throws a ParserException that quotes the whole message.
    for (const char* bad : {"close connection @", "close connection", ""}) {
        try {
            collection->parseName(bad);
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const ParserException& e) {
            EXPECT_EQ(e.message(), std::string("TIntervalsCollection.parseName: Missing or empty "
                                               "string seperator: '") + bad + "'.");
        }
    }
}

TEST_F(TIntervalsCollectionTest, AccountFileLowerCaseSelectsTheTariff)
{
    // The file name is in lower case while the log writes "User@Provider"; the lower-cased account
    // still finds it.
    writeFile("user@provider.properties", allWeekTariff("0.001", false));
    connect("User@Provider", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1));
    EXPECT_NE(collection->toString().find("properties: [user@provider.properties]\r\n"
                                          "all\t\t61s\t= 0.06EUR"),
              std::string::npos);
}

TEST_F(TIntervalsCollectionTest, AccountsWithoutTariffUseTheDefaultSilently)
{
    connect("nobody", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 0, 30));
    EXPECT_EQ(collection->defaultTariff->intervals[0]->totalSeconds, 30);
    // An account priced by the default is not stored in the tariffs table, and a missing file is
    // not reported as an error.
    EXPECT_EQ(collection->tariffs->size(), 0);
    EXPECT_TRUE(errors().empty());
    // The look-up is made once per run: a file that turns up later counts
    // from the next run on.
    writeFile("nobody.properties", allWeekTariff("1", false));
    connect("nobody", at(2026, 12, 7, 11, 0), at(2026, 12, 7, 11, 0, 5));
    EXPECT_EQ(collection->defaultTariff->intervals[0]->totalSeconds, 35);
    EXPECT_EQ(collection->tariffs->size(), 0);
    // A new collection starts a new run, so the file written above is now found and prices this
    // connection.
    collection = std::make_unique<TIntervalsCollection>([this](TDateTime& f, TDateTime& t) {
        f = from;
        t = to;
    });
    connect("nobody", at(2026, 12, 7, 12, 0), at(2026, 12, 7, 12, 0, 5));
    EXPECT_EQ(collection->getIntervals("nobody")->sumSeconds(), 5);
}

// A tariff that fails to load is not stored, so each connection tries the file again, reports the
// failure and is priced by the default: two connections of 30 s put 60 s on the default's first
// interval. The error entry records level 3, the exception's class and its message.
TEST_F(TIntervalsCollectionTest, BrokenAccountTariffFallsBackAndIsTriedAgain)
{
    writeFile("broken.properties", "names=all\nall.startTime=noon\n");
    connect("broken", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 0, 30));
    connect("broken", at(2026, 12, 7, 11, 0), at(2026, 12, 7, 11, 0, 30));
    EXPECT_EQ(collection->defaultTariff->intervals[0]->totalSeconds, 60);
    EXPECT_EQ(collection->tariffs->size(), 0);
    const std::vector<std::string> reported = errors(3);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "TIntervalsCollection.getIntervals: Fallback to default: ");
    ASSERT_NE(lastError(), nullptr);
    EXPECT_EQ(lastError()->level, 3);
    EXPECT_EQ(lastError()->exceptionClass, "IllegalPropertyValueException");
    EXPECT_EQ(lastError()->exceptionMessage.rfind("TProperties: Key: all.startTime no TDateTime value", 0), 0u);
}

// Only the close time decides, as the rows show: a close at midnight starting From's day or in the
// last second of To counts, one a millisecond before From's day or on the day after To does not. A
// counted close loads the account's tariff, so the table's size tells whether it counted.
TEST_F(TIntervalsCollectionTest, OnlyClosesInsideTheRangeCount)
{
    writeFile("acct.properties", allWeekTariff("1", false));
    const struct {
        const char* what;
        TDateTime open;
        TDateTime close;
        bool counted;
    } rows[] = {
        {"close in the last second of To", at(2026, 12, 31, 23, 59, 0), at(2026, 12, 31, 23, 59, 59), true},
        {"close at 00:00:00.000 of From", at(2026, 11, 30, 23, 59, 0), at(2026, 12, 1, 0, 0), true},
        {"close on the day after To", at(2026, 12, 31, 23, 0), at(2027, 1, 1, 0, 0), false},
        {"close just before From", at(2026, 11, 30, 23, 0), at(2026, 11, 30, 23, 59, 59, 999), false},
    };
    for (const auto& row : rows) {
        // A fresh collection per row, so the table holds at most this row's tariff.
        TIntervalsCollection fresh([this](TDateTime& f, TDateTime& t) {
            f = from;
            t = to;
        });
        const auto opened = logEntry("open connection @acct", row.open);
        const auto closed = logEntry("close connection @acct", row.close);
        fresh.addEntry(*closed, opened.get());
        EXPECT_EQ(fresh.tariffs->size(), row.counted ? 1 : 0) << row.what;
    }
}

TEST_F(TIntervalsCollectionTest, LongConnectionsArePricedForTheirWholeTime)
{
    writeFile("acct.properties", allWeekTariff("0.001", false));
    from = at(2026, 11, 1, 0, 0);
    // 30 days and 1.9 s: 2,592,001 whole seconds.
    connect("acct", at(2026, 11, 1, 10, 0), at(2026, 12, 1, 10, 0, 1, 900));
    const TIntervals* tariff = collection->getIntervals("acct");
    // The 0.9 s are dropped: 2,592,001 s × 0.001 = 2592.001.
    EXPECT_EQ(tariff->sumSeconds(), 2'592'001);
    EXPECT_NEAR(tariff->sumCosts(), 2592.001, 1e-6);
    // A close stamped before its open is a connection of 0 seconds.
    connect("acct", at(2026, 12, 2, 10, 0), at(2026, 12, 2, 9, 0));
    EXPECT_EQ(tariff->sumSeconds(), 2'592'001);
}

TEST_F(TIntervalsCollectionTest, MalformedAccountNameFailsThePricing)
{
    const auto opened = logEntry("open connection @", at(2026, 12, 7, 10, 0));
    const auto closed = logEntry("close connection @", at(2026, 12, 7, 10, 1));
    // An open is passed over even with no account name and no matching open given; only a close is
    // parsed, and its ParserException leaves the collection uncaught.
    EXPECT_NO_THROW(collection->addEntry(*opened, nullptr)); // opens are passed over
    EXPECT_THROW(collection->addEntry(*closed, opened.get()), ParserException);
}

TEST_F(TIntervalsCollectionTest, MissingDefaultTariffFailsTheCreation)
{
    // The default tariff's file is one that does not exist; there is no fallback for the default
    // itself, so the constructor throws.
    startCalcModule(dir.file("nowhere.properties"));
    try {
        TIntervalsCollection broken([](TDateTime&, TDateTime&) {});
        FAIL() << "no exception";
    } catch (const InvalidPropertiesException& e) {
        EXPECT_EQ(e.message(), "TProperty: Textfile: " + dir.file("nowhere.properties") +
                                   " does not exist.");
    }
}

} // namespace
