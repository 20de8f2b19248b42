/*
 * Turns a dial-up rule-set text into a tariff with tact pricing plus a list of holiday dates. A
 * Reader takes the text one line at a time in order, records single settings, collects parsed
 * rules and holidays, and throws ImportFormatException at the first line it cannot parse. After
 * the last line, finish must be called once: it writes the rules as intervals in reverse, then the
 * default, then the flat start. The interval names, comments and holiday entries depend on state
 * shared across the whole file. addDecimals adds two decimal texts digit by digit, so amounts
 * never pass through floating point.
 */
#include "import/KpppRules.h"

#include "import/ImportFormat.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace imports {

namespace {

// Index 0 is empty so that ISO weekday numbers 1 to 7 index the table directly; the same names
// become the intervals' start and end days.
const char* const dayNames[] = {"", "Monday", "Tuesday", "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"};

// The furthest an Easter offset may reach: a year either way.
constexpr int64_t maxEasterOffset = 366;

// Lowers only ASCII A to Z; every other byte is copied unchanged.
std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// ISO weekday of "monday"/"mon" ... in any letter case; 0 for none.
int weekday(std::string_view text)
{
    const std::string name = lower(text);
    for (int day = 1; day <= 7; ++day) {
        const std::string full = lower(dayNames[day]);
        // A name matches either in full or as its first three letters, so "TUE" becomes "tue",
        // which equals "tuesday".substr(0, 3), giving 2.
        if (name == full || name == full.substr(0, 3))
            return day;
    }
    return 0;
}

// A fixed date "MM/DD" or "DD.MM" as (month, day); nothing for other text.
std::optional<std::pair<int, int>> fixedDate(std::string_view text)
{
    // A slash picks month-first order, otherwise a dot is the separator with day first, so both
    // "12/25" and "25.12" give (12, 25); each part may have at most two characters.
    const bool slash = text.find('/') != std::string_view::npos;
    const std::vector<std::string_view> parts = split(text, slash ? '/' : '.');
    if (parts.size() != 2 || parts[0].size() > 2 || parts[1].size() > 2)
        return std::nullopt;
    const auto first = parseInteger(parts[0]);
    const auto second = parseInteger(parts[1]);
    if (!first || !second)
        return std::nullopt;
    const int month = static_cast<int>(slash ? *first : *second);
    const int day = static_cast<int>(slash ? *second : *first);
    if (!validDate(2000, month, day)) // a leap year: 02/29 exists
        return std::nullopt;
    return std::make_pair(month, day);
}

// "easter", "easter+N", "easter-N" as the offset N.
std::optional<int64_t> easterOffset(std::string_view text)
{
    const std::string name = lower(text);
    if (name.rfind("easter", 0) != 0)
        return std::nullopt;
    // The prefix is checked on the lowered copy but the rest is cut from the original text, which
    // works because lowering keeps the length. "Easter+3" gives 3, and "easter-400" gives nothing
    // because 400 exceeds maxEasterOffset.
    std::string_view rest = std::string_view(text).substr(6);
    if (rest.empty())
        return 0;
    const char sign = rest.front();
    if (sign != '+' && sign != '-')
        return std::nullopt;
    const auto n = parseInteger(rest.substr(1));
    if (!n || *n > maxEasterOffset)
        return std::nullopt;
    return sign == '-' ? -*n : *n;
}

// name is the key used to remove duplicates and to list a rule's dates; date is the text written
// into the holiday file.
struct Holiday {
    std::string name;
    std::string date;
};

Holiday fixedHoliday(int month, int day)
{
    char name[32], date[32];
    // Month 3, day 7 gives the name "d0307" and the date "03-07".
    std::snprintf(name, sizeof name, "d%02d%02d", month, day);
    std::snprintf(date, sizeof date, "%02d-%02d", month, day);
    return {name, date};
}

Holiday easterHoliday(int64_t offset)
{
    // An offset of -2 gives {"easterminus2", "easter-2"}, and +1 gives {"easterplus1",
    // "easter+1"}.
    if (offset == 0)
        return {"easter", "easter"};
    const std::string n = std::to_string(offset < 0 ? -offset : offset);
    return offset < 0 ? Holiday{"easterminus" + n, "easter-" + n}
                      : Holiday{"easterplus" + n, "easter+" + n};
}

// One parsed on(...) line or default= line; unit is the tact length in seconds and fromSecond is
// the connection second from which the rule applies.
struct Rule {
    int64_t line = 0;
    std::string text;
    // Weekday pieces (ISO, start <= end), and whether any names a day.
    std::vector<std::pair<int, int>> days;
    std::vector<std::string> dates; // holiday names, in order of mention
    bool everyDay = false;
    std::vector<std::pair<int, int>> times; // seconds of the day, inclusive
    std::string costs;
    int64_t unit = 0;
    int64_t fromSecond = 0;
};

// Keeps state between lines, so readLine calls must come in file order and be followed by one
// finish call; later settings lines overwrite earlier ones.
class Reader {
public:
    Reader(const std::string& fileName, KpppRulesImport& result) : fileName_(fileName), result_(result) {}

