/*
 * Reads holiday files into rules of four forms and answers whether a date is a holiday. The forms
 * are a day each year, one dated day, an offset from Western Easter, and the Nth or Nth-last
 * weekday of a month. A load parses each name's date and optional year bounds, throwing an
 * exception that names the file, key and value on a bad value. daysOf turns the rules into one
 * year's sorted days of the year and caches them in mutable fields; isHoliday binary-searches that
 * list.
 */
#include "calc/THolidays.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <memory>

namespace calc {

void easterSunday(int year, int& month, int& day)
{
    // The Gregorian computus in integer steps: the moon's age (epact) from
    // the Metonic cycle with the solar and lunar corrections of the
    // centuries, then the Sunday after the Paschal full moon.
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int n = h + l - 7 * m + 114;
    // n is built so that n / 31 is the month and its remainder the day less one: for the year
    // 2000, n = 146 gives month 4 and day 23.
    month = n / 31;
    day = n % 31 + 1;
}

int isoDayOfName(std::string_view name)
{
    static const char* const names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i)
        if (name == names[i])
            return i + 1;
    return 0;
}

bool parseWholeNumber(std::string_view text, int64_t low, int64_t high, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // An empty text or a lone sign has no digits and is refused.
    if (i == text.size())
        return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        result = result * 10 + (text[i] - '0');
        // Beyond every bound a caller gives long before it could overflow.
        if (result > 1'000'000'000'000LL)
            return false;
    }
    value = negative ? -result : result;
    return value >= low && value <= high;
}

namespace {

// Exactly `digits` decimal digits.
bool parseDigits(std::string_view text, size_t digits, int& value)
{
    if (text.size() != digits)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool parseIsoDate(std::string_view text, int& year, int& month, int& day)
{
    // The dashes are checked at fixed places first, so each substr below is in range; the day
    // bound uses the year and month just read, so a 29th of February passes only in leap years.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    return parseDigits(text.substr(0, 4), 4, year) && parseDigits(text.substr(5, 2), 2, month) &&
           parseDigits(text.substr(8, 2), 2, day) && year >= 1 && month >= 1 && month <= 12 &&
           day >= 1 && day <= platform::daysInMonth(year, month);
}

} // namespace calc

namespace {

// Being noreturn, a call ends the caller's branch, so the parsing code needs no else after it.
[[noreturn]] void refuse(const std::string& file, const std::string& key, const std::string& value,
                         const std::string& why)
{
    throw IllegalPropertyValueException("THolidays: Key: " + key + "=" + value +
                                        " in the holiday file " + file + ": " + why + ".");
}

// Two decimal digits within [low, high].
bool twoDigits(std::string_view text, int low, int high, int& value)
{
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return value >= low && value <= high;
}

int dayOfYear(int year, int month, int day)
{
    // The days of every earlier month of that same year are added, so leap years count: year 2024,
    // month 3, day 1 gives 31 + 29 + 1 = 61.
    int days = day;
    for (int m = 1; m < month; ++m)
        days += platform::daysInMonth(year, m);
    return days;
}

} // namespace

void THolidays::load(const std::string& fileName)
{
    TProperties properties;
    // A properties file that cannot be read is reported as a missing holiday file, in the same
    // exception type as every other refusal.
    try {
        properties.load(fileName);
    } catch (const InvalidPropertiesException&) {
        throw IllegalPropertyValueException("THolidays: the holiday file " + fileName +
                                            " does not exist.");
    }
    load(properties, fileName);
}

void THolidays::load(const TProperties& properties, const std::string& fileName)
{
    if (!properties.containsKey("names"))
        throw IllegalPropertyValueException("THolidays: Key: names not found in the holiday file " +
                                            fileName + ".");
    const std::unique_ptr<TStringCollection> names =
        TString::split(properties.getProperty("names"), ',', true);
    // Rules join rules_ only after every name has passed, so a refused file leaves the holidays
    // loaded before it unchanged.
    std::vector<Rule> added;
    for (int32_t i = 0; i < names->size(); ++i) {
        const std::string name = names->get(i);
        const std::string dateKey = name + ".date";
        if (!properties.containsKey(dateKey))
            throw IllegalPropertyValueException("THolidays: Key: " + dateKey +
                                                " not found in the holiday file " + fileName + ".");
        const std::string value = properties.getProperty(dateKey);
        const std::string_view text = value;
        Rule rule;
        int64_t number = 0;
        // rfind at position 0 tests only for the prefix; a bare "easter" keeps number at 0, an
        // offset of zero.
        if (text.rfind("easter", 0) == 0) {
            // "easter", "easter+N", "easter-N": at most a year away.
            const std::string_view rest = text.substr(6);
            // The sign is demanded because parseWholeNumber alone would also take bare digits, as
            // in easter5.
            if (!rest.empty() && ((rest[0] != '+' && rest[0] != '-') ||
                                  !calc::parseWholeNumber(rest, -366, 366, number)))
                refuse(fileName, dateKey, value, "not easter+DAYS or easter-DAYS");
            rule.form = Form::easter;
            rule.offset = static_cast<int>(number);
        } else if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
            // "MM-DAY#N"
            int month = 0;
            // The day name runs from position 3 to the '#': in 11-Thursday#4, hash is 11 and
            // Thursday gives 4; hash > 3 keeps hash - 3 from wrapping.
            const int weekday = hash > 3 ? calc::isoDayOfName(text.substr(3, hash - 3)) : 0;
            if (hash < 4 || text[2] != '-' || !twoDigits(text.substr(0, 2), 1, 12, month) ||
                weekday == 0)
                refuse(fileName, dateKey, value, "not MM-DAY#N with a month and a day name");
            if (!calc::parseWholeNumber(text.substr(hash + 1), -5, 5, number) || number == 0)
                refuse(fileName, dateKey, value, "the N of MM-DAY#N is 1 to 5 or -1 to -5");
            rule.form = Form::nthWeekday;
            rule.month = month;
            rule.day = weekday;
            rule.offset = static_cast<int>(number);
        } else if (text.size() == 10) {
            if (!calc::parseIsoDate(text, rule.year, rule.month, rule.day))
                refuse(fileName, dateKey, value, "no date of the calendar");
            rule.form = Form::once;
        } else {
            // "MM-DD": a day that exists in some year (02-29 in leap years).
            if (text.size() != 5 || text[2] != '-' ||
                !twoDigits(text.substr(0, 2), 1, 12, rule.month) ||
                !twoDigits(text.substr(3, 2), 1, platform::daysInMonth(2000, rule.month), rule.day))
                refuse(fileName, dateKey, value,
                       "no date (MM-DD, YYYY-MM-DD, easter+N, easter-N or MM-DAY#N)");
            rule.form = Form::everyYear;
        }
        // bound[5] is 'F' only for validFrom, which picks the field; a missing key keeps the
        // default of 1 or 9999.
        for (const char* bound : {"validFrom", "validTo"}) {
            const std::string key = name + "." + bound;
            if (!properties.containsKey(key))
                continue;
            const std::string year = properties.getProperty(key);
            // The sign test runs only after a successful parse, so year is not empty there; a
            // signed year is refused though parseWholeNumber accepts it.
            if (!calc::parseWholeNumber(year, 1, 9999, number) || year[0] == '+' || year[0] == '-')
                refuse(fileName, key, year, "not a year from 1 to 9999");
            (bound[5] == 'F' ? rule.validFrom : rule.validTo) = static_cast<int>(number);
        }
        added.push_back(rule);
    }
    rules_.insert(rules_.end(), added.begin(), added.end());
    // Year 0 counts as no cached year, so the next lookup rebuilds the days with the new rules.
    cachedYear_ = 0;
}

