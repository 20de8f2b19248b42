/*
 * Converts between calendar dates and TDateTime, a double that counts days from 1899-12-30 with
 * the time of day in its fraction, and formats such values by pattern. Encoding checks each field
 * and throws EConvertError on a bad one. Decoding goes through split, which clamps the value and
 * separates the day number from the milliseconds, and then through civilFromDays. Formatting reads
 * its separators, AM/PM strings and default patterns from formatSettings.
 */
#include "platform/DateTime.h"

#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace platform {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Worked example for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 (the year is counted
    // from March), doe 135080. Then 4*146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Flooring division for negative years, so each era is a whole 400-year cycle of 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    // The inverse of daysFromCivil: z = 0 gives 1970-01-01. The year is again counted from March,
    // hence the month <= 2 correction at the end.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t epochOffset = -25569;

// Splits a value into its day number and the milliseconds of its day,
// carrying a time that rounds up to 24:00 into the next day. Values outside
// the calendar are clamped so that no conversion overflows.
void split(TDateTime value, int64_t& dayNumber, int64_t& msOfDay)
{
    // NaN and infinities decode as 1899-12-30 00:00.
    if (!std::isfinite(value))
        value = 0;
    if (value > 2958465.99999999) // 9999-12-31
        value = 2958465.99999999;
    if (value < -693593.99999999) // 0001-01-01
        value = -693593.99999999;
    const double whole = std::trunc(value);
    dayNumber = static_cast<int64_t>(whole);
    // The fraction is taken without its sign: -1.25 gives day -1 at 06:00, that is 1899-12-29
    // 06:00, which matches encodeDateTime.
    msOfDay = std::llround(std::fabs(value - whole) * static_cast<double>(msecsPerDay));
    // A fraction that rounds to a whole day, such as 0.9999999999, moves to 00:00 of the next day
    // instead of giving hour 24.
    if (msOfDay >= msecsPerDay) {
        msOfDay -= msecsPerDay;
        dayNumber += 1;
    }
}

} // namespace

bool isLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 for a bad month makes encodeDate reject any day.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

TDateTime encodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1
        || day > daysInMonth(year, month))
        throw EConvertError("Invalid argument to date encode");
    // Example: 1970-01-01 gives 0 - (-25569) = 25569.
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month),
                                             static_cast<unsigned>(day))
                               - epochOffset);
}

TDateTime encodeTime(int hour, int minute, int second, int millisecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || millisecond < 0 || millisecond > 999)
        throw EConvertError("Invalid argument to time encode");
    // Uses 64-bit arithmetic. For example, 12:00:00.000 gives 43200000 ms, half a day, which is
    // 0.5.
    const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ms) / static_cast<double>(msecsPerDay);
}

TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond)
{
    const TDateTime date = encodeDate(year, month, day);
    // Example: 1899-12-29 06:00 gives -1 - 0.25 = -1.25, which split reads back as day -1 at
    // 06:00.
    const TDateTime time = encodeTime(hour, minute, second, millisecond);
    // Before 1899-12-30 the fraction still counts forward from midnight.
    return date < 0 ? date - time : date + time;
}

DateTimeParts decodeDateTime(TDateTime value)
{
    int64_t dayNumber = 0;
    int64_t ms = 0;
    split(value, dayNumber, ms);
    DateTimeParts parts;
    civilFromDays(dayNumber + epochOffset, parts.year, parts.month, parts.day);
    parts.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.minute = static_cast<int>(ms % 60);
    parts.hour = static_cast<int>(ms / 60);
    return parts;
}

void decodeDate(TDateTime value, int& year, int& month, int& day)
{
    const DateTimeParts p = decodeDateTime(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void decodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    const DateTimeParts p = decodeDateTime(value);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    millisecond = p.millisecond;
}

TDateTime dateOf(TDateTime value)
{
    const DateTimeParts p = decodeDateTime(value);
    // The round trip through the calendar drops the time. For a negative value this gives the
    // whole day number, so -1.25 becomes -1.
    return encodeDate(p.year, p.month, p.day);
}

TDateTime timeOf(TDateTime value)
{
    // encodeTime of the decoded hour, minute, second and millisecond, which
    // together are the milliseconds of the day.
    int64_t dayNumber = 0;
    int64_t ms = 0;
    split(value, dayNumber, ms);
    // The milliseconds are taken without their sign, so timeOf(-1.25) is 0.25.
    return static_cast<double>(ms) / static_cast<double>(msecsPerDay);
}

int dayOfTheWeek(TDateTime value)
{
    int64_t dayNumber = 0;
    int64_t ms = 0;
    split(value, dayNumber, ms);
    // 1899-12-30 was a Saturday (ISO 6).
    const int64_t w = ((dayNumber + 5) % 7 + 7) % 7; // 0 = Monday
    return static_cast<int>(w) + 1;
}

TDateTime localFromUnix(int64_t seconds, int milliseconds)
{
    std::tm local{};
    const time_t t = static_cast<time_t>(seconds);
    // Rejects seconds that do not fit time_t or that localtime_r cannot convert. A leap second
    // (tm_sec 60) is held at 59, because encodeTime refuses 60.
    if (static_cast<int64_t>(t) != seconds || !localtime_r(&t, &local))
        throw EConvertError("localFromUnix: " + std::to_string(seconds) + " is outside the calendar");
    return encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, milliseconds);
}

