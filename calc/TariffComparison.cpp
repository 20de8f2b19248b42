/*
 * Builds the per-account tariff comparison. AccountTotals collects the costs and connection count
 * of one run's priced records for each account. compareTariffs puts each account's own total
 * beside its total in every compared run and orders them by cents. comparisonTable then prints
 * each account through the cell functions that other views share.
 */
#include "calc/TariffComparison.h"

#include "calc/Amount.h"
#include "calc/Budget.h"
#include "calc/ConnectionExport.h"

#include <algorithm>
#include <cmath>

namespace calc {

namespace {

// A positive difference gets an explicit "+" in front of its money text, and 0.004 prints as zero
// money with no sign.
std::string differenceText(double difference, const std::string& currency)
{
    // Within half a cent of nothing is no difference, and has no sign.
    if (std::fabs(difference) < 0.005)
        return moneyText(0, currency);
    return (difference > 0 ? "+" : "") + moneyText(difference, currency);
}

} // namespace

void AccountTotals::add(const TConnectionDetail& detail)
{
    if (detail.outcome == TConnectionDetail::Outcome::notPriced)
        return;
    // The map keeps accounts in name order. The tariff comes from the account's first priced
    // connection; later connections only add costs and count.
    Total& total = accounts_[detail.account];
    if (total.connections == 0)
        total.tariff = detail.tariff;
    total.costs += connectionCosts(detail);
    ++total.connections;
}

std::vector<AccountComparison> compareTariffs(const AccountTotals& own,
                                              const std::map<std::string, std::string>& ownCurrencies,
                                              const std::vector<ComparedRun>& runs)
{
    std::vector<AccountComparison> result;
    for (const auto& [account, total] : own.accounts()) {
        AccountComparison comparison;
        comparison.account = account;
        ComparedTariff mine;
        mine.tariff = total.tariff;
        // An own tariff without a listed currency keeps the default currency of ComparedTariff.
        if (const auto it = ownCurrencies.find(total.tariff); it != ownCurrencies.end())
            mine.currency = it->second;
        mine.total = total.costs;
        mine.own = true;
        comparison.tariffs.push_back(mine);
        for (const ComparedRun& run : runs) {
            ComparedTariff other;
            other.tariff = run.tariff;
            other.currency = run.currency;
            // An account that the compared run never priced costs 0 there, so its difference is
            // minus its own total.
            if (const auto it = run.totals.accounts().find(account); it != run.totals.accounts().end())
                other.total = it->second.costs;
            other.difference = other.total - mine.total;
            comparison.tariffs.push_back(other);
        }
        // Totals are compared rounded to cents, so 1.604 and 1.596 tie at 160. The stable sort
        // then keeps the own tariff, pushed first, ahead of equal runs, and keeps the runs in the
        // order given.
        std::stable_sort(comparison.tariffs.begin(), comparison.tariffs.end(),
                         [](const ComparedTariff& a, const ComparedTariff& b) {
                             return std::round(a.total * 100) < std::round(b.total * 100);
                         });
        result.push_back(std::move(comparison));
    }
    return result;
}

const std::vector<std::string>& comparisonColumns()
{
    static const std::vector<std::string> columns = {"tariff", "total", "difference"};
    return columns;
}

std::vector<std::vector<std::string>> comparisonCells(const AccountComparison& comparison)
{
    std::vector<std::vector<std::string>> rows;
    for (const ComparedTariff& tariff : comparison.tariffs)
        rows.push_back({utf8Text(tariff.tariff) + (tariff.own ? " (own)" : ""),
                        moneyText(tariff.total, tariff.currency),
                        differenceText(tariff.difference, tariff.currency)});
    return rows;
}

const std::vector<size_t>& comparisonNumbers()
{
    // Indices into comparisonColumns of total and difference, given to textTable with the columns
    // and cells.
    static const std::vector<size_t> numbers = {1, 2};
    return numbers;
}

std::string comparisonTable(const std::vector<AccountComparison>& comparisons)
{
    std::string text;
    for (const AccountComparison& comparison : comparisons) {
        // A blank line between accounts, since each table's text already ends with a newline.
        if (!text.empty())
            text += "\n";
        text += "compare tariffs: " + utf8Text(comparison.account) + "\n";
        text += textTable(comparisonColumns(), comparisonCells(comparison), comparisonNumbers());
    }
    return text;
}

} // namespace calc
