/*
 * Turns the text of dial-up connection logs into ConnectionImport records: kppp's colon-separated
 * log, isdnlog's pipe-separated records, pppd lines from syslog text and pppd journal entries
 * given as one JSON object per line. Each reader walks the lines with forEachLine, names each line
 * by origin(fileName, number), and sorts it into connections, skipped lines with a reason, or
 * notes. The two pppd readers only pull a pid, a time and a message from each line and pass them
 * to PppdPairing, which matches a Connect with the termination of the same pid and checks pppd's
 * own connect-time report; its finish must run after the last line. A small JSON reader keeps only
 * an object's text-valued top-level fields.
 */
#include "import/ConnectionSources.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace imports {

namespace {

// Seconds beyond plus or minus 4e11 are refused before the multiplication by 1000, which keeps the
// milliseconds far inside the int64 range.
std::optional<TDateTime> localSeconds(int64_t seconds)
{
    if (seconds > 400'000'000'000LL || seconds < -400'000'000'000LL)
        return std::nullopt;
    return localTime(seconds * 1000);
}

// Keeps the first 80 bytes and replaces control bytes below 0x20 and DEL with '?', so a quoted
// line stays one readable line in a message; bytes from 0x80 up pass unchanged.
std::string printable(std::string_view text)
{
    std::string result;
    for (const char c : text.substr(0, 80))
        result += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return result;
}

} // namespace

// ---------------------------------------------------------------- kppp's log

ConnectionImport readKpppLog(std::string_view text, const std::string& fileName)
{
    ConnectionImport result;
    // Each non-blank line is split on ':'; with 8 fields, field 0 is the start in seconds, field 1
    // the account and field 3 the end in seconds.
    forEachLine(text, [&](std::string_view line, int64_t number) {
        if (trimmed(line).empty())
            return;
        const std::string where = origin(fileName, number);
        const std::vector<std::string_view> fields = split(line, ':');
        // Three fields count as a connection that was never ended: a note, not a skipped line.
        if (fields.size() == 3) {
            result.notes.push_back(where + ": a connection that never ended, skipped");
            return;
        }
        if (fields.size() != 8) {
            result.skipped.push_back(where + ": " + std::to_string(fields.size()) +
                                     " fields, not 8: '" + printable(line) + "'");
            return;
        }
        const auto start = parseInteger(trimmed(fields[0]));
        const auto end = parseInteger(trimmed(fields[3]));
        // The account is taken untrimmed, so surrounding blanks stay part of the name.
        const std::string account(fields[1]);
        std::optional<TDateTime> open, close;
        // Times are converted only when both fields parse; either failing leaves open or close
        // empty and the line skipped.
        if (start && end) {
            open = localSeconds(*start);
            close = localSeconds(*end);
        }
        // The checks run in this order, so a line with bad times and no account reports only the
        // times. Start 1000 and end 900 parse but end before start skips the line; equal start and
        // end are kept.
        if (!open || !close)
            result.skipped.push_back(where + ": the start or end is no time in seconds");
        else if (account.empty() || hasControlCharacter(account))
            result.skipped.push_back(where + ": no account name");
        else if (*end < *start)
            result.skipped.push_back(where + ": it ends before it starts");
        else
            result.connections.push_back({account, *open, *close, where});
    });
    return result;
}

// ---------------------------------------------------------------- isdnlog

