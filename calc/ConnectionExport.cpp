/*
 * Turns connection records into the forms their readers get: aligned plain-text tables, CSV
 * records, per-account summaries by day or month, tab-separated chart data and one HTML page.
 * Every cell of the tables and the HTML page comes from connectionCells, summaryCells and the two
 * total builders, so each form shows the same text. Large runs use RecordStream, which gathers CSV
 * records or HTML rows in one buffer and hands them to an output in blocks of about 64 KiB. A
 * streamed HTML page is htmlPageHead, then the HtmlRowWriter rows, then htmlPageTail with that
 * writer's total; the head leaves the connection table open, so the tail must follow it. Every
 * name passes through utf8Text, and every HTML text also passes through htmlEscaped.
 */
#include "calc/ConnectionExport.h"

#include "platform/Text.h"

#include "calc/Amount.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace calc {

namespace {

using Outcome = TConnectionDetail::Outcome;

std::string periodOf(TDateTime when, SummaryPeriod period)
{
    // The first ten characters of the ISO form are "YYYY-MM-DD"; a month period keeps only the
    // first seven, "YYYY-MM".
    const std::string day = isoDateTime(when).substr(0, 10);
    return period == SummaryPeriod::day ? day : day.substr(0, 7);
}


// Characters, not bytes, so that names beyond ASCII line up too.
size_t displayWidth(const std::string& text)
{
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx); "é" is the two bytes C3
    // A9, so it counts as one.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Appends text as UTF-8; names are ASCII as a rule and are copied as
// they are.
void appendUtf8(std::string& out, std::string_view text)
{
    // Pure ASCII is always valid UTF-8, so it skips the copy that utf8Text would make.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out += text;
    else
        out += utf8Text(text);
}

void appendCsvField(std::string& out, std::string_view field)
{
    // Only the part appended from here is checked and rewritten; everything already in out stays
    // as it is.
    const size_t start = out.size();
    appendUtf8(out, field);
    if (out.find_first_of(",\"\r\n", start) == std::string::npos)
        return;
    // The field is taken back out and written again inside quotes, with each quote doubled: a"b
    // becomes "a""b".
    const std::string text = out.substr(start);
    out.resize(start);
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendInteger(std::string& out, int64_t value)
{
    // 24 bytes hold any int64_t; the longest, -9223372036854775808, has 20 characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// value as width decimal digits, with leading zeros.
char* putDigits(char* at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

void appendIsoDateTime(std::string& out, TDateTime value, char separator, bool withMilliseconds)
{
    // A time that is no number (NaN or infinite) appends nothing, so its field or cell stays
    // empty.
    if (!std::isfinite(value))
        return;
    const platform::DateTimeParts p = platform::decodeDateTime(value);
    if (p.year < 0 || p.year > 9999) {
        // Beyond the calendar's four digits: as many as the year needs.
        char wide[64];
        const int n = std::snprintf(wide, sizeof wide, "%d-%02d-%02d%c%02d:%02d:%02d", p.year, p.month, p.day,
                                    separator, p.hour, p.minute, p.second);
        // snprintf returns the length it wanted to write, so the clamp keeps the append within the
        // buffer even if the text was cut short.
        out.append(wide, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof wide) - 1)));
        if (withMilliseconds) {
            out += '.';
            char digits[3];
            out.append(digits, putDigits(digits, p.millisecond, 3));
        }
        return;
    }
    // "YYYY-MM-DDThh:mm:ss.zzz"
    char buffer[24];
    // 4 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 2 + 1 + 3 = 23 characters at most, which fits the
    // 24-byte buffer.
    char* at = putDigits(buffer, p.year, 4);
    *at++ = '-';
    at = putDigits(at, p.month, 2);
    *at++ = '-';
    at = putDigits(at, p.day, 2);
    *at++ = separator;
    at = putDigits(at, p.hour, 2);
    *at++ = ':';
    at = putDigits(at, p.minute, 2);
    *at++ = ':';
    at = putDigits(at, p.second, 2);
    if (withMilliseconds) {
        *at++ = '.';
        at = putDigits(at, p.millisecond, 3);
    }
    out.append(buffer, at);
}

void appendTacts(std::string& out, const TConnectionDetail& detail)
{
    // Tacts are shown only for a charged connection of a tacted tariff; any other record leaves
    // the field empty.
    if (detail.outcome == Outcome::charged && detail.isTacted)
        appendInteger(out, detail.tacts);
}

// The length of the character at the start of UTF-8 text that HTML does
// not allow in a page (a control character other than a tab or a line
// end, or a noncharacter such as U+FFFE); 0 for any other.
size_t disallowedInHtml(std::string_view text)
{
    // Reading past the end yields 0, which no test below accepts as a continuation, so a short
    // tail never matches a longer character.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(0);
    if ((lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') || lead == 0x7F)
        return 1;
    if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) // U+0080 to U+009F
        return 2;
    if (lead == 0xEF && ((byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF) || // U+FDD0 to U+FDEF
                         (byte(1) == 0xBF && byte(2) >= 0xBE)))                      // U+FFFE, U+FFFF
        return 3;
    // The low nibble F of the second byte together with BF BE or BF BF selects U+nFFFE and U+nFFFF
    // for each plane from 1 up.
    if (lead >= 0xF0 && (byte(1) & 0x0F) == 0x0F && byte(2) == 0xBF && byte(3) >= 0xBE) // U+1FFFE ...
        return 4;
    return 0;
}

// text as HTML character data or attribute value; bytes that are no UTF-8
// and characters HTML does not allow become U+FFFD.
std::string htmlEscaped(std::string_view text)
{
    // Validating first means that every byte sequence reaching the loop is well-formed, so the
    // lengths that disallowedInHtml returns always stay inside the text.
    const std::string valid = utf8Text(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (const size_t length = disallowedInHtml(std::string_view(valid).substr(i)); length > 0) {
                out += "\xEF\xBF\xBD";
                // Skips the rest of the multi-byte character that was replaced; the loop's own ++i
                // moves past its first byte.
                i += length - 1;
            } else {
                out += c;
            }
        }
    }
    return out;
}

void appendHtmlTableHead(std::string& page, const std::vector<std::string>& header)
{
    page += "<table>\n<thead><tr>";
    for (const std::string& cell : header)
        page += "<th>" + htmlEscaped(cell) + "</th>";
    page += "</tr></thead>\n<tbody>\n";
}

void appendHtmlRow(std::string& page, const std::vector<std::string>& row,
                   const std::vector<size_t>& rightAligned)
{
    page += "<tr>";
    for (size_t c = 0; c < row.size(); ++c) {
        // rightAligned holds column indexes; a column that it names gets class "n", which the
        // page's style aligns to the right.
        const bool right = std::find(rightAligned.begin(), rightAligned.end(), c) != rightAligned.end();
        page += right ? "<td class=\"n\">" : "<td>";
        page += htmlEscaped(row[c]) + "</td>";
    }
    page += "</tr>\n";
}

// The end of a table after its rows: the total row (when there is one),
// then the closing tags.
void appendHtmlTableTail(std::string& page, const std::vector<std::string>& total,
                         const std::vector<size_t>& rightAligned)
{
    page += "</tbody>\n";
    // An empty total leaves out the tfoot, which is what appendHtmlTable's default argument gives.
    if (!total.empty()) {
        page += "<tfoot>\n";
        appendHtmlRow(page, total, rightAligned);
        page += "</tfoot>\n";
    }
    page += "</table>\n";
}

void appendHtmlTable(std::string& page, const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows,
                     const std::vector<size_t>& rightAligned, const std::vector<std::string>& total = {})
{
    appendHtmlTableHead(page, header);
    for (const auto& row : rows)
        appendHtmlRow(page, row, rightAligned);
    appendHtmlTableTail(page, total, rightAligned);
}

std::vector<std::vector<std::string>> summaryRowsCells(const std::vector<SummaryRow>& rows)
{
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const SummaryRow& row : rows)
        cells.push_back(summaryCells(row));
    return cells;
}

