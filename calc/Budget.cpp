/*
 * Reads a budget from properties, works out the billing period around a date, and builds alert
 * mails and a report table from a BudgetStatus. readBudget checks each budget.* key and throws
 * IllegalPropertyValueException naming the file, key and value; without budget.amount there is no
 * budget, and any other budget key is then refused. billingPeriodContaining gives the period that
 * starts on day periodStart, and BudgetStatus turns that period, the budget and the costs into a
 * percentage used and a straight-line projection. keepMostExpensive keeps a list sorted by
 * descending cost for the mail body, and thresholdsReached picks the alert levels that the costs
 * have reached to the cent.
 */
#include "calc/Budget.h"

#include "calc/Amount.h"
#include "calc/ConnectionExport.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace calc {

namespace {

const char* const amountKey = "budget.amount";
const char* const periodStartKey = "budget.periodStart";
const char* const alertsKey = "budget.alerts";
const char* const recipientsKey = "budget.recipients";

[[noreturn]] void badValue(const std::string& fileName, const std::string& key, const std::string& value,
                           const std::string& why)
{
    throw IllegalPropertyValueException("Budget: " + fileName + ": " + key + " '" + value + "' " + why + ".");
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// The comma-separated items of a list, trimmed; an empty item is kept
// (as "") so that "80,,100" can be refused.
std::vector<std::string> listItems(const std::string& text)
{
    std::vector<std::string> items;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        items.push_back(trimmed(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

// Decimal digits only, at most `maxDigits` of them; nothing otherwise.
std::optional<int> smallNumber(const std::string& text, size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

// "25", "12.5", "0.75": digits with at most one decimal point between
// digits; nothing for any other text.
std::optional<double> decimalAmount(const std::string& text)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    // Without a point, the fraction check is given "1" so that a whole number passes; "12." (empty
    // fraction) and ".5" (empty whole part) are refused.
    const std::string fraction = point == std::string::npos ? "1" : text.substr(point + 1);
    const auto digitsOnly = [](const std::string& part) {
        return !part.empty() && part.size() <= 15 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digitsOnly(whole) || !digitsOnly(fraction))
        return std::nullopt;
    double value = 0;
    // from_chars does not use the locale, so "." is the decimal point.
    std::from_chars(text.data(), text.data() + text.size(), value); // "." in every locale
    return value;
}

// Whether costs have reached `percent` % of amount, to the cent: costs
// summed from many connections carry rounding noise in their last bits.
bool reached(double costs, double amount, int percent)
{
    // Compares in cents: costs 79.999999 with amount 100 at 80 % gives round(7999.9999) = 8000 ≥
    // 8000, so the level counts as reached.
    return std::round(costs * 100) >= std::round(amount * percent) - 1e-9;
}

// A non-finite percentage is shown as "-".
std::string percentText(double percent)
{
    // Whole percents, cut rather than rounded: 99.6 % is not yet 100 %.
    return std::isfinite(percent) ? std::to_string(static_cast<long long>(std::floor(percent + 1e-9))) + " %"
                                  : "-";
}

std::string alertsText(const std::vector<int>& alerts)
{
    std::string text;
    for (const int percent : alerts)
        text += (text.empty() ? "" : ", ") + std::to_string(percent) + " %";
    return text;
}

} // namespace

std::optional<Budget> readBudget(const TProperties& properties, const std::string& fileName)
{
    // A default that a real value will not equal here, so an absent key can be told apart from one
    // set to an empty text.
    const std::string missing = "\x01";
    const auto value = [&](const char* key) { return properties.getProperty(key, missing); };
    const std::string amount = value(amountKey);
    // A missing amount means no budget, and any other budget key set without it is an error rather
    // than being ignored.
    if (amount == missing) {
        for (const char* key : {periodStartKey, alertsKey, recipientsKey})
            if (const std::string other = value(key); other != missing)
                badValue(fileName, key, other, "needs budget.amount");
        return std::nullopt;
    }
    Budget budget;
    // Read by hand rather than with the process's decimal separator: a
    // budget is written with "." as tariffs are.
    const std::optional<double> parsed = decimalAmount(trimmed(amount));
    // Only digits reach the parse, so this refuses "0", "0.0" and the like.
    if (!parsed || !(*parsed > 0))
        badValue(fileName, amountKey, amount, "is no amount above 0");
    budget.amount = *parsed;

    if (const std::string start = value(periodStartKey); start != missing) {
        // Two digits at most and 1 to 28, so every month contains the start day.
        const std::optional<int> day = smallNumber(trimmed(start), 2);
        if (!day || *day < 1 || *day > 28)
            badValue(fileName, periodStartKey, start, "is not a day from 1 to 28");
        budget.periodStart = *day;
    }
    if (const std::string alerts = value(alertsKey); alerts != missing) {
        // A given list replaces whatever alerts the Budget began with.
        budget.alerts.clear();
        for (const std::string& item : listItems(alerts)) {
            // A trailing "%" is removed and the rest trimmed, so "80 %" and "80%" both read as 80.
            const std::string bare = !item.empty() && item.back() == '%' ? trimmed(item.substr(0, item.size() - 1)) : item;
            const std::optional<int> percent = smallNumber(bare, 4);
            // An empty item fails smallNumber, so "80,,100" is refused, and so is 0.
            if (!percent || *percent < 1)
                badValue(fileName, alertsKey, alerts, "is not a list of percentages from 1 to 9999");
            budget.alerts.push_back(*percent);
        }
        // Sorted and deduplicated: "100, 80, 80%" becomes {80, 100}.
        std::sort(budget.alerts.begin(), budget.alerts.end());
        budget.alerts.erase(std::unique(budget.alerts.begin(), budget.alerts.end()), budget.alerts.end());
    }
    if (const std::string recipients = value(recipientsKey); recipients != missing) {
        for (const std::string& item : listItems(recipients)) {
            // A bare address: something before and after its first "@",
            // no blank (the mail layer's rule for an address).
            const size_t at = item.find('@');
            // Refuses "@x", "x@", a text with no "@", and any item with a blank, tab, angle
            // bracket or quote.
            if (at == std::string::npos || at == 0 || at + 1 == item.size() ||
                item.find_first_of(" \t<>\"") != std::string::npos)
                badValue(fileName, recipientsKey, recipients, "is not a list of mail addresses");
            budget.recipients.push_back(item);
        }
    }
    return budget;
}

BillingPeriod billingPeriodContaining(TDateTime when, int periodStart)
{
    if (periodStart < 1 || periodStart > 28)
        throw IllegalArgumentException("billingPeriodContaining: The period cannot start on day " +
                                       std::to_string(periodStart) + ".");
    int year = 0, month = 0, day = 0;
    platform::decodeDate(when, year, month, day);
    // With start 15, day 3 belongs to the period that began on the 15th of the month before; in
    // January that is December of the previous year.
    if (day < periodStart) {
        // Still in the period that began last month.
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    int nextYear = year, nextMonth = month + 1;
    if (nextMonth == 13) {
        nextMonth = 1;
        ++nextYear;
    }
    BillingPeriod period;
    period.first = platform::encodeDate(year, month, periodStart);
    const TDateTime next = platform::encodeDate(nextYear, nextMonth, periodStart);
    // Encoded dates differ by whole days, so lround gives the period's length of 28 to 31 days.
    period.days = static_cast<int>(std::lround(next - period.first));
    // The last millisecond of the day before the next period begins.
    period.last = next - 1 + platform::encodeTime(23, 59, 59, 999);
    return period;
}

int BudgetStatus::elapsedDays() const
{
    // floor(x + 0.5) rounds the date difference and + 1 counts the first day itself, so asOf on
    // the first day gives 1; the result is clamped to between 1 and the period's length.
    const double days = std::floor(platform::dateOf(asOf) - platform::dateOf(period.first) + 0.5) + 1;
    return static_cast<int>(std::clamp(days, 1.0, static_cast<double>(std::max(period.days, 1))));
}

double BudgetStatus::percent() const
{
    return costs / budget.amount * 100;
}

double BudgetStatus::projection() const
{
    // Straight-line projection: costs of 10 after 5 of 30 days give 60.
    return costs / elapsedDays() * period.days;
}

double connectionCosts(const TConnectionDetail& detail)
{
    return detail.cost;
}

// kept stays sorted by descending cost. When it is full, a detail that costs no more than the last
// entry is skipped; a detail inserts before the first cheaper one, so it goes after entries of
// equal cost.
void keepMostExpensive(std::vector<TConnectionDetail>& kept, const TConnectionDetail& detail, size_t count)
{
    const double costs = connectionCosts(detail);
    if (kept.size() >= count && !(costs > connectionCosts(kept.back())))
        return;
    const auto at = std::find_if(kept.begin(), kept.end(),
                                 [costs](const TConnectionDetail& other) { return costs > connectionCosts(other); });
    kept.insert(at, detail);
    if (kept.size() > count)
        kept.pop_back();
}

std::vector<int> thresholdsReached(const Budget& budget, double costs)
{
    std::vector<int> result;
    // budget.alerts is sorted by readBudget, so the levels come out in ascending order.
    for (const int percent : budget.alerts)
        if (reached(costs, budget.amount, percent))
            result.push_back(percent);
    return result;
}

std::string dateText(TDateTime when)
{
    // The first 10 characters of isoDateTime's text, without the time.
    return isoDateTime(when).substr(0, 10);
}

std::string alertSubject(const BudgetStatus& status, int percent)
{
    return "Ravelin budget: " + status.account + " at " + std::to_string(percent) + " % of " +
           moneyText(status.budget.amount, status.currency);
}

std::vector<std::string> alertBody(const BudgetStatus& status, int percent)
{
    std::vector<std::string> lines = {
        "The costs of the account " + status.account + " have reached " + std::to_string(percent) +
            " % of its budget.",
        "",
        "Billing period:  " + dateText(status.period.first) + " to " + dateText(status.period.last) + " (" +
            std::to_string(status.period.days) + " days, " + std::to_string(status.elapsedDays()) + " elapsed)",
        "Costs so far:    " + moneyText(status.costs, status.currency) + " (" + percentText(status.percent()) +
            " of the budget)",
        "Projection:      " + moneyText(status.projection(), status.currency) + " by " +
            dateText(status.period.last),
        "Budget:          " + moneyText(status.budget.amount, status.currency) + ", alerts at " +
            alertsText(status.budget.alerts),
    };
    if (status.mostExpensive.empty())
        return lines;
    lines.push_back("");
    lines.push_back("The most expensive connections of the period:");
    std::vector<std::vector<std::string>> rows;
    for (const TConnectionDetail& detail : status.mostExpensive)
        rows.push_back({isoDateTime(detail.openTime, ' ', false), std::to_string(detail.seconds),
                        utf8Text(detail.interval), moneyText(connectionCosts(detail), status.currency)});
    // Indexes 1 and 3 pick the seconds and cost columns for textTable's third argument.
    const std::string table = textTable({"open", "seconds", "interval", "cost"}, rows, {1, 3});
    // Each line of the table text becomes one line of the mail body.
    for (size_t from = 0; from < table.size();) {
        const size_t end = table.find('\n', from);
        lines.push_back(table.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

const std::vector<std::string>& budgetColumns()
{
    static const std::vector<std::string> columns = {"account", "period", "budget", "costs", "used", "projection"};
    return columns;
}

std::vector<std::vector<std::string>> budgetCells(const std::vector<BudgetStatus>& statuses)
{
    std::vector<std::vector<std::string>> rows;
    for (const BudgetStatus& status : statuses)
        rows.push_back({utf8Text(status.account), dateText(status.period.first) + " to " + dateText(status.period.last),
                        moneyText(status.budget.amount, status.currency), moneyText(status.costs, status.currency),
                        percentText(status.percent()), moneyText(status.projection(), status.currency)});
    return rows;
}

const std::vector<size_t>& budgetNumbers()
{
    // Indexes 2 to 5 pick budget, costs, used and projection out of budgetColumns; account and
    // period are not among them.
    static const std::vector<size_t> numbers = {2, 3, 4, 5};
    return numbers;
}

std::string budgetTable(const std::vector<BudgetStatus>& statuses)
{
    return textTable(budgetColumns(), budgetCells(statuses), budgetNumbers());
}

} // namespace calc