const std::vector<int>& THolidays::daysOf(int year) const
{
    // The returned vector is the cache itself: a call for another year overwrites what an earlier
    // caller holds.
    if (year == cachedYear_)
        return cachedDays_;
    cachedDays_.clear();
    const bool leap = platform::isLeapYear(year);
    for (const Rule& rule : rules_) {
        if (year < rule.validFrom || year > rule.validTo)
            continue;
        switch (rule.form) {
        case Form::everyYear:
            if (rule.day <= platform::daysInMonth(year, rule.month))
                cachedDays_.push_back(dayOfYear(year, rule.month, rule.day));
            break;
        case Form::once:
            if (rule.year == year)
                cachedDays_.push_back(dayOfYear(year, rule.month, rule.day));
            break;
        case Form::easter: {
            // Before 1583 the computus does not apply, and the rule yields no day.
            if (year < 1583)
                break;
            int month = 0;
            int day = 0;
            calc::easterSunday(year, month, day);
            const int at = dayOfYear(year, month, day) + rule.offset;
            // An offset that carries the day out of Easter's year is dropped, not moved into a
            // neighbouring year.
            if (at >= 1 && at <= (leap ? 366 : 365))
                cachedDays_.push_back(at);
            break;
        }
        case Form::nthWeekday: {
            const int length = platform::daysInMonth(year, rule.month);
            const int firstWeekday =
                platform::dayOfTheWeek(platform::encodeDate(year, rule.month, 1));
            // first is the day of the month of the first wanted weekday: if the month's first day
            // has weekday 3 and the rule asks for 4, first is 1 + 8 % 7 = 2.
            const int first = 1 + (rule.day - firstWeekday + 7) % 7;
            int day = 0;
            if (rule.offset > 0) {
                day = first + 7 * (rule.offset - 1);
            } else {
                // last is the latest such weekday in the month: with first 2 and 30 days it is 2 +
                // 7 * 4 = 30, so #-1 gives 30 and #-2 gives 23.
                const int last = first + 7 * ((length - first) / 7);
                day = last + 7 * (rule.offset + 1);
            }
            // A 5th or 5th-last weekday that lies outside the month gives no day.
            if (day >= 1 && day <= length)
                cachedDays_.push_back(dayOfYear(year, rule.month, day));
            break;
        }
        }
    }
    // Sorted for isHoliday's binary search; two rules on one day leave a duplicate, which does not
    // change the answer.
    std::sort(cachedDays_.begin(), cachedDays_.end());
    cachedYear_ = year;
    return cachedDays_;
}

bool THolidays::isHoliday(int year, int month, int day) const
{
    if (rules_.empty())
        return false;
    const std::vector<int>& days = daysOf(year);
    return std::binary_search(days.begin(), days.end(), dayOfYear(year, month, day));
}