// Indexes of the right-aligned number columns: seconds, tacts and cost; the rich list adds
// timeCost, fee and minimumTopUp. The summary list is connections, seconds and cost.
const std::vector<size_t> connectionNumbers = {4, 6, 7};
const std::vector<size_t> richConnectionNumbers = {4, 6, 7, 8, 9, 10};
const std::vector<size_t> summaryNumbers = {2, 3, 4};

// The extended fields of a record, each appended by one function so that
// the tables and the CSV show the same.
void appendTimeCost(std::string& out, const TConnectionDetail& d)
{
    // A record that was not priced appends nothing; a plain (not rich) tariff shows its whole cost
    // as its time cost.
    if (d.outcome == Outcome::free)
        out += "free";
    else if (d.outcome == Outcome::charged)
        appendNumber(out, d.rich ? d.timeCost : d.cost);
}

void appendCharge(std::string& out, const TConnectionDetail& d, double amount)
{
    // A plain tariff has no fee or minimum, so it shows 0; a record that was not priced leaves the
    // field empty.
    if (d.outcome != Outcome::notPriced)
        appendNumber(out, d.rich ? amount : 0.0);
}

void appendCurrency(std::string& out, const TConnectionDetail& d)
{
    out += d.rich ? d.currency : currency();
}

void appendShares(std::string& out, const TConnectionDetail& d)
{
    // Each share is written as "interval Ns cost", and the shares are joined by "; ".
    for (size_t i = 0; i < d.shares.size(); ++i) {
        if (i > 0)
            out += "; ";
        out += d.shares[i].interval;
        out += ' ';
        appendInteger(out, d.shares[i].seconds);
        out += "s ";
        appendNumber(out, d.shares[i].cost);
    }
}

