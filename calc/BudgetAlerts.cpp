/*
 * Records in a text file beside the connection log which budget alert thresholds each account has
 * claimed or sent in its billing period. readLines and writeLines convert between that file and
 * parsed Lines, escaping the account so it cannot split a line, and underLock runs a read, a
 * change and a rewrite under the log's directory lock. claim and settle both go through underLock,
 * while allSent reads without it. Callers claim, send, then settle with the same account, period
 * and thresholds.
 */
#include "calc/BudgetAlerts.h"

#include "calc/Budget.h"

#include "basis/Exceptions.h"
#include "platform/DirectoryLock.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace calc {

namespace {

// pid and since stay 0 on a sent line.
struct Line {
    bool sent = false;
    int pid = 0;
    long long since = 0; // seconds since 1970 at the claim
    std::string period;  // "2026-12-15"
    int percent = 0;
    std::string account;
};

// A backslash is doubled first so that unescaped can tell it from an escape: the account a\b
// followed by a newline is written as a\\b\n.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// A backslash takes the next character, with n and r standing for newline and carriage return; a
// lone trailing backslash is kept as it is.
std::string unescaped(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// True only when all of text is the number: "80" reads, while "80x" and "" fail.
template <typename Number>
bool readNumber(std::string_view text, Number& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The next blank-separated word of text, taken off its front.
std::string_view word(std::string_view& text)
{
    // "sent 2026-12-15 80 dialup" gives "sent" and leaves "2026-12-15 80 dialup"; with no blank,
    // all of text is taken and text becomes empty.
    const size_t blank = std::min(text.find(' '), text.size());
    const std::string_view result = text.substr(0, blank);
    text.remove_prefix(std::min(blank + 1, text.size()));
    return result;
}

// The account is everything after the third blank, so blanks inside it survive, but it must not be
// empty.
bool parseLine(std::string_view text, Line& line)
{
    const std::string_view state = word(text);
    const std::string_view period = word(text);
    const std::string_view percent = word(text);
    if (text.empty() || period.size() != 10 || !readNumber(percent, line.percent))
        return false;
    line.period = std::string(period);
    line.account = unescaped(text);
    if (state == "sent") {
        line.sent = true;
        return true;
    }
    // claimed:PID:SECONDS
    if (state.substr(0, 8) != "claimed:")
        return false;
    // "claimed:4711:1797155000" leaves "4711:1797155000", split at its colon into pid 4711 and
    // seconds 1797155000; both parts must be whole numbers.
    std::string_view rest = state.substr(8);
    const size_t colon = rest.find(':');
    return colon != std::string_view::npos && readNumber(rest.substr(0, colon), line.pid) &&
           readNumber(rest.substr(colon + 1), line.since);
}

std::vector<Line> readLines(const std::string& fileName)
{
    std::vector<Line> lines;
    if (platform::fileMissing(fileName))
        return lines;
    std::string text;
    try {
        platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Read);
        // A few lines per account; anything far larger is no file of ours.
        const int64_t size = std::min<int64_t>(file.size(), 1 << 20);
        text.resize(static_cast<size_t>(size));
        text.resize(file.read(text.data(), text.size()));
    } catch (const std::exception&) {
        return lines; // unreadable: as if nothing had been sent
    }
    std::string_view rest = text;
    // Lines that fail to parse are skipped here, so the next write drops them from the file.
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        Line line;
        if (parseLine(rest.substr(0, end), line))
            lines.push_back(std::move(line));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return lines;
}

void writeLines(const std::string& fileName, const std::vector<Line>& lines)
{
    std::string text;
    for (const Line& line : lines) {
        text += line.sent ? std::string("sent")
                          : "claimed:" + std::to_string(line.pid) + ":" + std::to_string(line.since);
        text += " " + line.period + " " + std::to_string(line.percent) + " " + escaped(line.account) + "\n";
    }
    platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Write);
    file.write(text.data(), text.size());
    file.commit();
}

long long secondsNow()
{
    return static_cast<long long>(std::time(nullptr));
}

// A claim holds while the program that made it runs, and not for ever.
bool claimHolds(const Line& line)
{
    // A dead process, an age of claimLifetimeSeconds or more, or a claim time in the future all
    // end a claim; a claim under this process's own id never holds, so this process may take it
    // again.
    const long long age = secondsNow() - line.since;
    return age >= 0 && age < BudgetAlerts::claimLifetimeSeconds && platform::processRuns(line.pid) &&
           line.pid != platform::currentProcessId();
}

// Runs change on the file's lines under the log's lock and writes them
// back when change answers true.
template <typename Change>
void underLock(const std::string& logFile, const std::string& fileName, const Change& change)
{
    // A timed-out lock raises before anything is read; a held lock keeps other writers out between
    // this read and the write below.
    const platform::DirectoryLock lock(logFile);
    if (lock.timedOut())
        throw IOException(lock.busyText());
    std::vector<Line> lines = readLines(fileName);
    if (change(lines))
        writeLines(fileName, lines);
}

} // namespace

