#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <string>

namespace calc {

// An amount of money for the report: fixed point with two decimals, "." as
// the decimal point whatever the locale, right-aligned in at least four
// characters ("0.24", "12.50", "-0.06"). Halves round away from zero on
// the amount as written with the fewest digits that give it back exactly
// (0.125 is "0.13", 0.245 is "0.25").
std::string amountText(double amount);

// The currency of the amounts shown: "EUR".
std::string currency();

// An amount as money for the tables, dialogs and pages: two decimals and
// the currency, without leading blanks ("0.45 EUR", "12.50 EUR"). Exact
// values stay in the CSV.
std::string moneyText(double amount);
// The same in another currency (a tariff's own): "0.45 CHF".
std::string moneyText(double amount, const std::string& currency);

// later - earlier in whole milliseconds, 64 bits wide so that connections
// of any length keep their time; 0 when earlier is not before later or
// either is not a number. Differences beyond the calendar's span of years
// 1 to 9999 are cut to that span.
int64_t millisecondsBetween64(TDateTime later, TDateTime earlier);

// total + n, held at the int64 limits instead of overflowing.
int64_t addSaturated(int64_t total, int64_t n);

} // namespace calc