ConnectionImport readIsdnLog(std::string_view text, const std::string& fileName)
{
    ConnectionImport result;
    forEachLine(text, [&](std::string_view line, int64_t number) {
        if (trimmed(line).empty())
            return;
        const std::string where = origin(fileName, number);
        // Fields are counted from zero here: 3 is the duration, 5 the connect seconds, 7 the
        // direction and 17 the provider, while the messages name them from one.
        const std::vector<std::string_view> fields = split(line, '|');
        if (fields.size() < 18) {
            result.skipped.push_back(where + ": " + std::to_string(fields.size()) +
                                     " fields, not 18 or more");
            return;
        }
        const std::string_view direction = trimmed(fields[7]);
        // Incoming calls are dropped without a note; only outgoing 'O' calls can become
        // connections.
        if (direction == "I")
            return;
        if (direction != "O") {
            result.skipped.push_back(where + ": field 8 is neither I nor O");
            return;
        }
        const auto duration = decimalText(trimmed(fields[3]));
        const auto connect = parseInteger(trimmed(fields[5]));
        const std::string account(trimmed(fields[17]));
        const std::optional<TDateTime> open = connect ? localSeconds(*connect) : std::nullopt;
        // Durations above 1e9 seconds are refused, so the milliseconds below stay far inside the
        // int64 range.
        if (!duration || decimalValue(*duration) > 1e9) {
            result.skipped.push_back(where + ": the duration (field 4) is no number of seconds");
            return;
        }
        // A duration of "12.3456" gives llround(12345.6) = 12346 ms, added to the connect time in
        // milliseconds to give close.
        const int64_t durationMs = std::llround(decimalValue(*duration) * 1000.0);
        // open is there only for a connect time within the calendar, so
        // the milliseconds cannot overflow.
        const std::optional<TDateTime> close =
            open ? localTime(*connect * 1000 + durationMs) : std::nullopt;
        // A duration that rounds to 0 ms is an outgoing call that never connected and only becomes
        // a note; it is tested after time and provider, so a broken line still reports its own
        // fault.
        if (!open || !close)
            result.skipped.push_back(where + ": the connect time (field 6) is no time in seconds");
        else if (account.empty() || hasControlCharacter(account))
            result.skipped.push_back(where + ": no provider (field 18)");
        else if (durationMs == 0)
            result.notes.push_back(where + ": an outgoing call that never connected, skipped");
        else
            result.connections.push_back({account, *open, *close, where});
    });
    return result;
}

// ---------------------------------------------------------------- pppd

namespace {

// Pairs the connect and close messages of each pppd process.
class PppdPairing {
public:
    // Keeps references only: result and options must outlive the pairing, and every message and
    // finish call writes straight into result.
    PppdPairing(ConnectionImport& result, const PppdOptions& options)
        : result_(result), options_(options)
    {
    }