// Whether the record paid something: charged, or free with a fee or a
// minimum (a free connection of a plain tariff costs nothing).
bool paid(const TConnectionDetail& d)
{
    return d.outcome == Outcome::charged || (d.outcome == Outcome::free && d.cost != 0);
}

// An amount as money in the record's currency.
std::string moneyOf(const TConnectionDetail& d, double amount)
{
    return d.rich ? moneyText(amount, d.currency) : moneyText(amount);
}

template <typename Append>
std::string field(const Append& append)
{
    // Runs an appender on a new string, so that one appender can both fill a CSV field and fill a
    // table cell.
    std::string text;
    append(text);
    return text;
}

} // namespace

std::string textTable(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows,
                      const std::vector<size_t>& rightAligned,
                      const std::vector<std::string>& total)
{
    // Each column is as wide as the widest of its header, its cells and its total cell, all
    // counted in characters.
    std::vector<size_t> widths(header.size());
    for (size_t c = 0; c < header.size(); ++c)
        widths[c] = displayWidth(header[c]);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    for (size_t c = 0; c < total.size(); ++c)
        widths[c] = std::max(widths[c], displayWidth(total[c]));
    std::string text;
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c) {
            // The pad makes up the difference to the column width: in a right-aligned column of
            // width 7, the cell "45" gets 5 blanks before it.
            const std::string pad(widths[c] - displayWidth(cells[c]), ' ');
            if (c > 0)
                out += "  ";
            const bool right = std::find(rightAligned.begin(), rightAligned.end(), c) != rightAligned.end();
            out += right ? pad + cells[c] : cells[c] + pad;
        }
        // Trailing blanks are trimmed, so a left-aligned last column or an empty last cell leaves
        // no blanks at the end of the line.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        text += out + "\n";
    };
    line(header);
    for (const auto& row : rows)
        line(row);
    if (!total.empty())
        line(total);
    return text;
}

