#pragma once

#include "calc/Budget.h"

#include <optional>
#include <string>
#include <vector>

// Budgets against the connection log: which budget an account has, and
// where each account stands in its billing period. Needs the logging and
// calculation modules started, as a calculation run does.
namespace calc {

// The budget of the tariff that prices the account (its own tariff file in
// the working directory, else the default tariff), with that tariff's
// currency; nothing when it has none. A bad budget value raises
// IllegalPropertyValueException naming the file, the key and the value.
std::optional<Budget> accountBudget(const std::string& account, std::string& currency);

// The status of every account given that has a budget, as of the moment
// asOf: its billing period that contains asOf, priced from the period's
// first day up to asOf (the log is only read, not repaired). The accounts
// with the same period share one run. With mostExpensive, each status also
// keeps its five dearest connections. Accounts come in the order given;
// raises what the run or a budget raised.
std::vector<BudgetStatus> budgetStatuses(const std::string& logFile, const std::vector<std::string>& accounts,
                                         TDateTime asOf, bool mostExpensive = false);

// An alert a close has to mail: where the account stands, and the
// thresholds this process has claimed for the mail (ascending; the mail
// speaks of the highest, and a lower one reached at the same time needs no
// mail of its own).
struct BudgetAlert {
    BudgetStatus status;
    std::vector<int> thresholds;
};

// After a close of the account was recorded in logFile at the moment now:
// the alert to mail, or nothing when the account's tariff has no budget or
// no recipients, when every threshold of the period has been mailed, when
// the costs reach no new one, or when another program is mailing it. The
// period is priced only when some threshold is still to be mailed. Raises
// what pricing, a budget or the file of alerts (calc/BudgetAlerts.h)
// raised; nothing has been claimed then.
std::optional<BudgetAlert> budgetAlertDue(const std::string& logFile, const std::string& account, TDateTime now);
// The alert's mail went out (sent) or failed, to be tried at the next close.
void settleBudgetAlert(const std::string& logFile, const BudgetAlert& alert, bool sent);

} // namespace calc
