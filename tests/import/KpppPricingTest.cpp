#include "import/KpppRules.h"

#include "calc/TConnectionDetail.h"
#include "tests/calc/CalcFixture.h"

#include <gtest/gtest.h>

using calctest::at;

namespace {

// A rule set written for this test. kppp's last matching rule wins: the
// holidays over everything, the weekend over the weekdays, the weekday
// bands over the default. The night band runs past midnight.
const char* const ruleSet = "name=Testnet\n"
                            "currency_symbol=EUR\n"
                            "per_connection=0.10\n"
                            "default=(0.04,60)\n"
                            "on(monday..friday)between(8:00..17:59)use(0.06,60)\n"
                            "on(monday..friday)between(21:00..5:59)use(0.02,120)\n"
                            "on(saturday..sunday)between()use(0.03,60)\n"
                            "on(12/25,easter+1)between()use(0.01,300)\n";

// The imported tariff as the account "Testnet"'s, priced by the real
// calculation; each connection's cost as its record says.
class KpppPricingTest : public calctest::CollectionFixture {
protected:
    void SetUp() override
    {
        CollectionFixture::SetUp();
        importRules(ruleSet);
        from = at(2026, 1, 1, 0, 0);
        to = at(2027, 12, 31, 23, 59, 59, 999);
        collection->onConnection = [this](const TConnectionDetail& detail) { costs.push_back(detail.cost); };
    }

    void importRules(const std::string& rules)
    {
        const imports::KpppRulesImport imported =
            imports::importKpppRules(rules, "testnet.rst", "testnet-holidays.properties");
        ASSERT_TRUE(imported.omissions.empty());
        writeFile("testnet.properties", imports::tariffFileText(imported.tariff));
        if (!imported.holidays.empty())
            writeFile("testnet-holidays.properties", imports::holidayFileText({}, imported.holidays));
    }

    double cost(TDateTime open, TDateTime close)
    {
        costs.clear();
        connect("Testnet", open, close);
        EXPECT_EQ(costs.size(), 1u);
        return costs.empty() ? -1 : costs[0];
    }

    std::vector<double> costs;
};

// Worked by hand: every started unit at the price of the rule in force
// when it starts, and the fee of 0.10 once.
TEST_F(KpppPricingTest, CostsWorkedByHand)
{
    // Wednesday 10:00:00 to 10:02:30: three day units of 60 s.
    EXPECT_NEAR(cost(at(2026, 3, 4, 10, 0), at(2026, 3, 4, 10, 2, 30)), 3 * 0.06 + 0.10, 1e-9);
    // Wednesday 22:00 to 22:05, the night band's evening: three units of 120 s.
    EXPECT_NEAR(cost(at(2026, 3, 4, 22, 0), at(2026, 3, 4, 22, 5)), 3 * 0.02 + 0.10, 1e-9);
    // Christmas 2026, a Friday, 10:00 to 10:10: two holiday units of 300 s
    // instead of ten day units.
    EXPECT_NEAR(cost(at(2026, 12, 25, 10, 0), at(2026, 12, 25, 10, 10)), 2 * 0.01 + 0.10, 1e-9);
    // Easter Monday of two years: 2026-04-06 and 2027-03-29.
    EXPECT_NEAR(cost(at(2026, 4, 6, 10, 0), at(2026, 4, 6, 10, 10)), 2 * 0.01 + 0.10, 1e-9);
    EXPECT_NEAR(cost(at(2027, 3, 29, 10, 0), at(2027, 3, 29, 10, 10)), 2 * 0.01 + 0.10, 1e-9);
    // 2027-04-06 is an ordinary Tuesday: Easter is each year's own.
    EXPECT_NEAR(cost(at(2027, 4, 6, 10, 0), at(2027, 4, 6, 10, 10)), 10 * 0.06 + 0.10, 1e-9);
    // Friday 23:59 to Saturday 00:02: a night unit of 120 s from 23:59,
    // then a weekend unit of 60 s from 00:01.
    EXPECT_NEAR(cost(at(2026, 3, 6, 23, 59), at(2026, 3, 7, 0, 2)), 0.02 + 0.03 + 0.10, 1e-9);
    // Thursday 05:59:00 to 06:01:30: the night unit that starts at 05:59
    // runs over the band's end at 06:00 at the night price; the unit from
    // 06:01 is the default's.
    EXPECT_NEAR(cost(at(2026, 3, 5, 5, 59), at(2026, 3, 5, 6, 1, 30)), 0.02 + 0.04 + 0.10, 1e-9);
}

// flat_init_costs: the first 30 s cost 0.12 together, the units of the
// default follow from second 30; the minimum tops up what stays below it.
TEST_F(KpppPricingTest, FlatStartAndMinimum)
{
    importRules("flat_init_costs=(0.12,30)\nminimum_costs=0.30\ndefault=(0.06,60)\n");
    // Loaded anew for a fresh run, as every run reads its tariffs.
    collection = std::make_unique<TIntervalsCollection>([this](TDateTime& f, TDateTime& t) {
        f = from;
        t = to;
    });
    collection->onConnection = [this](const TConnectionDetail& detail) { costs.push_back(detail.cost); };
    const TDateTime open = at(2026, 3, 4, 10, 0);
    const auto seconds = [&](int n) { return open + n / 86400.0; };
    EXPECT_NEAR(cost(open, seconds(20)), 0.30, 1e-9);  // 0.12, topped up
    EXPECT_NEAR(cost(open, seconds(100)), 0.30, 1e-9); // 0.12 + 2 units, topped up
    EXPECT_NEAR(cost(open, seconds(200)), 0.30, 1e-9); // 0.12 + 3 units
    EXPECT_NEAR(cost(open, seconds(300)), 0.42, 1e-9); // 0.12 + 5 units (from 30, 90, ..., 270)
}

} // namespace
