#pragma once

#include "calc/TConnectionDetail.h"

#include <map>
#include <string>
#include <vector>

// "Which tariff would have been cheapest": the connections of a range
// priced once by each account's own tariff and once by each tariff file to
// compare, every account as if it alone had used that file (its own free
// time, fees and minimums). The tables show, per account, every tariff's
// total and its difference to what the account's own tariff cost,
// cheapest first.
namespace calc {

// What each account's connections cost in one calculation run, and by
// which tariff.
class AccountTotals {
public:
    struct Total {
        std::string tariff; // as records name it: the file, or "default"
        double costs = 0;
        int64_t connections = 0;
    };

    // Adds a priced connection (charged or free); one that no interval
    // covered counts nowhere, as in the report.
    void add(const TConnectionDetail& detail);
    const std::map<std::string, Total>& accounts() const { return accounts_; }

private:
    std::map<std::string, Total> accounts_;
};

struct ComparedTariff {
    std::string tariff;
    std::string currency = "EUR";
    double total = 0;
    double difference = 0; // total - what the account's own tariff cost
    bool own = false;
};

struct AccountComparison {
    std::string account;
    std::vector<ComparedTariff> tariffs; // cheapest first
};

// One table per account of own (the ordinary run): the account's own
// tariff, then each compared tariff (the file name, its currency and the
// run that priced every account by it), ordered by total, cheapest first;
// equal totals keep the own tariff first, then the order given. Accounts
// come in name order.
struct ComparedRun {
    std::string tariff;
    std::string currency = "EUR";
    AccountTotals totals;
};
std::vector<AccountComparison> compareTariffs(const AccountTotals& own,
                                              const std::map<std::string, std::string>& ownCurrencies,
                                              const std::vector<ComparedRun>& runs);

// The tables as text, each line ended by "\n", a blank line between
// accounts:
//
//   compare tariffs: dialup
//   tariff                   total      difference
//   cheap.properties          1.20 EUR   -0.40 EUR
//   dialup.properties (own)   1.60 EUR    0.00 EUR
//   flat.properties           5.00 EUR   +3.40 EUR
std::string comparisonTable(const std::vector<AccountComparison>& comparisons);

// The cells of one account's table, as the text, the window and the HTML
// page show them.
const std::vector<std::string>& comparisonColumns();
std::vector<std::vector<std::string>> comparisonCells(const AccountComparison& comparison);
const std::vector<size_t>& comparisonNumbers();

} // namespace calc