    // Handles one message of process pid at time at: a Connect opens a connection, a termination
    // message closes it into result, and a later "Connect time" line is compared with the measured
    // length.
    void message(int64_t pid, TDateTime at, std::string_view text, const std::string& where)
    {
        text = trimmed(text);
        if (text.rfind("Connect: ", 0) == 0) {
            // The interface lies between "Connect: " (9 characters) and " <--> "; for "Connect:
            // ppp0 <--> /dev/ttyS0" it is "ppp0". Without the arrow the length is 0, the interface
            // is empty and the line is skipped.
            const size_t arrow = text.find(" <--> ");
            const std::string_view interface =
                trimmed(text.substr(9, arrow == std::string_view::npos ? 0 : arrow - 9));
            if (arrow == std::string_view::npos || interface.empty()) {
                result_.skipped.push_back(where + ": a Connect line without its interface");
                return;
            }
            // A second Connect of the same pid while one is open records the first as never
            // closed, and the new one replaces it.
            if (const auto earlier = open_.find(pid); earlier != open_.end())
                result_.skipped.push_back(earlier->second.where +
                                          ": the connection never closed (its pppd connected again)");
            open_[pid] = Open{at, std::string(interface), where};
            // The pid's earlier closed connection is forgotten, so a later "Connect time" cannot
            // be checked against it.
            closed_.erase(pid);
        } else if (text == "Connection terminated." || text == "Link terminated." ||
                   text.rfind("Modem hangup", 0) == 0 || text == "Exit.") {
            // Once a connection is closed its pid has nothing open, so further termination
            // messages for the same ending return here and are ignored.
            const auto opened = open_.find(pid);
            if (opened == open_.end())
                return;
            const Open open = opened->second;
            open_.erase(opened);
            // A close stamped before its open is skipped; the open connection is dropped all the
            // same.
            if (at < open.at) {
                result_.skipped.push_back(open.where + ": the connection closes (" + where +
                                          ") before it opens");
                return;
            }
            // A non-empty account in the options names every connection; otherwise the interface
            // from the Connect line does.
            const std::string account = options_.account.empty() ? open.interface : options_.account;
            if (hasControlCharacter(account)) {
                result_.skipped.push_back(open.where + ": no account name");
                return;
            }
            // The index is kept, not a reference, because later push_backs may move the vector's
            // elements.
            closed_[pid] = result_.connections.size();
            result_.connections.push_back({account, open.at, at, open.where});
        } else if (text.rfind("Connect time ", 0) == 0) {
            const auto closed = closed_.find(pid);
            if (closed == closed_.end())
                return;
            const ImportedConnection& connection = result_.connections[closed->second];
            // Erased first, so a second "Connect time" for the same connection finds nothing and
            // is ignored.
            closed_.erase(closed);
            // "Connect time " is 13 characters; the word after it is read as minutes, so "Connect
            // time 5.2 minutes." gives "5.2".
            const std::string_view rest = text.substr(13);
            const auto minutes = decimalText(rest.substr(0, rest.find(' ')));
            const double measured =
                static_cast<double>(milliseconds(connection.close) - milliseconds(connection.open)) /
                60000.0;
            // A difference above 0.15 minutes (9 seconds), or minutes that do not parse, adds a
            // note; the connection is kept either way.
            if (!minutes || std::fabs(decimalValue(*minutes) - measured) > 0.15)
                result_.notes.push_back(where + ": pppd says '" + printable(text) +
                                        "', the connection from " + connection.origin +
                                        " lasted " + std::to_string(measured) + " minutes");
        }
    }

    // Must run after the last message: each connection still open becomes a note, and open_ is
    // cleared so a second call adds nothing.
    void finish()
    {
        for (const auto& [pid, open] : open_)
            result_.notes.push_back(open.where + ": a connection that never closed, skipped");
        open_.clear();
    }

private:
    // An open connection: the time of its Connect, its interface and the origin of its line.
    struct Open {
        TDateTime at = 0;
        std::string interface;
        std::string where;
    };
    ConnectionImport& result_;
    const PppdOptions& options_;
    // The open connection of each pid; a pid has at most one.
    std::map<int64_t, Open> open_;
    std::map<int64_t, size_t> closed_; // the last connection of each pid, for its connect time
};

// "2026-03-01T10:00:00[.ffffff](Z|+HH:MM|-HH:MM)" as milliseconds since 1970.
std::optional<int64_t> rfc3339(std::string_view text)
{
    // The separators sit at fixed positions; the shortest accepted form is 19 characters plus a
    // 'Z'.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = parseInteger(text.substr(0, 4));
    const auto month = parseInteger(text.substr(5, 2));
    const auto day = parseInteger(text.substr(8, 2));
    const auto hour = parseInteger(text.substr(11, 2));
    const auto minute = parseInteger(text.substr(14, 2));
    const auto second = parseInteger(text.substr(17, 2));
    // Second 60, a leap second, is accepted and counted as 59 below.
    if (!year || !month || !day || !hour || !minute || !second ||
        !validDate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)) ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    size_t at = 19;
    int64_t ms = 0;
    // Every fraction digit is consumed but only the first three are kept, and short fractions are
    // scaled up: ".5" gives 500 ms, ".123456" gives 123 ms.
    if (text[at] == '.') {
        size_t digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3)
                ms = ms * 10 + (text[at] - '0');
        if (digits == 0)
            return std::nullopt;
        for (; digits < 3; ++digits)
            ms *= 10;
    }
    int64_t offset = 0;
    // The zone must be the whole rest of the text, so anything after it fails the parse.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto h = parseInteger(zone.substr(1, 2));
        const auto m = parseInteger(zone.substr(4, 2));
        if (!h || !m || *h > 23 || *m > 59)
            return std::nullopt;
        // The offset is in seconds and is subtracted below: "+02:00" gives 7200, so a clock
        // reading of 12:00 becomes 10:00 UTC.
        offset = (*h * 60 + *m) * 60 * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const int64_t seconds = daysFromCivil(*year, static_cast<int>(*month), static_cast<int>(*day)) * 86400 +
                            *hour * 3600 + *minute * 60 + std::min<int64_t>(*second, 59) - offset;
    return seconds * 1000 + ms;
}