// The cells of one connection in the order of the columns.
std::vector<std::string> connectionCells(const TConnectionDetail& d, bool extended)
{
    // This order must match connectionColumns; the cost cell is money only for a record that paid,
    // and costText gives the other cases.
    std::vector<std::string> cells = {utf8Text(d.account),
                                      utf8Text(d.tariff),
                                      isoDateTime(d.openTime, ' ', false),
                                      isoDateTime(d.closeTime, ' ', false),
                                      std::to_string(d.seconds),
                                      utf8Text(d.interval),
                                      [&d] {
                                          std::string tacts;
                                          appendTacts(tacts, d);
                                          return tacts;
                                      }(),
                                      paid(d) ? moneyOf(d, d.cost) : costText(d)};
    if (extended) {
        const bool priced = d.outcome != Outcome::notPriced;
        // The extended cells repeat the choices of appendTimeCost and appendCharge, but as money
        // rather than bare numbers; a record that was not priced leaves them empty.
        cells.push_back(d.outcome == Outcome::free ? "free"
                        : priced                   ? moneyOf(d, d.rich ? d.timeCost : d.cost)
                                                   : "");
        cells.push_back(priced ? moneyOf(d, d.fee) : "");
        cells.push_back(priced ? moneyOf(d, d.minimumTopUp) : "");
        cells.push_back(utf8Text(field([&d](std::string& out) { appendCurrency(out, d); })));
        cells.push_back(utf8Text(field([&d](std::string& out) { appendShares(out, d); })));
    }
    return cells;
}

void ConnectionTotal::add(const TConnectionDetail& d)
{
    // addSaturated keeps the seconds from overflowing int64_t over a run of any size.
    seconds_ = addSaturated(seconds_, d.seconds);
    if (paid(d))
        cost_ += d.cost;
    // The first record fixes the currency to compare with; once two records differ, mixed_ stays
    // true for all the records after them.
    const std::string own = d.rich ? d.currency : currency();
    if (count_ == 0)
        common_ = own;
    else
        mixed_ = mixed_ || own != common_;
    ++count_;
}

// Gives the total row: "total" under account, the added seconds and the added cost, with the other
// columns empty.
std::vector<std::string> ConnectionTotal::cells() const
{
    // Amounts of different currencies add up to no money.
    std::vector<std::string> cells = {"total", "", "", "", std::to_string(seconds_), "", "",
                                      mixed_ ? numberText(cost_)
                                             : moneyText(cost_, count_ == 0 ? currency() : common_)};
    // The extended columns are padded with empty strings, so the total row has as many cells as
    // the header, 13.
    if (extended_)
        cells.resize(connectionColumns(true).size());
    return cells;
}

std::vector<std::string> connectionTotalCells(const std::vector<TConnectionDetail>& details,
                                              bool extended)
{
    ConnectionTotal total(extended);
    for (const TConnectionDetail& detail : details)
        total.add(detail);
    return total.cells();
}

std::vector<std::string> summaryTotalCells(const std::vector<SummaryRow>& rows)
{
    int64_t connections = 0;
    int64_t seconds = 0;
    double cost = 0;
    bool mixed = false;
    for (const SummaryRow& row : rows) {
        connections = addSaturated(connections, row.connections);
        seconds = addSaturated(seconds, row.seconds);
        cost += row.cost;
        // Each row is compared with the first row; an empty currency stands for the default one,
        // so it is shown with the one-argument moneyText.
        mixed = mixed || row.currency != rows.front().currency;
    }
    const std::string money = mixed                                  ? numberText(cost)
                              : rows.empty() || rows[0].currency.empty() ? moneyText(cost)
                                                                         : moneyText(cost, rows[0].currency);
    return {"total", "", std::to_string(connections), std::to_string(seconds), money};
}

const std::vector<std::string>& connectionColumns(bool extended)
{
    // Both lists are built once and live until the program ends, so the returned references stay
    // valid.
    static const std::vector<std::string> columns = {"account", "tariff",   "open",  "close",
                                                     "seconds", "interval", "tacts", "cost"};
    static const std::vector<std::string> richColumns = [] {
        std::vector<std::string> all = columns;
        all.insert(all.end(), {"timeCost", "fee", "minimumTopUp", "currency", "shares"});
        return all;
    }();
    return extended ? richColumns : columns;
}

bool anyRich(const std::vector<TConnectionDetail>& details)
{
    return std::any_of(details.begin(), details.end(),
                       [](const TConnectionDetail& d) { return d.rich; });
}

