#pragma once

#include <string>
#include <vector>

// The two files an import writes for Ravelin: a tariff (intervals by day
// and time of day, with the keys of richer tariffs: fees, minimums, tact
// pricing, holidays) and a holiday file. Pure text builders: the callers
// decide where the files go.

namespace imports {

// One holiday of a holiday file. date is in one of the file's forms
// ("MM-DD", "YYYY-MM-DD", "easter+N", "easter-N", "MM-DAY#N"); the years
// are left out when 0.
struct HolidayEntry {
    std::string name;
    std::string date;
    int validFrom = 0;
    int validTo = 0;
    // A comment line written above the entry, when not empty.
    std::string comment;
};

// The holiday file: the heading lines as comments, "names=" with every
// name, then each entry's keys in that order:
//
//   # Holidays of ...
//   names=newyear, eastermonday
//
//   newyear.date=01-01
//
//   eastermonday.date=easter+1
//   eastermonday.validFrom=1990
std::string holidayFileText(const std::vector<std::string>& heading,
                            const std::vector<HolidayEntry>& holidays);

// One interval of a tariff. Days are "Monday" ... "Sunday" or "Holiday";
// times are seconds of the day, both inclusive. Amounts are decimal texts;
// an empty fee or minimum and a fromSecond of 0 are left out.
struct TariffInterval {
    std::string name;
    std::string startDay;
    std::string endDay;
    int startSecond = 0;
    int endSecond = 86399;
    bool isTacted = true;
    long long tactDuration = 1;
    std::string costs = "0";
    std::string connectionFee;
    std::string minimumCosts;
    long long fromSecond = 0;
    // A comment line written above the interval, when not empty.
    std::string comment;
};

struct TariffText {
    std::vector<std::string> heading;
    // "start" or "tacts"; left out when empty.
    std::string pricing;
    // Left out when empty.
    std::string currency;
    // The holiday file, relative to the tariff's directory; left out when empty.
    std::string holidays;
    // In names order: the first that covers a moment wins.
    std::vector<TariffInterval> intervals;
};

// The tariff file: heading comments, the tariff-wide keys, "names=", then
// each interval's keys:
//
//   pricing=tacts
//   holidays=telekom-holidays.properties
//   names=line9, default
//
//   # line 9: on(monday..friday)between(8:00..17:59)use(0.06,60)
//   line9.startTime=08:00:00
//   line9.endTime=17:59:59
//   line9.startDay=Monday
//   line9.endDay=Friday
//   line9.isTacted=true
//   line9.tactDuration=60
//   line9.costs=0.06
//   line9.connectionFee=0.1
std::string tariffFileText(const TariffText& tariff);

// "HH:MM:SS" of a second of the day.
std::string timeOfDayText(int second);

} // namespace imports
