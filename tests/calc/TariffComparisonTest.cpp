// The comparison of tariffs as data and text: totals per account, the
// order of the rows and the differences.
#include "calc/TariffComparison.h"

#include <gtest/gtest.h>

namespace {

// Fills only account, tariff, cost and outcome; the outcome is charged unless one is given.
TConnectionDetail record(const std::string& account, const std::string& tariff, double cost,
                         TConnectionDetail::Outcome outcome = TConnectionDetail::Outcome::charged)
{
    TConnectionDetail detail;
    detail.account = account;
    detail.tariff = tariff;
    detail.cost = cost;
    detail.outcome = outcome;
    return detail;
}

// Three of the four dialup records are counted, and the 9 of the notPriced one is not in the 1.0 +
// 0.6 = 1.6 total.
TEST(AccountTotals, SumsPricedConnectionsPerAccount)
{
    calc::AccountTotals totals;
    totals.add(record("dialup", "dialup.properties", 1.0));
    totals.add(record("dialup", "dialup.properties", 0.6));
    totals.add(record("dialup", "dialup.properties", 0, TConnectionDetail::Outcome::free));
    totals.add(record("dialup", "dialup.properties", 9, TConnectionDetail::Outcome::notPriced));
    totals.add(record("mobile", "default", 0.25));
    ASSERT_EQ(totals.accounts().size(), 2u);
    EXPECT_DOUBLE_EQ(totals.accounts().at("dialup").costs, 1.6);
    EXPECT_EQ(totals.accounts().at("dialup").connections, 3);
    // Each account keeps the tariff named in its records.
    EXPECT_EQ(totals.accounts().at("mobile").tariff, "default");
}

// Rows are sorted by total, cheapest first, each with its total minus the own tariff's total: for
// dialup, cheap gives 1.20 - 1.60 = -0.40 and flat gives 5.00 - 1.60 = +3.40.
TEST(CompareTariffs, CheapestFirstWithTheDifferenceToTheOwnTariff)
{
    calc::AccountTotals own;
    own.add(record("dialup", "dialup.properties", 1.6));
    own.add(record("mobile", "default", 0.5));
    calc::ComparedRun cheap{"cheap.properties", "EUR", {}};
    cheap.totals.add(record("dialup", "cheap.properties", 1.2));
    cheap.totals.add(record("mobile", "cheap.properties", 0.5));
    calc::ComparedRun flat{"flat.properties", "EUR", {}};
    flat.totals.add(record("dialup", "flat.properties", 5));
    // flat prices no connection of mobile's: it costs mobile nothing.
    const auto comparisons = calc::compareTariffs(own, {{"dialup.properties", "EUR"}}, {cheap, flat});
    // Each account gets its own table, with column widths fitted to its own names, so the mobile
    // table is narrower.
    EXPECT_EQ(calc::comparisonTable(comparisons),
              "compare tariffs: dialup\n"
              "tariff                      total  difference\n"
              "cheap.properties         1.20 EUR   -0.40 EUR\n"
              "dialup.properties (own)  1.60 EUR    0.00 EUR\n"
              "flat.properties          5.00 EUR   +3.40 EUR\n"
              "\n"
              "compare tariffs: mobile\n"
              "tariff               total  difference\n"
              "flat.properties   0.00 EUR   -0.50 EUR\n"
              "default (own)     0.50 EUR    0.00 EUR\n"
              "cheap.properties  0.50 EUR    0.00 EUR\n");
}

} // namespace