std::vector<std::string> summaryColumns(SummaryPeriod period)
{
    return {"account", period == SummaryPeriod::day ? "day" : "month", "connections", "seconds",
            "cost"};
}

std::vector<std::string> summaryCells(const SummaryRow& row)
{
    return {utf8Text(row.account), row.period, std::to_string(row.connections),
            std::to_string(row.seconds),
            row.currency.empty() ? moneyText(row.cost) : moneyText(row.cost, row.currency)};
}

void ConnectionSummary::add(const TConnectionDetail& detail)
{
    // A record that was not priced is left out, so it is in no row and adds nothing to the counts.
    if (detail.outcome == Outcome::notPriced)
        return;
    const std::string period = periodOf(detail.closeTime, period_);
    // The key is (account, period), and the map orders the rows by account and then by period;
    // operator[] creates an empty row for a new key.
    SummaryRow& row = rows_[{detail.account, period}];
    if (row.connections == 0) {
        row.account = detail.account;
        row.period = period;
        // A currency is stored only when it differs from the default; a rich record in the default
        // currency leaves it empty.
        if (detail.rich && detail.currency != currency())
            row.currency = detail.currency;
    }
    ++row.connections;
    row.seconds = addSaturated(row.seconds, detail.seconds);
    row.cost += detail.cost;
}

std::vector<SummaryRow> ConnectionSummary::rows() const
{
    std::vector<SummaryRow> result;
    result.reserve(rows_.size());
    for (const auto& [key, row] : rows_)
        result.push_back(row);
    return result;
}

std::string isoDateTime(TDateTime value, char separator, bool withMilliseconds)
{
    std::string text;
    appendIsoDateTime(text, value, separator, withMilliseconds);
    return text;
}

std::string utf8Text(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Most names are ASCII.
    size_t i = 0;
    // The common all-ASCII case returns a copy without running the validator below.
    while (i < text.size() && byte(i) < 0x80)
        ++i;
    if (i == text.size())
        return std::string(text);
    std::string out(text.substr(0, i));
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        size_t length = 0;
        // Lead bytes C0, C1, F5 to FF and stray continuation bytes keep length 0, so they are
        // invalid.
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // nothing beyond U+10FFFF
        }
        // A character cut off at the end, such as a lone C3 as the last byte, fails this check.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char c = byte(i + k);
            valid = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        }
        if (valid) {
            out += text.substr(i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the first byte of a bad sequence is replaced, and checking starts again at the
            // byte after it; "\xE2\x82" followed by "A" becomes U+FFFD U+FFFD A.
            ++i;
        }
    }
    return out;
}

std::string connectionTable(const std::vector<TConnectionDetail>& details)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(details.size());
    // The choice is made once for the whole table, so the header, every row and the total have the
    // same number of columns.
    const bool extended = anyRich(details);
    for (const TConnectionDetail& detail : details)
        rows.push_back(connectionCells(detail, extended));
    return textTable(connectionColumns(extended), rows,
                     extended ? richConnectionNumbers : connectionNumbers,
                     connectionTotalCells(details, extended));
}

std::string summaryTable(const std::vector<SummaryRow>& rows, SummaryPeriod period)
{
    return textTable(summaryColumns(period), summaryRowsCells(rows), summaryNumbers, summaryTotalCells(rows));
}

const std::string& csvHeader(bool extended)
{
    // The order of these names must match the order of the fields that appendCsvRecord writes;
    // each record, like this header, ends with CRLF.
    static const std::string header = "account,tariff,open,close,seconds,interval,tacts,cost\r\n";
    static const std::string richHeader =
        "account,tariff,open,close,seconds,interval,tacts,cost,timeCost,fee,minimumTopUp,currency,"
        "shares\r\n";
    return extended ? richHeader : header;
}

