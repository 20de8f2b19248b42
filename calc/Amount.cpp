#include "calc/Amount.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace calc {

namespace {

// Adds one unit in the last place of a string of decimal digits (with at
// most one "." in it), carrying to the left.
void incrementDigits(std::string& digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.')
            continue;
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

std::string amountText(double amount)
{
    std::string text;
    if (!std::isfinite(amount)) {
        text = std::isnan(amount) ? "nan" : (amount > 0 ? "inf" : "-inf");
    } else {
        // Room for the longest fixed form of a double (about 330 characters).
        char buffer[512];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, amount,
                                          std::chars_format::fixed);
        std::string shortest = result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
        const bool negative = !shortest.empty() && shortest[0] == '-';
        if (negative)
            shortest.erase(0, 1);
        size_t point = shortest.find('.');
        if (point == std::string::npos) {
            point = shortest.size();
            shortest += '.';
        }
        std::string fraction = shortest.substr(point + 1);
        std::string digits = shortest.substr(0, point) + '.' + (fraction + "00").substr(0, 2);
        if (fraction.size() > 2 && fraction[2] >= '5')
            incrementDigits(digits);
        const bool zero = digits.find_first_not_of("0.") == std::string::npos;
        text = (negative && !zero ? "-" : "") + digits;
    }
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), ' ');
    return text;
}

std::string currency()
{
    return "EUR";
}

std::string moneyText(double amount)
{
    return moneyText(amount, currency());
}

std::string moneyText(double amount, const std::string& currency)
{
    std::string text = amountText(amount);
    text.erase(0, text.find_first_not_of(' '));
    return text + " " + currency;
}

int64_t millisecondsBetween64(TDateTime later, TDateTime earlier)
{
    if (std::isnan(later) || std::isnan(earlier) || earlier >= later)
        return 0;
    // 0001-01-01 to 9999-12-31 is 3,652,059 days.
    constexpr double calendarDays = 3652059.0;
    double d = later - earlier;
    if (!(d < calendarDays))
        d = calendarDays;
    // Whole days, then the rest as a time of day rounded to the millisecond.
    const double days = std::trunc(d);
    return static_cast<int64_t>(days) * platform::msecsPerDay +
           std::llround((d - days) * static_cast<double>(platform::msecsPerDay));
}

int64_t addSaturated(int64_t total, int64_t n)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(total, n, &sum))
        return n > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

} // namespace calc
