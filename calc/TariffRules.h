#pragma once

#include "calc/THolidays.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

class TIntervals;
class TInterval;
class TProperties;
class TStringCollection;
struct TConnectionDetail;

namespace calc {

// The richer part of a tariff: what a tariff file says with the keys below
// and how a connection is priced then. A tariff without any of them never
// gets here and prices as it always has.
//
// Tariff-wide keys:
//   holidays=FILE[, FILE]...   holiday files (THolidays), relative to the
//                              tariff file's directory unless absolute
//   holidayAs=DAY              on a holiday the day ranges see this weekday
//   pricing=start|tacts        start: the interval that covers the open
//                              prices all of the connection; tacts: each
//                              tact by the interval in force at its start
//   currency=TEXT              in the report and the exports (EUR)
// Per interval (name + "."):
//   startDay/endDay=Holiday    both: the interval covers holidays only
//   validFrom, validTo         YYYY-MM-DD, the dates it covers (inclusive)
//   connectionFee              once per connection that opens in it
//   minimumCosts               at least this per connection that opens in
//                              it, the fee included
//   firstTactDuration          seconds of a connection's first tact, at the
//                              same rate as the others (tacted intervals)
//   fromSecond                 covers only tacts that start this many
//                              seconds or more after the open (tacts only)
//
// Moments are whole milliseconds on a line (the day number times a day's
// milliseconds plus the milliseconds of the day), so that tact starts are
// the open plus whole seconds, exactly: a tact that starts on a band's
// bound belongs to the band that begins there.
class TariffRules {
public:
    // Whether the tariff's properties use any of the keys or values above.
    static bool present(const TProperties& properties, const TStringCollection& names);

    // Reads and checks the keys of the tariff whose intervals are loaded.
    // A bad value raises IllegalPropertyValueException naming the tariff
    // file, the key and the value.
    TariffRules(TIntervals& tariff, const std::string& tariffFile);

    // As TIntervals::add, by the rules above.
    bool add(int64_t seconds, TDateTime openTime, TConnectionDetail* detail);

    const std::string& currency() const { return currency_; }
    bool pricesTacts() const { return tacts_; }

private:
    struct Band {
        TInterval* interval = nullptr;
        int64_t startMs = 0;    // first millisecond of the day it covers
        int64_t endMs = 0;      // last one
        int startDay = 1;       // ISO weekdays; 0 and 0: holidays only
        int endDay = 7;
        int64_t validFrom = INT64_MIN; // day numbers
        int64_t validTo = INT64_MAX;
        int64_t fromSecond = 0;
        int64_t tactSeconds = 1; // 1 for an interval billed by the second
        int64_t firstTactSeconds = 1;
        double firstTactCost = 0;
    };
    struct Day {
        int64_t number = INT64_MIN;
        int weekday = 0; // as the day ranges see it
        bool holiday = false;
    };

    void readInterval(const TProperties& properties, TInterval& interval, Band& band);
    void readHolidays(const TProperties& properties);
    const Day& day(int64_t number) const;
    // The band that covers the moment, for a tact that starts offset
    // seconds into the connection; -1 when none does.
    int match(int64_t moment, int64_t offset) const;
    // The first moment after `moment` at which match may answer otherwise.
    int64_t nextChange(int64_t moment, int64_t offset, int64_t open) const;
    [[noreturn]] void refuse(const std::string& key, const std::string& value,
                             const std::string& why) const;

    TIntervals& tariff_;
    std::string file_;
    std::vector<Band> bands_;
    THolidays holidays_;
    int holidayAs_ = 0;
    bool tacts_ = false;
    std::string currency_ = "EUR";
    // Where the bands' times of day begin and end, and their fromSecond
    // values, sorted: between two of them nothing changes.
    std::vector<int64_t> bounds_;
    std::vector<int64_t> offsets_;
    mutable Day day_;
    // Per band, what a connection priced tact by tact left in it.
    std::vector<int64_t> shareSeconds_;
    std::vector<double> shareCosts_;
    std::vector<int64_t> shareTacts_;
};

// A moment as whole milliseconds on a line: the day number of its date
// times a day's milliseconds plus the milliseconds of its time of day.
int64_t millisecondsOfMoment(TDateTime value);

// Whether the default tariff or a tariff file where the account tariffs
// are looked for (accountTariffFile) uses the keys of TariffRules, so that a record stream knows before the
// first connection whether it carries their columns.
bool richTariffsInUse();

} // namespace calc
