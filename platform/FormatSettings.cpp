/*
 * Holds the process-wide number and time formats and the text conversions that follow them.
 * fromLocale reads the system locale's radix, date and time patterns and AM/PM strings through
 * nl_langinfo_l, and fromStrftime turns the patterns into pattern letters. formatSettings builds
 * the shared settings from it on first use, and loadFormatSettingsFromLocale replaces them.
 * strToFloat checks the shape of the text against the current decimal separator, rewrites it with
 * '.', and parses it in a fixed C locale, so the process locale never changes the result.
 */
#include "platform/FormatSettings.h"

#include "platform/Exception.h"
#include "platform/Text.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace platform {

namespace {

// Turns a strftime pattern of the locale into our own pattern elements.
std::string fromStrftime(const std::string& pattern, bool& twelveHour)
{
    // Known conversions become pattern letters, unknown ones are dropped and other characters are
    // kept: "%d.%m.%Y" becomes "dd.mm.yyyy", and "%I:%M:%S %p" becomes "hh:nn:ss ampm" with
    // twelveHour set.
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that ends the pattern is copied as an ordinary character.
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        char c = pattern[++i];
        // An E or O modifier is skipped and the letter after it is read, so "%Ey" is read like
        // "%y".
        if ((c == 'E' || c == 'O') && i + 1 < pattern.size())
            c = pattern[++i];
        switch (c) {
        case 'd': out += "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += "mm"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'H': out += "hh"; break;
        case 'I': out += "hh"; twelveHour = true; break;
        case 'M': out += "nn"; break;
        case 'S': out += "ss"; break;
        case 'p': out += "ampm"; twelveHour = true; break;
        case 'D': out += "mm/dd/yy"; break;
        case 'T': out += "hh:nn:ss"; break;
        case 'r': out += "hh:nn:ss ampm"; twelveHour = true; break;
        case 'R': out += "hh:nn"; break;
        case '%': out += '%'; break;
        default: break;
        }
    }
    return out;
}

// The first character of a pattern that is none of the pattern letters.
char separatorIn(const std::string& pattern, char fallback)
{
    // Space and the AM/PM letters are skipped, so in "hh:nn:ss ampm" the separator found is ':'; a
    // pattern with no other character answers the fallback.
    for (char c : pattern)
        if (std::string("dmyhnsz apAP").find(c) == std::string::npos)
            return c;
    return fallback;
}

FormatSettings fromLocale()
{
    FormatSettings fs;
    // A locale object of its own, built from the environment, is read without touching the process
    // locale; when it cannot be built, the defaults stay.
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return fs;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // Only a one-character radix fits the char field; a longer one leaves '.'.
    if (radix && radix[0] && !radix[1])
        fs.decimalSeparator = radix[0];
    bool twelve = false;
    const std::string date = fromStrftime(nl_langinfo_l(D_FMT, loc), twelve);
    if (!date.empty()) {
        fs.shortDateFormat = date;
        fs.dateSeparator = separatorIn(date, '/');
    }
    twelve = false;
    std::string time = fromStrftime(nl_langinfo_l(T_FMT, loc), twelve);
    if (!time.empty()) {
        fs.longTimeFormat = time;
        fs.timeSeparator = separatorIn(time, ':');
    }
    const char* am = nl_langinfo_l(AM_STR, loc);
    const char* pm = nl_langinfo_l(PM_STR, loc);
    if (am && *am)
        fs.timeAMString = am;
    if (pm && *pm)
        fs.timePMString = pm;
    // Our patterns write dates and times with the separator placeholders.
    for (char& c : fs.shortDateFormat)
        if (c == fs.dateSeparator)
            c = '/';
    // The time pattern gets the same treatment: "hh.nn.ss" is kept as "hh:nn:ss" with
    // timeSeparator '.', just as the date "dd.mm.yyyy" became "dd/mm/yyyy" with dateSeparator '.'.
    for (char& c : fs.longTimeFormat)
        if (c == fs.timeSeparator)
            c = ':';
    // Everything taken from the locale has already been copied into fs, so nothing still points
    // into it when it is freed.
    freelocale(loc);
    return fs;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale, for conversions that must not follow the process locale.
locale_t cLocale()
{
    // Built once on the first call; if that fails, the global locale is used instead.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c != static_cast<locale_t>(nullptr) ? c : LC_GLOBAL_LOCALE;
}

} // namespace

