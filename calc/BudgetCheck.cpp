/*
 * Finds each account's budget from the tariff that prices it and prices the account's billing
 * period so far to set against it. budgetStatuses runs one calculation per distinct period start
 * day, gathering costs through onConnection. budgetAlertDue chains accountBudget, the alert file's
 * checks and budgetStatuses, and settleBudgetAlert completes what budgetAlertDue claimed.
 */
#include "calc/BudgetCheck.h"

#include "calc/BudgetAlerts.h"
#include "calc/Calculation.h"
#include "calc/TimeCheck.h"

#include "basis/TProperties.h"
#include "platform/Files.h"

#include <map>

namespace calc {

std::optional<Budget> accountBudget(const std::string& account, std::string& currency)
{
    // Without an account file, the default tariff's file is used, or, when none is set, the name
    // TProperties::defaultFileName gives for the executable's path.
    std::string file = accountTariffFile(account);
    if (!platform::fileExists(file))
        file = defaultTariffFile().empty() ? TProperties::defaultFileName(platform::executablePath())
                                           : defaultTariffFile();
    const TProperties properties(file);
    currency = properties.getProperty("currency", "EUR");
    return readBudget(properties, file);
}

std::vector<BudgetStatus> budgetStatuses(const std::string& logFile, const std::vector<std::string>& accounts,
                                         TDateTime asOf, bool mostExpensive)
{
    std::vector<BudgetStatus> statuses;
    // The accounts of each period start, by their index in statuses.
    std::map<int, std::map<std::string, size_t>> byStart;
    for (const std::string& account : accounts) {
        BudgetStatus status;
        status.account = account;
        const std::optional<Budget> budget = accountBudget(account, status.currency);
        if (!budget)
            continue;
        status.budget = *budget;
        status.period = billingPeriodContaining(asOf, budget->periodStart);
        status.asOf = asOf;
        // Accounts with the same start day share one period, since all are placed around the same
        // asOf, so one run per start day serves them all.
        byStart[budget->periodStart][account] = statuses.size();
        statuses.push_back(std::move(status));
    }
    for (const auto& [start, members] : byStart) {
        RunRequest request;
        request.logFile = logFile;
        // Every member has the same period, so the first member's stands for the group; the run
        // ends at asOf at the latest.
        request.from = statuses[members.begin()->second].period.first;
        request.to = std::min(asOf, statuses[members.begin()->second].period.last);
        request.storeRepairs = false;
        // The references stay valid because calculate returns only when the run is over and
        // statuses no longer grows; connections of other accounts and unpriced ones add nothing.
        request.onConnection = [&, &members = members](const TConnectionDetail& detail) {
            const auto it = members.find(detail.account);
            if (it == members.end() || detail.outcome == TConnectionDetail::Outcome::notPriced)
                return;
            BudgetStatus& status = statuses[it->second];
            status.costs += connectionCosts(detail);
            if (mostExpensive)
                keepMostExpensive(status.mostExpensive, detail);
        };
        calculate(request);
    }
    return statuses;
}

std::optional<BudgetAlert> budgetAlertDue(const std::string& logFile, const std::string& account, TDateTime now)
{
    std::string currency;
    const std::optional<Budget> budget = accountBudget(account, currency);
    if (!budget || budget->recipients.empty())
        return std::nullopt;
    const BillingPeriod period = billingPeriodContaining(now, budget->periodStart);
    BudgetAlerts alerts(logFile);
    // Checked before pricing, so an account whose thresholds have all gone out costs no
    // calculation.
    if (alerts.allSent(account, period.first, budget->alerts))
        return std::nullopt;
    std::vector<BudgetStatus> statuses = budgetStatuses(logFile, {account}, now, true);
    if (statuses.empty())
        return std::nullopt;
    const std::vector<int> reached = thresholdsReached(*budget, statuses.front().costs);
    if (reached.empty())
        return std::nullopt;
    // Costs of 16.40 against 20.00 with alerts 80 and 100 reach only 80; if 80 is already sent or
    // claimed by a live program, claim gives nothing and no alert is due.
    BudgetAlert alert{std::move(statuses.front()), alerts.claim(account, period.first, reached)};
    if (alert.thresholds.empty())
        return std::nullopt;
    return alert;
}

void settleBudgetAlert(const std::string& logFile, const BudgetAlert& alert, bool sent)
{
    // The status's period start matches the one claimed, as both come from the same moment and
    // start day.
    BudgetAlerts(logFile).settle(alert.status.account, alert.status.period.first, alert.thresholds, sent);
}

} // namespace calc
