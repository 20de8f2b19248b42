/*
 * Tests the per-connection records that TIntervalsCollection passes to its onConnection callback
 * while pricing log entries. A table of single connections checks that each priced close within
 * the range gives exactly one record, whose fields match what the tariff file says. A long random
 * log then checks that each interval's totals equal the sum of its charged records to the last
 * bit, and that recording leaves the report text unchanged. A last test checks that
 * increaseBetween finds a step that lands exactly on a given total.
 */
#include "calc/TConnectionDetail.h"

#include "calc/TInterval.h"
#include "calc/TIntervals.h"
#include "calc/TIntervalsCollection.h"
#include "tests/calc/CalcFixture.h"

#include "basis/TArrayList.h"
#include "basis/TStringtable.h"
#include "platform/Text.h"

#include <algorithm>
#include <map>
#include <random>

namespace {

using calctest::at;
using calctest::logEntry;
using Outcome = TConnectionDetail::Outcome;

// Builds one interval's property lines; days and times are "start-end" split at the first dash.
// For example ("all", "Monday-Sunday", "00:00-23:59:59", true, 60, "0.06") gives
// all.startDay=Monday, all.endDay=Sunday, all.startTime=00:00, all.endTime=23:59:59,
// all.isTacted=true, all.tactDuration=60 and all.costs=0.06.
std::string interval(const std::string& name, const std::string& days, const std::string& times,
                     bool tacted, int tact, const std::string& costs)
{
    const std::string p = name + ".";
    const size_t dash = days.find('-');
    const size_t to = times.find('-');
    return p + "startDay=" + days.substr(0, dash) + "\n" + p + "endDay=" + days.substr(dash + 1) +
           "\n" + p + "startTime=" + times.substr(0, to) + "\n" + p + "endTime=" + times.substr(to + 1) +
           "\n" + p + "isTacted=" + (tacted ? "true" : "false") + "\n" + p +
           "tactDuration=" + std::to_string(tact) + "\n" + p + "costs=" + costs + "\n";
}

class TConnectionDetailTest : public calctest::CollectionFixture {
protected:
    void SetUp() override
    {
        CollectionFixture::SetUp();
        // Every record the collection reports is copied into details; tests clear it before each
        // connection they look at.
        collection->onConnection = [this](const TConnectionDetail& d) { details.push_back(d); };
    }

