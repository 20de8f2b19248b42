#pragma once

#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the importers share: the connection they read from another tool's
// records, what they left out and why, and the small text and calendar
// helpers their formats need.

// A file that cannot be imported at all (a rule set with a line that does
// not parse, say). The message names the file and the line.
RAVELIN_EXCEPTION_CLASS(ImportFormatException, Exception)

namespace imports {

// One connection found in another tool's records, in local time, as the
// connection log would have recorded it.
struct ImportedConnection {
    std::string account;
    TDateTime open = 0;
    TDateTime close = 0;
    // Where it was read: "FILE:LINE".
    std::string origin;
};

// What a connection source gave: the connections, the lines that were
// named and skipped (each "FILE:LINE: reason"; a bad line is never half
// imported), and notes that leave nothing out that was meant to be there
// (a connection that never ended, say).
struct ConnectionImport {
    std::vector<ImportedConnection> connections;
    std::vector<std::string> skipped;
    std::vector<std::string> notes;
};

// "FILE:LINE".
std::string origin(const std::string& fileName, int64_t line);

// The text without blanks, tabs, carriage returns and line feeds at either end.
std::string_view trimmed(std::string_view text);
// The parts between the separators (an empty text gives one empty part).
std::vector<std::string_view> split(std::string_view text, char separator);
// Calls line(text, number) for every line (numbered from 1); a carriage
// return before the line feed is dropped.
template <typename Line>
void forEachLine(std::string_view text, const Line& line)
{
    int64_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view current = text.substr(start, end - start);
        if (!current.empty() && current.back() == '\r')
            current.remove_suffix(1);
        line(current, ++number);
        start = end + 1;
    }
}

// A whole number of decimal digits (an optional leading minus where
// allowed), without overflow; nothing for anything else.
std::optional<int64_t> parseInteger(std::string_view text, bool allowMinus = false);
// A decimal number "D", "D.D" or ".D" (digits only, no exponent, at most
// 15 significant digits), written back in a normal form: "0.5" for ".5",
// "12" for "12.000"; nothing for anything else.
std::optional<std::string> decimalText(std::string_view text);
// The decimal text's value in milliunits rounded (for comparisons and
// sums), as a double.
double decimalValue(const std::string& normalText);

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int month, int day);
// Whether the date exists (years 1 to 9999).
bool validDate(int year, int month, int day);

// The local time of a moment given in milliseconds since 1970-01-01 UTC;
// nothing when it lies outside the years 1 to 9999.
std::optional<TDateTime> localTime(int64_t unixMilliseconds);

// The text has a control character (below 0x20 or 0x7F), which no
// account name of the log may hold.
bool hasControlCharacter(std::string_view text);

// Whole milliseconds of a local time, for comparing moments exactly.
int64_t milliseconds(TDateTime time);

// "YYYY-MM-DD HH:MM:SS" of a local time.
std::string isoText(TDateTime time);

} // namespace imports
