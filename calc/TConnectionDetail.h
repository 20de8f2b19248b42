#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TInterval;

// One connection as a calculation run priced it: who, by which tariff and
// interval, how long, and what it cost. The run fills one record per close
// in its range, in log order, from the same steps that add to the report's
// totals, and hands it to a TConnectionSink.
struct TConnectionDetail {
    enum class Outcome {
        charged,   // billed by its interval
        free,      // paid from the tariff's free time
        notPriced, // no interval of the tariff covers the moment it opened
    };

    // The lower-case account name, as its tariff is looked up.
    std::string account;
    // The tariff file, or "default" for the default tariff.
    std::string tariff;
    TDateTime openTime = 0;
    TDateTime closeTime = 0;
    int64_t seconds = 0;
    // The interval that covered the open; empty when none did.
    std::string interval;
    bool isTacted = false;
    // Tacts billed; 0 unless a tacted interval charged the connection.
    int64_t tacts = 0;
    // What the connection added to its interval's total; 0 unless charged.
    // Added in log order, the costs of an interval's connections give its
    // total exactly.
    double cost = 0;
    Outcome outcome = Outcome::notPriced;

    // Of a tariff that uses the richer keys (calc::TariffRules): the
    // exports show the fields below only for such records. cost is then
    // timeCost + fee + minimumTopUp; a free connection pays no time costs
    // but its fee and minimum. tacts counts the tacts of every tacted
    // interval it ran in.
    bool rich = false;
    double timeCost = 0;
    double fee = 0;
    double minimumTopUp = 0;
    std::string currency;
    // Under pricing=tacts: what each interval priced of the connection, in
    // the tariff's order of the intervals; empty otherwise.
    struct Share {
        std::string interval;
        int64_t seconds = 0;
        int64_t tacts = 0;
        double cost = 0;
    };
    std::vector<Share> shares;

    // Starts the record of a connection of the account priced by tariff.
    void begin(const std::string& accountName, const std::string& tariffFile, TDateTime open,
               TDateTime close, int64_t connectionSeconds);
    // The interval charged the connection; its total was totalBefore.
    void chargedBy(const TInterval& by, double totalBefore);
    void freeIn(const TInterval& in);
    void uncovered();
};

// Receives every record of a run, in log order. The record is reused for
// the next connection: keep a copy, not a reference.
using TConnectionSink = std::function<void(const TConnectionDetail&)>;

namespace calc {

// A tariff as records and traces name it: its file, or "default".
std::string tariffName(const std::string& tariffFile);

// The amount x for which before + x gives exactly after, in doubles: the
// difference after - before, moved to the neighbouring double where the
// subtraction rounded.
double increaseBetween(double before, double after);

// The cost column of a record: the cost as a number, or "free" (for a
// free connection that paid no fee or minimum either), or "not priced".
std::string costText(const TConnectionDetail& detail);
void appendCost(std::string& out, const TConnectionDetail& detail);

// A number with "." as the decimal point whatever the locale, rounded to
// at most 15 significant digits and 10 decimals (finer than any tariff is
// written, and short of the rounding noise of a double's last bits), no
// exponent and no trailing zeros: "0.12", "0.061", "3", "-0.0005".
std::string numberText(double value);
void appendNumber(std::string& out, double value);

} // namespace calc