    std::vector<TConnectionDetail> details;
};

// 2026-12-07 is a Monday, 2026-12-13 a Sunday.
TEST_F(TConnectionDetailTest, OneRecordPerPricedCloseAsTheTariffPricedIt)
{
    writeFile("tacted.properties", "names=all\n" + interval("all", "Monday-Sunday", "00:00-23:59:59", true, 60, "0.06"));
    writeFile("persecond.properties",
              "names=all\n" + interval("all", "Monday-Sunday", "00:00-23:59:59", false, 0, "0.001"));
    writeFile("freetime.properties", "names=all\nfreeTime=600\nfreeTactDuration=60\n" +
                                         interval("all", "Monday-Sunday", "00:00-23:59:59", true, 60, "0.06"));
    writeFile("office.properties",
              "names=office\n" + interval("office", "Monday-Friday", "08:00-17:59:59", true, 60, "0.06"));
    // Worked rows: 61.999 s counts as 61 whole seconds, giving two started 60 s tacts at 0.06 =
    // 0.12. A 0.5 s call gives 0 seconds and 0 tacts but is still charged. 61 s at 0.001 per
    // second gives 0.061. 61 s inside 600 free seconds is free. A Sunday call on a Monday-Friday
    // tariff is unpriced, with an empty interval. An account with no file falls to the default
    // tariff. A call that opened before the range is priced by its close.
    const struct {
        const char* what;
        const char* account;
        TDateTime open;
        TDateTime close;
        const char* tariff;
        int64_t seconds;
        const char* interval;
        int64_t tacts;
        double cost;
        Outcome outcome;
        const char* costText;
    } rows[] = {
        {"tacted: every started tact", "Tacted", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1, 999),
         "tacted.properties", 61, "all", 2, 0.12, Outcome::charged, "0.12"},
        {"tacted: no second, no tact", "tacted", at(2026, 12, 7, 11, 0), at(2026, 12, 7, 11, 0, 0, 500),
         "tacted.properties", 0, "all", 0, 0, Outcome::charged, "0"},
        {"per second", "persecond", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1), "persecond.properties",
         61, "all", 0, 0.061, Outcome::charged, "0.061"},
        {"from free time", "freetime", at(2026, 12, 7, 10, 0), at(2026, 12, 7, 10, 1, 1), "freetime.properties",
         61, "all", 0, 0, Outcome::free, "free"},
        {"no interval covers Sunday", "office", at(2026, 12, 13, 10, 0), at(2026, 12, 13, 10, 1, 1),
         "office.properties", 61, "", 0, 0, Outcome::notPriced, "not priced"},
        {"default tariff", "nobody", at(2026, 12, 7, 20, 0), at(2026, 12, 7, 20, 0, 30), "default", 30, "night",
         0, 0, Outcome::charged, "0"},
        {"open before From", "persecond", at(2026, 11, 30, 23, 59, 0), at(2026, 12, 1, 0, 0),
         "persecond.properties", 60, "all", 0, 0.06, Outcome::charged, "0.06"},
    };
    for (const auto& row : rows) {
        details.clear();
        connect(row.account, row.open, row.close);
        ASSERT_EQ(details.size(), 1u) << row.what;
        const TConnectionDetail& d = details[0];
        // Accounts are compared lowercased: "Tacted" must come back as "tacted".
        EXPECT_EQ(d.account, platform::lowerCase(row.account)) << row.what;
        EXPECT_EQ(d.tariff, row.tariff) << row.what;
        EXPECT_EQ(d.openTime, row.open) << row.what;
        EXPECT_EQ(d.closeTime, row.close) << row.what;
        EXPECT_EQ(d.seconds, row.seconds) << row.what;
        EXPECT_EQ(d.interval, row.interval) << row.what;
        EXPECT_EQ(d.tacts, row.tacts) << row.what;
        EXPECT_DOUBLE_EQ(d.cost, row.cost) << row.what;
        EXPECT_EQ(d.outcome, row.outcome) << row.what;
        EXPECT_EQ(calc::costText(d), row.costText) << row.what;
    }

    // The connection no interval covered counts nowhere, and the user
    // learns of it on "time-check" at level 1.
    EXPECT_EQ(collection->getIntervals("office")->sumSeconds(), 0);
    // Level-1 traces hold only the single unpriced call's message, which names the account, the
    // open time and the tariff file.
    const std::vector<std::string> notPriced = traces(1);
    ASSERT_EQ(notPriced.size(), 1u);
    EXPECT_EQ(notPriced[0], "TIntervalsCollection.addEntry: not priced: office @" +
                                platform::dateTimeToString(at(2026, 12, 13, 10, 0)) +
                                ": no interval of [office.properties] covers it");

    // Closes outside the range, and opens, give no record.
    details.clear();
    connect("tacted", at(2026, 12, 31, 23, 0), at(2027, 1, 1, 0, 0));
    connect("tacted", at(2026, 11, 30, 22, 0), at(2026, 11, 30, 23, 59, 59, 999));
    EXPECT_TRUE(details.empty());
}

