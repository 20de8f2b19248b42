#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TProperties;

// The public holidays a tariff prices differently, read from holiday files.
// A holiday file is a properties file with one entry per holiday:
//
//   names=newyear, goodfriday, thanksgiving, once
//   newyear.date=01-01            every year on that day (02-29 in leap years)
//   goodfriday.date=easter-2      Western Easter Sunday of the year, -2 days
//   thanksgiving.date=11-Thursday#4   the 4th Thursday of November
//   once.date=2026-06-15          that day only
//   newyear.validFrom=1990        first year it is kept (optional, inclusive)
//   newyear.validTo=2030          last year it is kept (optional, inclusive)
//
// "#-1" is the last such weekday of the month, "#-2" the one before it; a
// 5th weekday that a month does not have is no holiday that year. An
// Easter holiday that falls outside Easter's own year is no holiday.
// "names" is split at "," with the blanks dropped, as a tariff's names.
class THolidays {
public:
    THolidays() = default;

    // Adds the holidays of the file. A missing file, a missing key or a
    // value that names no date raises IllegalPropertyValueException naming
    // the file, the key and the value.
    void load(const std::string& fileName);
    // Adds the holidays of already read properties; fileName names them in
    // messages only.
    void load(const TProperties& properties, const std::string& fileName);

    // Whether the date (a valid date of the calendar) is a holiday.
    bool isHoliday(int year, int month, int day) const;
    bool empty() const { return rules_.empty(); }

private:
    enum class Form { everyYear, once, easter, nthWeekday };
    struct Rule {
        Form form = Form::everyYear;
        int year = 0;     // once
        int month = 0;    // everyYear, once, nthWeekday
        int day = 0;      // everyYear, once; the ISO weekday for nthWeekday
        int offset = 0;   // easter: days; nthWeekday: N
        int validFrom = 1;
        int validTo = 9999;
    };

    // The holidays of one year as days of the year (1 ... 366), sorted.
    const std::vector<int>& daysOf(int year) const;

    std::vector<Rule> rules_;
    mutable int cachedYear_ = 0;
    mutable std::vector<int> cachedDays_;
};

namespace calc {

// Western (Gregorian) Easter Sunday of a year from 1583 on.
void easterSunday(int year, int& month, int& day);

// The ISO day number (Monday 1 ... Sunday 7) of an English day name,
// compared exactly; 0 for any other text.
int isoDayOfName(std::string_view name);

// A whole decimal number (an optional sign, then digits, nothing else)
// within [low, high]; false for anything else.
bool parseWholeNumber(std::string_view text, int64_t low, int64_t high, int64_t& value);

// "YYYY-MM-DD" (exactly those digits) of a date that exists; false else.
bool parseIsoDate(std::string_view text, int& year, int& month, int& day);

} // namespace calc