    void readLine(std::string_view raw, int64_t number);
    void finish(const std::string& holidayFileName);

private:
    // The message gets its prefix from line_, so line_ must hold the right line before any check
    // that can fail.
    [[noreturn]] void fail(const std::string& message) const
    {
        throw ImportFormatException(origin(fileName_, line_) + ": " + message);
    }
    void omit(const std::string& message)
    {
        result_.omissions.push_back(origin(fileName_, line_) + ": " + message);
    }
    void note(const std::string& message)
    {
        result_.notes.push_back(origin(fileName_, line_) + ": " + message);
    }

    std::string amount(std::string_view text, const char* what) const;
    int64_t seconds(std::string_view text, const char* what, bool positive) const;
    std::vector<std::string_view> arguments(std::string_view value, size_t least, size_t most,
                                            const char* keyword) const;
    void readDays(std::string_view list, Rule& rule);
    void readTimes(std::string_view list, Rule& rule);
    void addHoliday(const Holiday& holiday, Rule& rule);
    void readRule(std::string_view line);
    int timeOfDay(std::string_view text, bool end) const;

    // Held by reference, so the caller's string must outlive the Reader, as it does in
    // importKpppRules.
    const std::string& fileName_;
    KpppRulesImport& result_;
    int64_t line_ = 0;
    // fee_, minimum_ and flatCosts_ hold decimal text in normal form; they stay empty when the
    // file never sets them.
    std::string fee_;
    std::string minimum_;
    std::string flatCosts_;
    int64_t flatSeconds_ = 0;
    int64_t flatLine_ = 0;
    // Only the last default= line in the file is kept.
    std::optional<Rule> default_;
    std::vector<Rule> rules_;
    // holidays_ keeps the order of first mention, and holidayNames_ stops a date named by several
    // rules from being listed twice.
    std::vector<Holiday> holidays_;
    std::set<std::string> holidayNames_;
    // Makes sure the note about the Easter year is added at most once per file.
    bool easterNoted_ = false;
};

std::string Reader::amount(std::string_view text, const char* what) const
{
    const auto value = decimalText(text);
    if (!value)
        fail(std::string(what) + " '" + std::string(text) + "' is no amount");
    return *value;
}

int64_t Reader::seconds(std::string_view text, const char* what, bool positive) const
{
    const auto value = parseInteger(text);
    // Allows 0 to 100,000,000 seconds; with positive set, 0 is refused too.
    if (!value || *value > 100'000'000 || (positive && *value == 0))
        fail(std::string(what) + " '" + std::string(text) + "' is no " +
             (positive ? "positive " : "") + "whole number of seconds");
    return *value;
}

std::vector<std::string_view> Reader::arguments(std::string_view value, size_t least, size_t most,
                                                const char* keyword) const
{
    // The value must be wrapped in parentheses; "(0.05,60)" gives the parts "0.05" and "60".
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        fail(std::string(keyword) + " needs its values in parentheses");
    std::vector<std::string_view> parts = split(value.substr(1, value.size() - 2), ',');
    if (parts.size() < least || parts.size() > most)
        fail(std::string(keyword) + " takes " + std::to_string(least) +
             (least == most ? "" : " or " + std::to_string(most)) + " values");
    return parts;
}

void Reader::addHoliday(const Holiday& holiday, Rule& rule)
{
    // Removes duplicates at two levels: once in the file-wide list, and again in this rule's own
    // dates.
    if (holidayNames_.insert(holiday.name).second)
        holidays_.push_back(holiday);
    if (std::find(rule.dates.begin(), rule.dates.end(), holiday.name) == rule.dates.end())
        rule.dates.push_back(holiday.name);
}

void Reader::readDays(std::string_view list, Rule& rule)
{
    if (list.empty()) {
        rule.everyDay = true;
        return;
    }
    for (const std::string_view item : split(list, ',')) {
        const size_t dots = item.find("..");
        const std::string_view from = item.substr(0, dots);
        // An item without ".." uses itself as both ends, so a single day is handled as a range of
        // one.
        const std::string_view to = dots == std::string_view::npos ? item : item.substr(dots + 2);
        // The kinds are tried in order: weekday first, then fixed date, then Easter. Both ends of
        // a range must be of the same kind.
        if (const int a = weekday(from), b = weekday(to); a && b) {
            if (a <= b) {
                rule.days.emplace_back(a, b);
            } else {
                // A range that wraps past Sunday is split in two, so "fri..mon" becomes (5, 7) and
                // (1, 1).
                rule.days.emplace_back(a, 7);
                rule.days.emplace_back(1, b);
                note("the weekday range " + std::string(item) + " crosses the end of the week: " +
                     "imported as " + dayNames[a] + " to Sunday and Monday to " + dayNames[b] +
                     " (kppp itself tests such a range wrongly)");
            }
        } else if (const auto d1 = fixedDate(from), d2 = fixedDate(to); d1 && d2) {
            // Day by day from the first date to the last, over the year's
            // end if need be, in a leap year so that 02/29 counts.
            int64_t day = daysFromCivil(2000, d1->first, d1->second);
            const int64_t last = daysFromCivil(2000, d2->first, d2->second);
            for (int guard = 0; guard < 366; ++guard) {
                // Converts the day count back to a month and day in 2000. For example, n = 59
                // minus January's 31 leaves 28, which is less than February's 29 days, giving
                // 02/29.
                int64_t n = day - daysFromCivil(2000, 1, 1);
                int month = 1;
                while (n >= platform::daysInMonth(2000, month))
                    n -= platform::daysInMonth(2000, month++);
                addHoliday(fixedHoliday(month, static_cast<int>(n) + 1), rule);
                if (day == last)
                    break;
                // After 12/31 the walk goes back to 2000-01-01, so "12/30..01/02" yields d1230,
                // d1231, d0101 and d0102. The 366-iteration guard covers a full leap year.
                day = day + 1 == daysFromCivil(2001, 1, 1) ? daysFromCivil(2000, 1, 1) : day + 1;
            }
        } else if (const auto e1 = easterOffset(from), e2 = easterOffset(to); e1 && e2 && *e1 <= *e2) {
            for (int64_t offset = *e1; offset <= *e2; ++offset)
                addHoliday(easterHoliday(offset), rule);
            if (!easterNoted_) {
                note("Easter is that of each connection's own year (kppp takes Easter of the year "
                     "it loaded the rule set in)");
                easterNoted_ = true;
            }
        } else {
            fail("'" + std::string(item) + "' is no weekday, date or Easter day (or no range of them)");
        }
    }
}

int Reader::timeOfDay(std::string_view text, bool end) const
{
    const std::vector<std::string_view> parts = split(text, ':');
    const auto hour = parts.size() == 2 ? parseInteger(parts[0]) : std::nullopt;
    const auto minute =
        parts.size() == 2 && parts[1].size() == 2 ? parseInteger(parts[1]) : std::nullopt;
    // The hour must be 0 to 24 and the minute exactly two digits, no more than 59. 24:00 is
    // accepted only as an end time.
    if (!hour || !minute || *minute > 59 || *hour > 24 || (*hour == 24 && (*minute != 0 || !end)))
        fail("'" + std::string(text) + "' is no time H:MM");
    // 24:00 stands for the last second of the day.
    if (*hour == 24)
        return 86399;
    // The end minute counts whole.
    return static_cast<int>(*hour * 3600 + *minute * 60 + (end ? 59 : 0));
}

void Reader::readTimes(std::string_view list, Rule& rule)
{
    if (list.empty()) {
        // An empty time list covers the whole day, from second 0 to second 86399.
        rule.times.emplace_back(0, 86399);
        return;
    }
    for (const std::string_view item : split(list, ',')) {
        const size_t dots = item.find("..");
        if (dots == std::string_view::npos)
            fail("'" + std::string(item) + "' is no time range H:MM..H:MM");
        const int start = timeOfDay(item.substr(0, dots), false);
        const int end = timeOfDay(item.substr(dots + 2), true);
        // "22:00..6:00" splits into (79200, 86399) and (0, 21659).
        if (start <= end) {
            rule.times.emplace_back(start, end);
        } else {
            // Past midnight: the evening and the morning of the same days.
            rule.times.emplace_back(start, 86399);
            rule.times.emplace_back(0, end);
        }
    }
}

void Reader::readRule(std::string_view line)
{
    Rule rule;
    rule.line = line_;
    rule.text = std::string(line);
    // Positions are found on the line after blanks were removed, and the line is known to begin
    // with "on(". daysEnd is the first ')', which must start ")between(".
    const size_t daysEnd = line.find(')');
    if (daysEnd == std::string_view::npos || line.compare(daysEnd, 9, ")between(") != 0)
        fail("a rule reads on(DAYS)between(TIMES)use(COSTS,SECONDS)");
    const size_t timesStart = daysEnd + 9;
    const size_t timesEnd = line.find(')', timesStart);
    if (timesEnd == std::string_view::npos || line.compare(timesEnd, 5, ")use(") != 0)
        fail("a rule reads on(DAYS)between(TIMES)use(COSTS,SECONDS)");
    // ")use(" has its '(' at offset 4, so useStart points at that parenthesis and arguments
    // receives the value with its parentheses.
    const size_t useStart = timesEnd + 4;
    const size_t useEnd = line.find(')', useStart);
    if (useEnd == std::string_view::npos)
        fail("use( is not closed");
    // Starts at 3 to skip "on(".
    readDays(line.substr(3, daysEnd - 3), rule);
    readTimes(line.substr(timesStart, timesEnd - timesStart), rule);
    // The + 1 includes the closing parenthesis that arguments requires.
    const std::vector<std::string_view> use =
        arguments(line.substr(useStart, useEnd - useStart + 1), 2, 3, "use");
    rule.costs = amount(use[0], "the costs");
    const std::optional<std::string> unit = decimalText(use[1]);
    if (!unit || decimalValue(*unit) <= 0)
        fail("the unit '" + std::string(use[1]) + "' is no positive number of seconds");
    // A positive fractional unit such as "1.5" drops the whole rule with an omission, not a
    // failure. This happens before the start second and any trailing text are checked.
    if (unit->find('.') != std::string::npos) {
        omit("left out: the rule's unit of " + *unit + " seconds is no whole number of seconds");
        return;
    }
    rule.unit = seconds(*unit, "the unit", true);
    if (use.size() == 3)
        rule.fromSecond = seconds(use[2], "the start second", false);
    // Any text after the closing parenthesis of use(...) is reported, but the rule is still kept.
    const std::string_view rest = line.substr(useEnd + 1);
    if (!rest.empty())
        omit("left out: '" + std::string(rest) + "' after use(...)");
    rules_.push_back(std::move(rule));
}

void Reader::readLine(std::string_view raw, int64_t number)
{
    // Set first so that every message from this line names it.
    line_ = number;
    std::string line;
    // Blanks, tabs and carriage returns are removed first, so "per_connection = 0.10" reads the
    // same as "per_connection=0.10".
    for (const char c : raw)
        if (c != ' ' && c != '\t' && c != '\r')
            line += c;
    if (line.empty() || line.front() == '#')
        return;
    const size_t equals = line.find('=');
    const std::string keyword = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    // Rule lines are recognised before the '=' check, because they contain no '='.
    if (line.rfind("on(", 0) == 0) {
        readRule(line);
    } else if (equals == std::string::npos) {
        fail("cannot read '" + line + "'");
    } else if (keyword == "name") {
        result_.name = value;
    } else if (keyword == "currency_symbol") {
        result_.tariff.currency = value;
    } else if (keyword == "currency_digits" || keyword == "currency_position") {
        // How kppp shows amounts, not what they are.
    } else if (keyword == "per_connection") {
        fee_ = amount(value, "per_connection");
    } else if (keyword == "minimum_costs") {
        minimum_ = amount(value, "minimum_costs");
    } else if (keyword == "flat_init_costs") {
        const std::vector<std::string_view> parts = arguments(value, 2, 2, "flat_init_costs");
        flatCosts_ = amount(parts[0], "the flat costs");
        flatSeconds_ = seconds(parts[1], "the flat duration", false);
        flatLine_ = line_;
    } else if (keyword == "default") {
        const std::vector<std::string_view> parts = arguments(value, 2, 2, "default");
        Rule rule;
        rule.line = line_;
        rule.text = line;
        rule.everyDay = true;
        rule.times.emplace_back(0, 86399);
        rule.costs = amount(parts[0], "the costs");
        const std::optional<std::string> unit = decimalText(parts[1]);
        // Here a positive fractional unit is caught before seconds() would reject it; any other
        // bad unit still fails there.
        if (unit && unit->find('.') != std::string::npos && decimalValue(*unit) > 0) {
            omit("left out: the default's unit of " + *unit + " seconds is no whole number of seconds");
            return;
        }
        // Default rules cover every day and the whole day; only their cost and unit come from the
        // file.
        rule.unit = seconds(parts[1], "the unit", true);
        default_ = std::move(rule);
    } else {
        fail("unknown keyword '" + keyword + "'");
    }
}

void Reader::finish(const std::string& holidayFileName)
{
    TariffText& tariff = result_.tariff;
    tariff.pricing = "tacts";
    // The flat start counts only when both its costs and a positive duration were given.
    const bool flat = !flatCosts_.empty() && flatSeconds_ > 0;
    // A setting of "0" becomes empty, so the intervals carry no fee or minimum. This relies on
    // decimalText producing "0" for zero.
    const std::string fee = fee_ == "0" ? std::string() : fee_;
    const std::string minimum = minimum_ == "0" ? std::string() : minimum_;

    // Builds one interval for each pair of day piece and time piece. For example, two weekday
    // ranges times two time pieces give four intervals, line12_1 to line12_4; only the first
    // carries the rule's comment. When there is a single interval, piece stays 0 and the name has
    // no suffix.
    const auto addIntervals = [&](const Rule& rule, const std::string& baseName) {
        std::vector<std::pair<std::string, std::string>> dayPieces; // start, end day names
        if (rule.everyDay)
            dayPieces.emplace_back("Monday", "Sunday");
        for (const auto& [a, b] : rule.days)
            dayPieces.emplace_back(dayNames[a], dayNames[b]);
        if (!rule.dates.empty())
            dayPieces.emplace_back("Holiday", "Holiday");
        const size_t count = dayPieces.size() * rule.times.size();
        size_t piece = 0;
        for (const auto& [startDay, endDay] : dayPieces) {
            for (const auto& [start, end] : rule.times) {
                TariffInterval interval;
                interval.name = count == 1 ? baseName : baseName + "_" + std::to_string(++piece);
                interval.comment = piece <= 1 ? "line " + std::to_string(rule.line) + ": " + rule.text
                                              : std::string();
                interval.startDay = startDay;
                interval.endDay = endDay;
                interval.startSecond = start;
                interval.endSecond = end;
                interval.isTacted = true;
                interval.tactDuration = rule.unit;
                interval.costs = rule.costs;
                interval.connectionFee = fee;
                interval.minimumCosts = minimum;
                // With a flat start, no rule interval begins before the flat seconds run out, so
                // the flatinit interval alone covers them.
                interval.fromSecond = flat ? std::max(rule.fromSecond, flatSeconds_) : rule.fromSecond;
                tariff.intervals.push_back(std::move(interval));
            }
        }
    };
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        addIntervals(*rule, "line" + std::to_string(rule->line));
        // A rule's dates are always a subset of holidays_, so a smaller count means the rule names
        // only some of the holidays. line_ is set so that the omission names the rule's own line.
        if (!rule->dates.empty() && rule->dates.size() != holidays_.size()) {
            line_ = rule->line;
            omit("left out: this rule's dates alone; its price holds on every holiday of the "
                 "holiday file (" + std::to_string(holidays_.size()) +
                 " dates), since a tariff has one set of holidays");
        }
    }
    if (default_)
        addIntervals(*default_, "default");
    // Added last, after the default, so that it covers only the moments no rule interval covers.
    if (flat) {
        // The first D seconds: one tact of D seconds priced 0, with the
        // flat costs as a fee (added to any fee per connection).
        TariffInterval interval;
        interval.name = "flatinit";
        interval.comment = "line " + std::to_string(flatLine_) + ": the first " +
                           std::to_string(flatSeconds_) + " seconds cost " + flatCosts_;
        interval.startDay = "Monday";
        interval.endDay = "Sunday";
        interval.tactDuration = flatSeconds_;
        interval.costs = "0";
        // A fee of "0.1" and flat costs of "1.5" give "1.6".
        interval.connectionFee = fee.empty() ? flatCosts_ : addDecimals(fee, flatCosts_);
        interval.minimumCosts = minimum;
        tariff.intervals.push_back(std::move(interval));
    }
    tariff.heading.push_back("Imported from the kppp rule set " + fileName_ +
                             (result_.name.empty() ? std::string() : " (" + result_.name + ")") + ".");
    tariff.heading.push_back("Each unit is priced at its start; the rules stand in reverse order,");
    tariff.heading.push_back("since the first interval that covers a moment wins here.");
    // The holiday file is named, and entries are written, only when some rule named a date.
    if (!holidays_.empty()) {
        tariff.holidays = holidayFileName;
        for (const Holiday& holiday : holidays_)
            result_.holidays.push_back(HolidayEntry{holiday.name, holiday.date, 0, 0, {}});
    }
}