void appendCsvRecord(std::string& out, const TConnectionDetail& detail, bool extended)
{
    // Written straight into out, without a string per field: a run may
    // export millions of records.
    appendCsvField(out, detail.account);
    out += ',';
    appendCsvField(out, detail.tariff);
    out += ',';
    // The CSV writes times with a "T" and milliseconds, while the tables use a blank and no
    // milliseconds.
    appendIsoDateTime(out, detail.openTime, 'T', true);
    out += ',';
    appendIsoDateTime(out, detail.closeTime, 'T', true);
    out += ',';
    appendInteger(out, detail.seconds);
    out += ',';
    appendCsvField(out, detail.interval);
    out += ',';
    appendTacts(out, detail);
    out += ',';
    appendCost(out, detail);
    if (extended) {
        out += ',';
        appendTimeCost(out, detail);
        out += ',';
        appendCharge(out, detail, detail.fee);
        out += ',';
        appendCharge(out, detail, detail.minimumTopUp);
        out += ',';
        appendCsvField(out, field([&detail](std::string& text) { appendCurrency(text, detail); }));
        out += ',';
        appendCsvField(out, field([&detail](std::string& text) { appendShares(text, detail); }));
    }
    out += "\r\n";
}

// The start text, such as the CSV header, is put in the buffer, so it goes out with the first
// block or with flush.
RecordStream::RecordStream(Output output, std::string start, Append append, bool extended)
    : output_(std::move(output)), append_(append), buffer_(std::move(start)), extended_(extended)
{
}

void RecordStream::add(const TConnectionDetail& detail)
{
    append_(buffer_, detail, extended_);
    // The check comes after each append, so a block is 65536 bytes plus at most the last record.
    if (buffer_.size() >= 65536)
        flush();
}

void RecordStream::flush()
{
    // If output throws, the clear is not reached, and the block stays in buffer_.
    if (!buffer_.empty())
        output_(buffer_);
    buffer_.clear();
}

CsvWriter::CsvWriter(Output output, bool extended)
    : RecordStream(std::move(output), csvHeader(extended), appendCsvRecord, extended)
{
}

// total_ is built with the same extended flag as the rows, so its total row has as many cells as
// the rows have.
HtmlRowWriter::HtmlRowWriter(Output output, bool extended)
    : RecordStream(std::move(output), std::string(), appendHtmlConnectionRow, extended), total_(extended)
{
}

void HtmlRowWriter::add(const TConnectionDetail& detail)
{
    // RecordStream::add is not virtual, so a call through a RecordStream reference streams the row
    // without adding it to the total.
    total_.add(detail);
    RecordStream::add(detail);
}