// Many connections of several tariffs whose costs are no binary fractions:
// the records of each interval, added in log order, give its total to the
// last bit, and building them changes no byte of the report.
TEST_F(TConnectionDetailTest, CostsAddUpToTheIntervalTotalsExactly)
{
    // Four intervals with 60, 30 and 90 s tacts and one per-second rate. Costs such as 0.0125 and
    // 0.0007 have no exact binary form, so any difference in the order of additions would show up
    // in the sums.
    const std::string week = interval("weekend", "Saturday-Sunday", "00:00-23:59:59", true, 60, "0.015") +
                             interval("day", "Monday-Friday", "08:00-17:59:59", true, 30, "0.0125") +
                             interval("evening", "Monday-Friday", "18:00-23:59:59", false, 0, "0.0007") +
                             interval("night", "Monday-Friday", "00:00-06:59:59", true, 90, "0.07");
    const std::string names = "names=weekend, day, evening, night\n";
    // alpha has an hour free and charlie 900 s; delta has no file and is priced by the default
    // tariff, which is checked at 494.
    writeFile("alpha.properties", names + "freeTime=3600\nfreeTactDuration=60\n" + week);
    writeFile("bravo.properties", names + week);
    writeFile("charlie.properties", names + "freeTime=900\n" + week);

    // A fixed seed makes the log, and with it every expected sum, the same on each run.
    std::mt19937 random(20261207);
    std::vector<std::pair<std::unique_ptr<TDebugEntry>, std::unique_ptr<TDebugEntry>>> log;
    TDateTime time = at(2026, 12, 1, 0, 0);
    const char* const accounts[] = {"alpha", "bravo", "charlie", "delta"};
    for (int i = 0; i < 6000; ++i) {
        const std::string account = accounts[random() % 4];
        // Gaps of 1 to 900 s between calls and durations of up to 3999 s plus up to 999 ms,
        // written as fractions of a day.
        time += (1 + random() % 900) / 86400.0;
        const TDateTime open = time;
        time += (random() % 4000) / 86400.0 + (random() % 1000) / 86400000.0;
        log.emplace_back(logEntry("open connection @" + account, open),
                         logEntry("close connection @" + account, time));
    }
    // Opens are passed with nullptr, and each close with its own open entry, in log order.
    const auto price = [&](TIntervalsCollection& into) {
        for (const auto& [opened, closed] : log) {
            into.addEntry(*opened, nullptr);
            into.addEntry(*closed, opened.get());
        }
    };
    price(*collection);
    // A second collection over the same range but without onConnection. Its equal toString shows
    // that building the records changes no byte of the report.
    TIntervalsCollection withoutRecords([this](TDateTime& f, TDateTime& t) {
        f = from;
        t = to;
    });
    price(withoutRecords);
    EXPECT_EQ(collection->toString(), withoutRecords.toString());

    std::map<std::pair<std::string, std::string>, double> sums;
    std::map<std::pair<std::string, std::string>, int64_t> seconds;
    // Only charged records are summed, in log order, which matches the order of the collection's
    // own additions; EXPECT_EQ on doubles below requires bit equality.
    for (const TConnectionDetail& d : details) {
        if (d.outcome != Outcome::charged)
            continue;
        sums[{d.tariff, d.interval}] += d.cost;
        seconds[{d.tariff, d.interval}] += d.seconds;
    }
    const auto check = [&](const TIntervals& tariff) {
        for (const auto& i : tariff.intervals) {
            const std::pair<std::string, std::string> key{calc::tariffName(tariff.fileName), i->name};
            EXPECT_EQ(sums[key], i->totalCosts) << key.first << " " << key.second;
            EXPECT_EQ(seconds[key], i->totalSeconds) << key.first << " " << key.second;
        }
    };
    check(*collection->defaultTariff);
    const std::unique_ptr<TArrayList> tariffs = collection->tariffs->values();
    // Three tariff files were loaded; delta's calls went to the default tariff checked above.
    ASSERT_EQ(tariffs->size(), 3);
    for (int32_t t = 0; t < tariffs->size(); ++t)
        check(*dynamic_cast<const TIntervals*>(tariffs->get(t)));
    // Every kind of outcome came up.
    for (const Outcome outcome : {Outcome::charged, Outcome::free, Outcome::notPriced})
        EXPECT_TRUE(std::any_of(details.begin(), details.end(),
                                [outcome](const TConnectionDetail& d) { return d.outcome == outcome; }));
}

TEST(IncreaseBetweenTest, GivesTheTotalBackWhereTheDifferenceRounds)
{
    // (t + a) + c for a tacted connection: the step found adds to t to give
    // exactly the new total, also where after - before is inexact.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> amount(0, 2);
    double total = 0;
    for (int i = 0; i < 100000; ++i) {
        // Adding the amount and then 0.015 rounds twice, so total - before may not be a step that
        // gives total back. increaseBetween must find one that does, and this is checked bit for
        // bit over 100000 steps.
        const double before = total;
        total += amount(random);
        total += 0.015;
        const double step = calc::increaseBetween(before, total);
        ASSERT_EQ(before + step, total) << i;
    }
}

} // namespace