FormatSettings& formatSettings()
{
    // Built from the system locale on the first call only; because it is a function-local static,
    // that happens once even with several threads.
    static FormatSettings settings = fromLocale();
    return settings;
}

void loadFormatSettingsFromLocale()
{
    formatSettings() = fromLocale();
}

// Digits are summed in 64 bits and stop at 2147483648, one past the int maximum, so "-2147483648"
// passes while "2147483648" fails the check after the sign. An empty text, a lone sign, a blank or
// any other non-digit throws.
int strToInt(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size())
        throw EConvertError("'" + text + "' is not a valid integer value");
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            throw EConvertError("'" + text + "' is not a valid integer value");
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            throw EConvertError("'" + text + "' is not a valid integer value");
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(value);
}

double strToFloat(const std::string& text)
{
    const char sep = formatSettings().decimalSeparator;
    const auto fail = [&text]() {
        return EConvertError("'" + text + "' is not a valid floating point value");
    };
    // Check the shape first: sign, digits, separator, digits, exponent.
    std::string plain;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        plain += text[i++];
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        plain += text[i++];
        ++digits;
    }
    // Only the current separator is accepted. With ',' the text "1,5e3" becomes "1.5e3" (1500),
    // while "1.5" stops at the '.' and fails.
    if (i < text.size() && text[i] == sep) {
        plain += '.';
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            plain += text[i++];
            ++digits;
        }
    }
    // Digits on either side of the separator count, so ",5" and "5," pass, but a lone separator or
    // sign does not.
    if (digits == 0)
        throw fail();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            plain += text[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            throw fail();
    }
    if (i != text.size())
        throw fail();
    // Read in the C locale: the process locale may have been set from the
    // environment (the toolkit does so on start-up), and a German LC_NUMERIC
    // would read "0.05" as 0.
    errno = 0;
    const double value = ::strtod_l(plain.c_str(), nullptr, cLocale());
    // Overflow to infinity fails. An underflow, which strtod_l also flags with ERANGE, returns its
    // tiny or zero result.
    if (errno == ERANGE && std::isinf(value))
        throw fail();
    return value;
}

TDateTime strToTime(const std::string& text)
{
    const FormatSettings& fs = formatSettings();
    const auto fail = [&text]() { return EConvertError("'" + text + "' is not a valid time"); };
    size_t i = 0;
    int fields[3] = {0, 0, 0};
    int count = 0;
    // Up to three fields of at most four digits each, split by the current time separator; missing
    // seconds stay 0. A fifth digit is left in rest and fails there, and a lone hour such as "14"
    // fails below.
    while (count < 3) {
        size_t start = i;
        int value = 0;
        while (i < text.size() && isDigit(text[i]) && i - start < 4)
            value = value * 10 + (text[i++] - '0');
        if (i == start)
            throw fail();
        fields[count++] = value;
        if (i < text.size() && text[i] == fs.timeSeparator && count < 3)
            ++i;
        else
            break;
    }
    if (count < 2)
        throw fail();
    int hour = fields[0];
    std::string rest = text.substr(i);
    while (!rest.empty() && rest.front() == ' ')
        rest.erase(rest.begin());
    if (!rest.empty()) {
        const std::string upper = upperCase(rest);
        // The suffix, once its leading blanks are dropped, is matched without regard to case
        // against the English strings and the locale's.
        const bool pm = upper == "PM" || upper == upperCase(fs.timePMString);
        const bool am = upper == "AM" || upper == upperCase(fs.timeAMString);
        if ((!pm && !am) || hour < 1 || hour > 12)
            throw fail();
        // Converts 12-hour to 24-hour time: "12:05 AM" gives hour 0, "12:05 PM" gives 12 and "2:30
        // PM" gives 14.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || fields[1] > 59 || fields[2] > 59)
        throw fail();
    return encodeTime(hour, fields[1], fields[2], 0);
}

std::string floatToStr(double value)
{
    // Like "%.15g", but independent of the process locale.
    char buffer[64];
    // In general format with 15 digits, 0.1 gives "0.1" and 1e20 gives "1e+20"; 64 characters hold
    // any such result.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // The '.' written by to_chars becomes the current separator, so 0.1 reads "0,1" with ','.
    for (char& c : text)
        if (c == '.')
            c = formatSettings().decimalSeparator;
    return text;
}

} // namespace platform
