/*
 * Text, number and calendar helpers shared by the importers: line origins, trimming and splitting
 * of fields, strict parsing of whole and decimal numbers, day counts and date checks, and the step
 * from Unix milliseconds to a local TDateTime and back to exact milliseconds. The parsers answer
 * text that does not fit with an empty optional rather than an exception.
 */
#include "import/ImportFormat.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace imports {

std::string origin(const std::string& fileName, int64_t line)
{
    // For example "kppp.log" and 12 give "kppp.log:12".
    return fileName + ":" + std::to_string(line);
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Consecutive or trailing separators give empty parts: "a||b|" splits into "a", "", "b" and "".
// The parts view into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<int64_t> parseInteger(std::string_view text, bool allowMinus)
{
    bool negative = false;
    if (allowMinus && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Eighteen digits at most keep value below 10^18, so value * 10 + digit cannot overflow
    // int64_t; a lone "-" is empty here and refused.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<std::string> decimalText(std::string_view text)
{
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A point with no digits after it ("12.") or a lone "." is refused; ".5" passes with an empty
    // whole part.
    if (point != std::string_view::npos && fraction.empty())
        return std::nullopt;
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    for (const char c : whole)
        if (c < '0' || c > '9')
            return std::nullopt;
    for (const char c : fraction)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Worked through: "007.500" keeps whole "7" and fraction "5", giving "7.5"; a whole of "000"
    // keeps one "0".
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    // The limit counts the digits left after stripping, the kept "0" included, so "0.5" counts
    // two.
    if (whole.size() + fraction.size() > 15)
        return std::nullopt;
    std::string normal = whole.empty() ? "0" : std::string(whole);
    if (!fraction.empty())
        normal += "." + std::string(fraction);
    return normal;
}

double decimalValue(const std::string& normalText)
{
    return std::strtod(normalText.c_str(), nullptr);
}

int64_t daysFromCivil(int64_t year, int month, int day)
{
    // Counted in eras of 400 years from 0000-03-01, so that the leap day
    // falls at the end of each counted year.
    year -= month <= 2;
    // Subtracting 399 before dividing rounds negative years down, so year -1 falls in era -1
    // rather than era 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Worked for 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra
    // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

bool validDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= platform::daysInMonth(year, month);
}

std::optional<TDateTime> localTime(int64_t unixMilliseconds)
{
    // Years 1 to 9999 lie well within these bounds; anything beyond is no date.
    constexpr int64_t limit = 253402300800LL * 1000; // 10000-01-01
    // Moments within one day (86400000 ms) of either bound are refused as well.
    if (unixMilliseconds <= -62135596800LL * 1000 + 86400000LL || unixMilliseconds >= limit - 86400000LL)
        return std::nullopt;
    // Seconds round toward minus infinity so that ms stays in 0..999: -1500 gives seconds -2 and
    // ms 500.
    const int64_t seconds =
        unixMilliseconds >= 0 ? unixMilliseconds / 1000 : -((-unixMilliseconds + 999) / 1000);
    const int ms = static_cast<int>(unixMilliseconds - seconds * 1000);
    try {
        return platform::localFromUnix(seconds, ms);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool hasControlCharacter(std::string_view text)
{
    // The cast to unsigned char keeps bytes from 0x80 upward, such as those of UTF-8, from
    // counting as control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

int64_t milliseconds(TDateTime time)
{
    // Rounding to the nearest millisecond lets two times that differ only by floating-point error
    // compare equal.
    return std::llround(time * static_cast<double>(platform::msecsPerDay));
}

std::string isoText(TDateTime time)
{
    const platform::DateTimeParts p = platform::decodeDateTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    return text;
}

} // namespace imports
