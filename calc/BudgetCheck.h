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

} // namespace calc
