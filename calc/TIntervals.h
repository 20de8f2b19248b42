#pragma once

#include "basis/TMappedObject.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TInterval;
class TProperties;
struct TConnectionDetail;
namespace calc {
class TariffRules;
}

// One tariff: its intervals in match order, its free time and what has been
// used of it in this run. The tariff file lists
//
//   names              the interval names in match order, comma-separated
//                      (blanks anywhere in the list are dropped)
//   freeTime           free seconds per run (default 0: none)
//   freeTactDuration   free time is used in whole units of this many
//                      seconds (default 0: by the second)
//
// and the keys of each interval (see TInterval). A tariff that uses the
// richer keys of calc::TariffRules (holidays, fees, minimums, a first
// tact, validity dates, pricing tact by tact, a currency) is priced by
// them; without any of them it prices as described here.
class TIntervals : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TIntervals)

    // The default tariff: the properties file named after the executable,
    // or the one the calculation module's start-up was given.
    TIntervals();
    // The tariff in fileName. A missing file raises InvalidPropertiesException.
    explicit TIntervals(const std::string& fileName);
    ~TIntervals() override;

    // Reads the tariff-wide keys and creates the intervals.
    void loadTariff();
    // Prices a connection of n seconds that opened at openTime: the first
    // interval that covers openTime takes it, or the free time when the
    // interval costs something and the connection fits in what is left;
    // when no interval covers it, it is counted nowhere. Answers whether an
    // interval covered it; detail, when given, learns how it was priced.
    bool add(int64_t seconds, TDateTime openTime, TConnectionDetail* detail = nullptr);
    // Takes a connection of n seconds from the free time when the interval
    // that covers its open costs something and all of it fits in what is
    // left (strictly below freeTime); answers whether it did.
    bool takeFreeTime(int64_t seconds, const TInterval& interval);
    double sumCosts() const;
    int64_t sumSeconds() const;
    // The tariff's part of the report (interval lines, free time, totals).
    std::string toString() const override;

    std::vector<std::unique_ptr<TInterval>> intervals;
    std::unique_ptr<TProperties> properties;
    // The account's tariff file; empty for the default tariff.
    std::string fileName;
    int32_t freeTime = 0;
    int64_t freeUsed = 0;
    int32_t freeTactDuration = 0;
    int64_t freeTactsUsed = 0;
    // The richer keys' rules; null for a tariff that uses none of them.
    std::unique_ptr<calc::TariffRules> rules;
};