TDateTime now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return localFromUnix(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

uint32_t tickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Milliseconds of the steady clock, cut to 32 bits, so the count wraps after 2^32 ms, about
    // 49.7 days.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

std::string padded(int value, int width)
{
    std::string s = std::to_string(value);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

} // namespace

std::string formatDateTime(const std::string& pattern, TDateTime value)
{
    const FormatSettings& fs = formatSettings();
    const DateTimeParts p = decodeDateTime(value);
    const std::string lowered = lowerCase(pattern);
    // Tokens are runs of one letter compared without regard to case, so "dd" is one token and so
    // is "dD".
    const auto startsAt = [&lowered](size_t at, std::string_view word) {
        return lowered.compare(at, word.size(), word) == 0;
    };
    // The 12-hour clock applies to every h in the pattern as soon as an am/pm marker appears
    // anywhere in it.
    const bool twelveHour = lowered.find("am/pm") != std::string::npos
        || lowered.find("ampm") != std::string::npos;
    std::string out;
    bool lastWasHour = false;
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char lower = lowered[i];
        size_t run = 1;
        while (i + run < pattern.size() && lowered[i + run] == lower)
            ++run;
        // Quoted text is copied as it stands, and an unmatched quote runs to the end of the
        // pattern.
        if (c == '"' || c == '\'') {
            const size_t end = pattern.find(c, i + 1);
            const size_t stop = end == std::string::npos ? pattern.size() : end;
            out += pattern.substr(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lower == 'a' && startsAt(i, "am/pm")) {
            // Only the first letter's case picks the output case, so "Am/pm" gives AM.
            if (pattern[i] == 'A')
                out += p.hour < 12 ? "AM" : "PM";
            else
                out += p.hour < 12 ? "am" : "pm";
            i += 5;
            continue;
        }
        if (lower == 'a' && startsAt(i, "ampm")) {
            out += p.hour < 12 ? fs.timeAMString : fs.timePMString;
            i += 4;
            continue;
        }
        switch (lower) {
        case 'd':
            out += run >= 2 ? padded(p.day, 2) : std::to_string(p.day);
            lastWasHour = false;
            break;
        case 'm':
            // m means minutes right after an h token. ':' and other literals leave lastWasHour
            // alone, so "hh:mm" gives minutes but "hh dd mm" gives the month.
            if (lastWasHour)
                out += run >= 2 ? padded(p.minute, 2) : std::to_string(p.minute);
            else
                out += run >= 2 ? padded(p.month, 2) : std::to_string(p.month);
            lastWasHour = false;
            break;
        case 'y':
            // Three or more y give the four-digit year. One or two give the last two digits,
            // padded, so a year ending in 5 gives 05.
            out += run >= 3 ? padded(p.year, 4) : padded(p.year % 100, 2);
            lastWasHour = false;
            break;
        case 'h': {
            int hour = p.hour;
            if (twelveHour) {
                // On the 12-hour clock, 0 becomes 12 and 13 becomes 1.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += run >= 2 ? padded(hour, 2) : std::to_string(hour);
            lastWasHour = true;
            break;
        }
        case 'n':
            out += run >= 2 ? padded(p.minute, 2) : std::to_string(p.minute);
            lastWasHour = false;
            break;
        case 's':
            out += run >= 2 ? padded(p.second, 2) : std::to_string(p.second);
            lastWasHour = false;
            break;
        case 'z':
            out += run >= 3 ? padded(p.millisecond, 3) : std::to_string(p.millisecond);
            lastWasHour = false;
            break;
        case '/':
            // / and : are replaced by the locale's separators, once for each character of the run.
            out.append(run, fs.dateSeparator);
            break;
        case ':':
            out.append(run, fs.timeSeparator);
            break;
        default:
            out.append(pattern, i, run);
            break;
        }
        i += run;
    }
    return out;
}

std::string dateToString(TDateTime value)
{
    return formatDateTime(formatSettings().shortDateFormat, value);
}

std::string timeToString(TDateTime value)
{
    return formatDateTime(formatSettings().longTimeFormat, value);
}

std::string dateTimeToString(TDateTime value)
{
    const DateTimeParts p = decodeDateTime(value);
    std::string text = dateToString(value);
    // Values at exactly midnight get no time part.
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0)
    {
        text += ' ';
        text += timeToString(value);
    }
    return text;
}

} // namespace platform