// fileName_ relies on logFile_ being declared, and so set, first: "connections.log" gives
// "connections.log.budget-alerts".
BudgetAlerts::BudgetAlerts(std::string logFile)
    : logFile_(std::move(logFile)), fileName_(logFile_ + ".budget-alerts")
{
}

bool BudgetAlerts::allSent(const std::string& account, TDateTime periodFirst, const std::vector<int>& thresholds) const
{
    const std::string period = dateText(periodFirst);
    const std::vector<Line> lines = readLines(fileName_);
    // Each threshold needs a sent line for this account and period, a claim not being enough; an
    // empty list of thresholds counts as all sent.
    return std::all_of(thresholds.begin(), thresholds.end(), [&](int percent) {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            return line.sent && line.account == account && line.period == period && line.percent == percent;
        });
    });
}

std::vector<int> BudgetAlerts::claim(const std::string& account, TDateTime periodFirst, const std::vector<int>& reached)
{
    const std::string period = dateText(periodFirst);
    std::vector<int> claimed;
    underLock(logFile_, fileName_, [&](std::vector<Line>& lines) {
        // The account's earlier periods are over.
        std::erase_if(lines, [&](const Line& line) { return line.account == account && line.period != period; });
        for (const int percent : reached) {
            const auto it = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
                return line.account == account && line.percent == percent;
            });
            // A stale claim, or one made by this process, is overwritten in place.
            if (it != lines.end() && (it->sent || claimHolds(*it)))
                continue;
            Line mine{false, platform::currentProcessId(), secondsNow(), period, percent, account};
            if (it != lines.end())
                *it = mine;
            else
                lines.push_back(mine);
            claimed.push_back(percent);
        }
        // Nothing is written otherwise, so old-period lines erased above stay in the file until
        // some claim is written.
        return !claimed.empty();
    });
    return claimed;
}

void BudgetAlerts::settle(const std::string& account, TDateTime periodFirst, const std::vector<int>& claimed, bool sent)
{
    if (claimed.empty())
        return;
    const std::string period = dateText(periodFirst);
    const int self = platform::currentProcessId();
    underLock(logFile_, fileName_, [&](std::vector<Line>& lines) {
        // A claim since taken over by another process carries that process's pid and is left
        // alone.
        const auto ours = [&](const Line& line) {
            return !line.sent && line.pid == self && line.account == account && line.period == period &&
                   std::find(claimed.begin(), claimed.end(), line.percent) != claimed.end();
        };
        if (sent) {
            for (Line& line : lines)
                if (ours(line))
                    line.sent = true;
        } else {
            // Removing the claim lets the next claim, by any process, take the threshold again.
            std::erase_if(lines, ours);
        }
        return true;
    });
}

} // namespace calc
