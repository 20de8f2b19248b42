#pragma once

#include "import/TariffFileText.h"

#include <string>
#include <string_view>
#include <vector>

// Reads a rule set of the KDE dialer kppp and writes what it means as a
// Ravelin tariff and holiday file.
//
// The rule set, line by line, as kppp reads it: blanks, tabs and carriage
// returns are removed first; a line that then starts with "#" is a
// comment; the others are one of
//
//   name=TEXT                     the rule set's name
//   currency_symbol=TEXT          the currency (written as currency=)
//   currency_digits=N             (ignored: display only)
//   currency_position=left|right  (ignored: display only)
//   per_connection=X              a fee per connection
//   minimum_costs=X               the least a connection costs
//   flat_init_costs=(C,D)         the first D seconds cost C together
//   default=(C,L)                 C per started unit of L seconds
//   on(DAYS)between(TIMES)use(C,L[,A])
//                                 C per started unit of L seconds, from the
//                                 A-th second of the connection on
//
// DAYS is a comma list of weekdays ("monday" or "mon"), weekday ranges
// "a..b", dates "MM/DD" or "DD.MM", date ranges, "easter" and "easter+N" /
// "easter-N" (ranges of those too); an empty list means every day. TIMES is
// "H:MM..H:MM", the end minute included whole (8:59 up to 08:59:59); a
// range past midnight covers both ends of the same days.
//
// How it maps: kppp charges each started unit at its start, so the tariff
// prices tact by tact (pricing=tacts). The last matching rule wins in kppp
// and the first interval in Ravelin, so the rules are written in reverse
// order, the default last. Every date named goes into the holiday file, and
// a rule with dates becomes intervals from Holiday to Holiday. The fee and
// the minimum go on every interval (only the one that covers the open
// charges them). flat_init_costs=(C,D) becomes a last interval covering
// every day with one free tact of D seconds and the fee C, and every other
// interval starts at second D (fromSecond).
//
// What kppp gets wrong is not copied, and each case is noted: Easter is
// the Easter of each connection's own year (kppp takes the year the file
// was loaded in), and a weekday range over the week's end ("friday..monday")
// covers the days it names.
//
// Left out, each named with its line: text after use(...) (a cap per call,
// say), a unit that is no whole number of seconds, and a rule whose dates
// are fewer than all the dates of the file (its price then holds on every
// holiday of the tariff, since a tariff has one set of holidays).

namespace imports {

struct KpppRulesImport {
    // The value of name=, as kppp reads it (without blanks).
    std::string name;
    TariffText tariff;
    // Empty when the rules name no date.
    std::vector<HolidayEntry> holidays;
    // What the tariff leaves out: "FILE:LINE: ..."; the import is faithful
    // when there is none.
    std::vector<std::string> omissions;
    // What was read differently from kppp, on purpose: "FILE:LINE: ...".
    std::vector<std::string> notes;
};

// Reads the rule set. fileName names it in messages and the heading;
// holidayFileName is written as holidays= when the rules name dates.
// ImportFormatException "FILE:LINE: ..." for a line that does not parse.
KpppRulesImport importKpppRules(std::string_view text, const std::string& fileName,
                                const std::string& holidayFileName);

// The sum of two decimal texts in normal form (see decimalText).
std::string addDecimals(const std::string& a, const std::string& b);

} // namespace imports