std::string chartData(const std::vector<SummaryRow>& dayRows)
{
    std::string text;
    for (const SummaryRow& row : dayRows) {
        std::string account = row.account;
        // Tabs and line breaks would split a line or a field of the data, so they become blanks.
        std::replace_if(account.begin(), account.end(),
                        [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
        text += row.period + "\t" + account + "\t" + numberText(row.cost) + "\n";
    }
    return text;
}

std::vector<SummaryRow> parseChartData(std::string_view text)
{
    std::vector<SummaryRow> rows;
    while (!text.empty()) {
        // find returns npos when there is no newline, and the min turns that into the end of the
        // text, so the last line does not need a newline.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        // A line with fewer than two tabs is passed over; any tab after the second one lands in
        // the cost field, which then fails to parse.
        if (tab2 == std::string_view::npos)
            continue;
        SummaryRow row;
        row.period = std::string(line.substr(0, tab1));
        row.account = std::string(line.substr(tab1 + 1, tab2 - tab1 - 1));
        const std::string_view cost = line.substr(tab2 + 1);
        // The cost must use up its whole field: "d\ta\t1.5" gives period d, account a and cost
        // 1.5, while "1.5x" is passed over. Connections and seconds stay 0.
        const auto parsed = std::from_chars(cost.data(), cost.data() + cost.size(), row.cost);
        if (parsed.ec != std::errc() || parsed.ptr != cost.data() + cost.size())
            continue;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string base64(std::string_view bytes)
{
    return platform::base64(bytes);
}

bool sameFile(const std::string& target, const std::string& source)
{
    std::error_code error;
    // The error_code overload returns false on an error, such as a target that does not exist yet,
    // instead of throwing.
    return target == source || std::filesystem::equivalent(target, source, error);
}

std::string htmlPageHead(const HtmlReport& report)
{
    // The title is escaped both for the title element and for the h1 heading.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        htmlEscaped(report.title) +
        "</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 1em 2em; }\n"
        "pre { tab-size: 8; background: #f6f6f6; padding: 0.5em; }\n"
        "table { border-collapse: collapse; margin-bottom: 1.5em; }\n"
        "th, td { border: 1px solid #ccc; padding: 0.15em 0.5em; text-align: left; }\n"
        "td.n { text-align: right; }\n"
        "th, tfoot td { background: #eee; }\n"
        "</style>\n</head>\n<body>\n<h1>" +
        htmlEscaped(report.title) + "</h1>\n<h2>Report</h2>\n<pre>";
    for (const std::string& line : report.reportLines)
        page += htmlEscaped(line) + "\n";
    page += "</pre>\n";
    // The budget and comparison sections appear only when the report has any.
    if (!report.budgets.empty()) {
        page += "<h2>Budgets</h2>\n";
        appendHtmlTable(page, budgetColumns(), budgetCells(report.budgets), budgetNumbers());
    }
    if (!report.comparisons.empty()) {
        page += "<h2>Tariff comparison</h2>\n";
        for (const AccountComparison& comparison : report.comparisons) {
            page += "<h3>" + htmlEscaped(comparison.account) + "</h3>\n";
            appendHtmlTable(page, comparisonColumns(), comparisonCells(comparison), comparisonNumbers());
        }
    }
    page += "<h2>Costs per day</h2>\n";
    // The chart is put into the page as a data URL; without one, the page shows chartMissing in
    // its place.
    if (!report.chartPng.empty())
        page += "<p><img alt=\"Costs per day, stacked by account\" src=\"data:image/png;base64," +
                base64(report.chartPng) + "\"></p>\n";
    else
        page += "<p>" + htmlEscaped(report.chartMissing) + "</p>\n";
    page += "<h2>Summary by day</h2>\n";
    appendHtmlTable(page, summaryColumns(SummaryPeriod::day), summaryRowsCells(report.days),
                    summaryNumbers, summaryTotalCells(report.days));
    page += "<h2>Summary by month</h2>\n";
    appendHtmlTable(page, summaryColumns(SummaryPeriod::month), summaryRowsCells(report.months),
                    summaryNumbers, summaryTotalCells(report.months));
    page += "<h2>Connections</h2>\n";
    // The page ends with the connection table still open; rows and htmlPageTail must follow with
    // the same extended flag as htmlExtended gives here.
    appendHtmlTableHead(page, connectionColumns(htmlExtended(report)));
    return page;
}

void appendHtmlConnectionRow(std::string& out, const TConnectionDetail& detail, bool extended)
{
    // A row uses the same cells as the text table and the same right-aligned columns.
    appendHtmlRow(out, connectionCells(detail, extended),
                  extended ? richConnectionNumbers : connectionNumbers);
}

std::string htmlPageTail(const ConnectionTotal& total)
{
    std::string page;
    // Closes the body of the table that htmlPageHead opened, adds the total row in a tfoot, then
    // closes the page.
    appendHtmlTableTail(page, total.cells(),
                        total.extended() ? richConnectionNumbers : connectionNumbers);
    return page + "</body>\n</html>\n";
}

bool htmlExtended(const HtmlReport& report)
{
    // report.extended covers a streamed page whose details are null.
    return report.extended || (report.details && anyRich(*report.details));
}

std::string htmlPage(const HtmlReport& report)
{
    std::string page = htmlPageHead(report);
    const bool extended = htmlExtended(report);
    // The rows and the total are built in the same pass with the same flag, the way HtmlRowWriter
    // does it for a streamed page.
    ConnectionTotal total(extended);
    if (report.details)
        for (const TConnectionDetail& detail : *report.details) {
            appendHtmlConnectionRow(page, detail, extended);
            total.add(detail);
        }
    return page + htmlPageTail(total);
}

} // namespace calc