// Index m holds the abbreviation of month m + 1.
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Mon DD HH:MM:SS" (the day padded with a blank) as month, day and
// seconds of the day.
struct OldStamp {
    int month = 0, day = 0, second = 0;
};
// Parses the classic syslog stamp, which has no year; ten o'clock on the first of a month gives
// day 1 and second 36000, the day " 1" being trimmed before parsing.
std::optional<OldStamp> oldStamp(std::string_view text)
{
    if (text.size() != 15 || text[3] != ' ' || text[6] != ' ' || text[9] != ':' || text[12] != ':')
        return std::nullopt;
    OldStamp stamp;
    for (int m = 0; m < 12; ++m)
        if (text.substr(0, 3) == monthNames[m])
            stamp.month = m + 1;
    const auto day = parseInteger(trimmed(text.substr(4, 2)));
    const auto hour = parseInteger(text.substr(7, 2));
    const auto minute = parseInteger(text.substr(10, 2));
    const auto second = parseInteger(text.substr(13, 2));
    // The day is only checked against 1 to 31 here; the caller tests it against its month once the
    // year is known.
    if (stamp.month == 0 || !day || !hour || !minute || !second || *day < 1 || *day > 31 ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    stamp.day = static_cast<int>(*day);
    stamp.second = static_cast<int>(*hour * 3600 + *minute * 60 + std::min<int64_t>(*second, 59));
    return stamp;
}

} // namespace

ConnectionImport readPppdSyslog(std::string_view text, const std::string& fileName,
                                const PppdOptions& options)
{
    ConnectionImport result;
    PppdPairing pairing(result, options);
    // The year from the options is carried forward; when a line's month is lower than the previous
    // line's, the log is taken to have passed the new year and the year goes up by one.
    std::optional<int> year = options.year;
    // Starting at 0 means the first line never raises the year.
    int lastMonth = 0;
    forEachLine(text, [&](std::string_view line, int64_t number) {
        // "STAMP HOST pppd[PID]: MESSAGE"; other programs' lines pass.
        const size_t tag = line.find(" pppd[");
        if (tag == std::string_view::npos)
            return;
        // The pid ends at the first "]: " after the tag; 6 is the length of " pppd[".
        const size_t pidEnd = line.find("]: ", tag);
        if (pidEnd == std::string_view::npos)
            return;
        const std::string where = origin(fileName, number);
        const auto pid = parseInteger(line.substr(tag + 6, pidEnd - tag - 6));
        const std::string_view message = line.substr(pidEnd + 3);
        const std::string_view head = line.substr(0, tag);
        // The host is the last blank-separated word before the tag; everything before it is the
        // stamp, which may contain blanks itself.
        const size_t hostStart = head.rfind(' ');
        if (!pid || hostStart == std::string_view::npos) {
            result.skipped.push_back(where + ": no syslog line of pppd: '" + printable(line) + "'");
            return;
        }
        const std::string_view stamp = trimmed(head.substr(0, hostStart));
        std::optional<TDateTime> at;
        // An RFC 3339 stamp carries its own year and zone; the classic stamp needs a year from the
        // options.
        if (const auto ms = rfc3339(stamp)) {
            at = localTime(*ms);
        } else if (const auto old = oldStamp(stamp)) {
            // Without a year every line with a classic stamp is skipped.
            if (!year) {
                result.skipped.push_back(where + ": the time has no year (give the year of the file)");
                return;
            }
            // Month and year advance even for a line whose day turns out invalid below.
            if (old->month < lastMonth)
                ++*year;
            lastMonth = old->month;
            // The year range and validDate guard encodeDate; a day that does not exist in its
            // month leaves at empty and the line is skipped as no time stamp.
            if (*year >= 1 && *year <= 9999 && validDate(*year, old->month, old->day))
                at = platform::encodeDate(*year, old->month, old->day) +
                     static_cast<double>(old->second) / 86400.0;
        }
        if (!at) {
            result.skipped.push_back(where + ": '" + printable(stamp) + "' is no time stamp");
            return;
        }
        pairing.message(*pid, *at, message, where);
    });
    // Runs once after the last line so connections still open become notes.
    pairing.finish();
    return result;
}

