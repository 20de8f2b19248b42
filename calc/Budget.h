#pragma once

#include "calc/TConnectionDetail.h"
#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <vector>

class TProperties;

// Budgets: a limit on what an account may cost per billing period, with
// mails when its costs reach given shares of it. A tariff file (an
// account's, or the default tariff for every account without a file of its
// own) carries them in four keys:
//
//   budget.amount      the limit, in the tariff's currency ("25", "12.50")
//   budget.periodStart the day of the month a billing period starts on,
//                      1 to 28 (default 1)
//   budget.alerts      percentages of the amount at which to warn, e.g.
//                      "50, 80, 100" (default "80, 100")
//   budget.recipients  where the warnings go, "a@example.org, b@example.org"
//                      (default: nowhere; the budget is still reported)
//
// A tariff without budget.amount has no budget, and then no other budget
// key may be given. Everything here is plain data and text; pricing the
// period and sending the mail are the callers' part.
namespace calc {

struct Budget {
    double amount = 0;
    int periodStart = 1;
    std::vector<int> alerts{80, 100}; // ascending, no repeats
    std::vector<std::string> recipients;
};

// The budget of a tariff, nothing when it has none. fileName names the
// tariff in messages. A bad value raises IllegalPropertyValueException
// naming the file, the key and the value:
//   "Budget: dialup.properties: budget.periodStart '29' is not a day from 1 to 28."
std::optional<Budget> readBudget(const TProperties& properties, const std::string& fileName);

// A billing period: from its first day 00:00:00.000 to its last day
// 23:59:59.999, both inclusive, as a calculation run's range.
struct BillingPeriod {
    TDateTime first = 0;
    TDateTime last = 0;
    int days = 0;
};

// The period that contains `when`, for periods starting on day periodStart
// (1 to 28) of every month. With periodStart 15, 2026-12-20 lies in
// 2026-12-15 to 2027-01-14 (31 days), 2026-03-02 in 2026-02-15 to
// 2026-03-14 (28 days).
BillingPeriod billingPeriodContaining(TDateTime when, int periodStart);

// Where an account stands in its billing period at the moment asOf.
struct BudgetStatus {
    std::string account;
    std::string currency = "EUR";
    Budget budget;
    BillingPeriod period;
    TDateTime asOf = 0;
    double costs = 0;
    // The most expensive connections of the period, dearest first (at most
    // five; see keepMostExpensive).
    std::vector<TConnectionDetail> mostExpensive;

    // The days of the period begun by asOf, the current one counted in
    // full (1 on the first day), at most the period's days.
    int elapsedDays() const;
    // costs as a percentage of the budget's amount.
    double percent() const;
    // The costs per elapsed day times the period's days.
    double projection() const;
};

// What a connection cost in all, as it adds to the report's totals.
double connectionCosts(const TConnectionDetail& detail);

// Keeps the `count` dearest connections seen so far in kept, dearest first;
// of equal costs the earlier one stays in front.
void keepMostExpensive(std::vector<TConnectionDetail>& kept, const TConnectionDetail& detail,
                       size_t count = 5);

// The alert thresholds that costs have reached (costs at or above P % of
// the amount, to the cent), ascending.
std::vector<int> thresholdsReached(const Budget& budget, double costs);

// The alert mail of a status whose costs have reached `percent` %:
//   "Ravelin budget: dialup at 80 % of 20.00 EUR"
std::string alertSubject(const BudgetStatus& status, int percent);
// Its body, one string per line (the mail ends each with CRLF). Example
// (period from the 15th, as of 2026-12-20, two connections):
//
//   The costs of the account dialup have reached 80 % of its budget.
//
//   Billing period:  2026-12-15 to 2027-01-14 (31 days, 6 elapsed)
//   Costs so far:    16.40 EUR (82 % of the budget)
//   Projection:      84.73 EUR by 2027-01-14
//   Budget:          20.00 EUR, alerts at 80 %, 100 %
//
//   The most expensive connections of the period:
//   open                 seconds  interval  cost
//   2026-12-18 10:00:00     5400  day       16.20 EUR
//   2026-12-19 21:00:00      400  evening    0.20 EUR
std::vector<std::string> alertBody(const BudgetStatus& status, int percent);

// The table that ravreport --budget and the window show, one row per
// account, each line ended by "\n":
//
//   account  period                    budget     costs      used   projection
//   dialup   2026-12-15 to 2027-01-14  20.00 EUR  16.40 EUR   82 %   84.73 EUR
std::string budgetTable(const std::vector<BudgetStatus>& statuses);
// Its columns, cells and the columns of numbers (aligned right), as the
// text, the window and the HTML page show them.
const std::vector<std::string>& budgetColumns();
std::vector<std::vector<std::string>> budgetCells(const std::vector<BudgetStatus>& statuses);
const std::vector<size_t>& budgetNumbers();

// "2026-12-15": the date of a moment.
std::string dateText(TDateTime when);

} // namespace calc