// The digits of a decimal text with `fractionDigits` digits after the point.
std::string scaledDigits(const std::string& text, size_t fractionDigits)
{
    // "1.5" with 3 fraction digits gives "1500", and "12" with 2 gives "1200".
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    fraction.resize(fractionDigits, '0');
    return whole + fraction;
}

// "0.25" gives 2, and "7" gives 0.
size_t fractionLength(const std::string& text)
{
    const size_t point = text.find('.');
    return point == std::string::npos ? 0 : text.size() - point - 1;
}

} // namespace

// Both texts are scaled to the same number of fraction digits, and the shorter one is padded with
// leading zeros. The digits are then added from right to left with a carry. "9.5" + "0.75" becomes
// 950 + 075 = 1025, which is printed as "10.25".
std::string addDecimals(const std::string& a, const std::string& b)
{
    const size_t fraction = std::max(fractionLength(a), fractionLength(b));
    std::string x = scaledDigits(a, fraction);
    std::string y = scaledDigits(b, fraction);
    if (x.size() < y.size())
        std::swap(x, y);
    y.insert(0, x.size() - y.size(), '0');
    std::string sum(x.size(), '0');
    int carry = 0;
    for (size_t i = x.size(); i-- > 0;) {
        const int digit = (x[i] - '0') + (y[i] - '0') + carry;
        sum[i] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    if (carry)
        sum.insert(sum.begin(), '1');
    if (fraction > 0)
        sum.insert(sum.size() - fraction, ".");
    // If decimalText does not accept the sum, the raw sum text is returned instead.
    const auto normal = decimalText(sum);
    return normal ? *normal : sum;
}

KpppRulesImport importKpppRules(std::string_view text, const std::string& fileName,
                                const std::string& holidayFileName)
{
    KpppRulesImport result;
    Reader reader(fileName, result);
    // Each line is read in order before finish. An ImportFormatException from any line leaves this
    // function, and the partial result is lost.
    forEachLine(text, [&](std::string_view line, int64_t number) { reader.readLine(line, number); });
    reader.finish(holidayFileName);
    return result;
}

} // namespace imports
