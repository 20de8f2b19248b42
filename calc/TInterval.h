#pragma once

#include "basis/TMappedObject.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>

class THashtable;
class TProperties;
class TString;

// One interval of a tariff: the weekdays and times of day it covers, how it
// bills, and what it has billed so far in this run. Its keys in the tariff
// file are the interval's name, a point and
//
//   startTime, endTime   time of day, both inclusive ("08:00", "17:59:59")
//   startDay, endDay     "Monday" ... "Sunday", both inclusive
//   isTacted             true: every started tact is paid in full
//   tactDuration         seconds per tact (read only when tacted)
//   costs                EUR per tact, or per second when not tacted
//
// read in that order; the first missing or malformed key fails the load.
// The spans do not wrap: an interval from Saturday to Monday, or from 22:00
// to 06:00, never matches.
class TInterval : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TInterval)

    // Reads the interval's keys from the tariff. Raises the getters'
    // exceptions. tariffFile names the tariff in error messages only.
    TInterval(const std::string& name, const TProperties& properties,
              const std::string& tariffFile = std::string());
    ~TInterval() override;

    // Whether the interval covers the weekday and the time of day of when.
    // A day name outside "Monday" ... "Sunday" raises InvalidKeyException
    // "THashtable.get: Key: " + name + " not found." here, not at load time.
    bool matches(TDateTime when) const;
    // The same for a moment given as its ISO weekday (Monday 1 ... Sunday 7)
    // and its time of day, worked out once for all intervals of a tariff.
    bool matches(int32_t dayOfWeek, TDateTime timeOfDay) const;
    // Bills a connection of n seconds. A tacted interval with a
    // tactDuration below 1 cannot bill: it raises
    // IllegalPropertyValueException naming the interval and its tariff file.
    void add(int64_t seconds);
    // name TAB TAB totalSeconds "s" TAB "= " totalCosts currency
    std::string toString() const override;

    // Day name (TString) to ISO day number (TInteger), Monday 1 ... Sunday 7.
    std::unique_ptr<THashtable> dayNumbers;
    TDateTime startTime = 0;
    TDateTime endTime = 0;
    std::string name;
    std::unique_ptr<TString> startDay;
    std::unique_ptr<TString> endDay;
    bool isTacted = false;
    int32_t tactDuration = 0;
    // Seconds of all connections billed here; 64 bits so that no sum of
    // connections can overflow.
    int64_t totalSeconds = 0;
    double costs = 0;
    double totalCosts = 0;
    // The tariff file the interval was read from, for messages.
    std::string tariffFile;
    // What the richer keys of a tariff set (calc::TariffRules reads them;
    // without them they stay as here): the fee and the minimum of every
    // connection that opens in the interval, the length of a connection's
    // first tact (0: as the others), the second of a connection from which
    // on the interval covers its tacts, and the currency of the report.
    double connectionFee = 0;
    double minimumCosts = 0;
    int32_t firstTactDuration = 0;
    int32_t fromSecond = 0;
    std::string currency = "EUR";

private:
    void readKeys(const TProperties& properties);
    int32_t dayNumber(const TString& dayName) const;

    // The day numbers once looked up: the names cannot change, so the
    // table is asked only at the first match.
    mutable int32_t startDayNumber_ = 0;
    mutable int32_t endDayNumber_ = 0;
    mutable bool daysResolved_ = false;
};