// ---------------------------------------------------------------- JSON

namespace {

// A strict reader of one JSON object that keeps only its top-level fields whose values are strings
// or arrays of byte numbers, as text; other values are parsed for syntax and dropped.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The whole text must be one object with nothing but whitespace after it; a repeated key gives
    // two entries in text order.
    std::optional<std::vector<std::pair<std::string, std::string>>> object()
    {
        std::vector<std::pair<std::string, std::string>> fields;
        blanks();
        if (!take('{'))
            return std::nullopt;
        blanks();
        if (!take('}')) {
            for (;;) {
                std::string key, value;
                blanks();
                if (!string(key))
                    return std::nullopt;
                blanks();
                if (!take(':'))
                    return std::nullopt;
                blanks();
                bool isText = false;
                // The this-> is needed because the local string named value hides the member
                // function.
                if (!this->value(value, isText, 0))
                    return std::nullopt;
                if (isText)
                    fields.emplace_back(std::move(key), std::move(value));
                blanks();
                if (take('}'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        blanks();
        if (at_ != text_.size())
            return std::nullopt;
        return fields;
    }

private:
    // Consumes c only when it is next; otherwise the position stays where it is.
    bool take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Skips the four JSON whitespace characters.
    void blanks()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    // Encodes a code point as 1 to 4 UTF-8 bytes; 0xE9 gives 0xC3 0xA9.
    static void appendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Reads exactly four hex digits into code; fails when fewer than four characters remain or one
    // is no hex digit.
    bool hex4(uint32_t& code)
    {
        if (text_.size() - at_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Reads a quoted string into out, decoding escapes; other bytes, control bytes included, are
    // copied as they are. Fails at an unknown escape or when the text ends before the closing
    // quote.
    bool string(std::string& out)
    {
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char escape = text_[at_++];
            switch (escape) {
            case '"': case '\\': case '/': out += escape; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    uint32_t low = 0;
                    if (!hex4(low))
                        return false;
                    // When the second escape is no low surrogate, both escapes are consumed and
                    // become one U+FFFD.
                    code = low >= 0xDC00 && low < 0xE000
                               ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                               : 0xFFFD;
                } else if (code >= 0xD800 && code < 0xE000) {
                    code = 0xFFFD;
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Accepts any non-empty run of sign, digit, point and exponent characters without checking
    // their order, so "1-2" counts as a number.
    bool number()
    {
        const size_t start = at_;
        while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
            ++at_;
        return at_ > start;
    }
    // A value; text values (strings, arrays of byte numbers) go to out.
    bool value(std::string& out, bool& isText, int depth)
    {
        // Nesting deeper than 32 fails the whole parse, which bounds the recursion.
        if (depth > 32 || at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '"') {
            isText = true;
            return string(out);
        }
        // An array is text only when every element is an integer literal from 0 to 255: [104,105]
        // gives "hi" and [] gives empty text. Any other element, "12.5" or "-1" included, makes it
        // non-text but is still parsed.
        if (c == '[') {
            ++at_;
            bool bytes = true;
            std::string collected;
            blanks();
            if (!take(']')) {
                for (;;) {
                    blanks();
                    const size_t start = at_;
                    if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                        if (!number())
                            return false;
                        const auto byte = parseInteger(text_.substr(start, at_ - start));
                        if (byte && *byte <= 255)
                            collected += static_cast<char>(*byte);
                        else
                            bytes = false;
                    } else {
                        std::string ignored;
                        bool nested = false;
                        if (!value(ignored, nested, depth + 1))
                            return false;
                        bytes = false;
                    }
                    blanks();
                    if (take(']'))
                        break;
                    if (!take(','))
                        return false;
                }
            }
            isText = bytes;
            out = std::move(collected);
            return true;
        }
        // Nested objects are checked for syntax only; their content is dropped and isText stays
        // false.
        if (c == '{') {
            ++at_;
            blanks();
            if (take('}'))
                return true;
            for (;;) {
                std::string key, ignored;
                bool nested = false;
                blanks();
                if (!string(key))
                    return false;
                blanks();
                if (!take(':'))
                    return false;
                blanks();
                if (!value(ignored, nested, depth + 1))
                    return false;
                blanks();
                if (take('}'))
                    return true;
                if (!take(','))
                    return false;
            }
        }
        // Literals match by prefix, so "nullx" consumes "null" and the parse then fails at the
        // next expected token.
        for (const std::string_view word : {"true", "false", "null"})
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        // Anything else must be a number; an empty match fails the parse.
        return number();
    }

    std::string_view text_;
    size_t at_ = 0;
};

} // namespace

// The text-valued top-level fields of one line, in order, or nothing when the line is not exactly
// one JSON object.
std::optional<std::vector<std::pair<std::string, std::string>>>
jsonStringFields(std::string_view line)
{
    return JsonReader(line).object();
}

ConnectionImport readPppdJournal(std::string_view text, const std::string& fileName,
                                 const PppdOptions& options)
{
    ConnectionImport result;
    PppdPairing pairing(result, options);
    forEachLine(text, [&](std::string_view line, int64_t number) {
        if (trimmed(line).empty())
            return;
        const std::string where = origin(fileName, number);
        const auto fields = jsonStringFields(line);
        if (!fields) {
            result.skipped.push_back(where + ": no JSON object");
            return;
        }
        const std::string *message = nullptr, *pid = nullptr, *syslogPid = nullptr,
                          *realtime = nullptr, *identifier = nullptr;
        // Keys are matched by exact name; when one is repeated, the last value counts.
        for (const auto& [key, value] : *fields) {
            if (key == "MESSAGE")
                message = &value;
            else if (key == "_PID")
                pid = &value;
            else if (key == "SYSLOG_PID")
                syslogPid = &value;
            else if (key == "__REALTIME_TIMESTAMP")
                realtime = &value;
            else if (key == "SYSLOG_IDENTIFIER")
                identifier = &value;
        }
        // Entries from another program are dropped silently; entries without SYSLOG_IDENTIFIER are
        // still taken.
        if (identifier && *identifier != "pppd")
            return;
        // _PID is preferred; SYSLOG_PID stands in only when _PID is missing.
        if (!pid)
            pid = syslogPid;
        const auto processId = pid ? parseInteger(*pid) : std::nullopt;
        const auto microseconds = realtime ? parseInteger(*realtime) : std::nullopt;
        // The timestamp is in microseconds, and the division truncates it to milliseconds: 1500999
        // gives 1500.
        const std::optional<TDateTime> at =
            microseconds ? localTime(*microseconds / 1000) : std::nullopt;
        // A field that is present but does not parse is reported under the same message as a
        // missing one.
        if (!message || !processId || !at) {
            result.skipped.push_back(where + ": an entry without MESSAGE, _PID or __REALTIME_TIMESTAMP");
            return;
        }
        pairing.message(*processId, *at, *message, where);
    });
    // Runs once after the last line so connections still open become notes.
    pairing.finish();
    return result;
}

} // namespace imports
