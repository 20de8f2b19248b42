#include "import/LogMerge.h"

#include "basis/TString.h"
#include "debug/ConnectionEvents.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugWriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace imports {

namespace {

enum class Event { none, open, close };

Event eventOf(const TDebugEntry& entry)
{
    if (TString::startsWithIgnoreCase(entry.message, openConnectionPrefix))
        return Event::open;
    if (TString::startsWithIgnoreCase(entry.message, closeConnectionPrefix))
        return Event::close;
    return Event::none;
}

std::string accountOf(const TDebugEntry& entry)
{
    const size_t at = entry.message.find('@');
    return at == std::string::npos ? std::string() : entry.message.substr(at + 1);
}

// An entry's time in whole milliseconds; a time that is no finite number
// sorts before everything (and is never the same moment as an import).
int64_t momentOf(const TDebugEntry& entry)
{
    return std::isfinite(entry.time) && std::fabs(entry.time) < 1e7 ? milliseconds(entry.time)
                                                                     : INT64_MIN;
}

std::string describe(const ImportedConnection& c)
{
    return c.account + " " + isoText(c.open) + " - " + isoText(c.close) + " (" + c.origin + ")";
}

} // namespace

MergeResult mergeConnections(TDebugEntries& log, std::vector<ImportedConnection> connections)
{
    MergeResult result;
    std::stable_sort(connections.begin(), connections.end(),
                     [](const ImportedConnection& a, const ImportedConnection& b) {
                         return milliseconds(a.open) < milliseconds(b.open);
                     });

    // The connections already there, as the calculation would pair them.
    const std::vector<TMappedObject*> existing = log.items();
    std::set<std::tuple<std::string, int64_t, int64_t>> present;
    {
        const TDebugEntry* open = nullptr;
        for (TMappedObject* object : existing) {
            const auto* entry = static_cast<const TDebugEntry*>(object);
            const Event event = eventOf(*entry);
            if (event == Event::open) {
                open = entry;
            } else if (event == Event::close && open) {
                present.emplace(accountOf(*open), momentOf(*open), momentOf(*entry));
                open = nullptr;
            }
        }
    }

    // One walk over the log. Before each connection, the log's entries up
    // to its open are passed; `lastEvent` is then the last connection event
    // before it. A new entry goes after the log's entries of the same
    // moment, except that a new close goes before a log's open of the same
    // moment, so that connections may touch.
    std::vector<TMappedObject*> merged;
    merged.reserve(existing.size() + 2 * connections.size());
    std::vector<std::unique_ptr<TTraceEntry>> created;
    size_t next = 0;
    Event lastEvent = Event::none;
    const TDebugEntry* lastOpen = nullptr;
    int64_t busyUntil = INT64_MIN; // the close of the last connection added
    const auto pass = [&](int64_t moment, bool beforeOpens) {
        while (next < existing.size()) {
            const auto* entry = static_cast<const TDebugEntry*>(existing[next]);
            const int64_t at = momentOf(*entry);
            const Event event = eventOf(*entry);
            if (at > moment || (at == moment && beforeOpens && event == Event::open))
                break;
            merged.push_back(existing[next++]);
            if (event != Event::none) {
                lastEvent = event;
                lastOpen = event == Event::open ? entry : nullptr;
            }
        }
    };
    for (const ImportedConnection& connection : connections) {
        const int64_t open = milliseconds(connection.open);
        const int64_t close = milliseconds(connection.close);
        if (present.count({connection.account, open, close})) {
            ++result.present;
            continue;
        }
        pass(open, false);
        // The log's next connection event must come after the close.
        size_t probe = next;
        while (probe < existing.size() &&
               eventOf(*static_cast<const TDebugEntry*>(existing[probe])) == Event::none)
            ++probe;
        const TDebugEntry* following =
            probe < existing.size() ? static_cast<const TDebugEntry*>(existing[probe]) : nullptr;
        const bool followingInside =
            following && (momentOf(*following) < close ||
                          (momentOf(*following) == close && eventOf(*following) == Event::close));
        std::string reason;
        if (close < open)
            reason = "it closes before it opens";
        else if (open < busyUntil)
            reason = "it overlaps a connection imported before it";
        else if (lastEvent == Event::open && lastOpen)
            reason = "it falls inside the connection @" + accountOf(*lastOpen) + " opened " +
                     isoText(lastOpen->time);
        else if (followingInside)
            reason = "it overlaps the connection @" + accountOf(*following) + " of " +
                     isoText(following->time) + " in the log";
        if (!reason.empty()) {
            result.refused.push_back(connection.origin + ": " + reason);
            continue;
        }
        // The open, the log's entries up to the close (none of them a
        // connection event), the close.
        created.push_back(connectionLogEntry(openConnectionPrefix + connection.account, connection.open));
        merged.push_back(created.back().get());
        pass(close, true);
        created.push_back(connectionLogEntry(closeConnectionPrefix + connection.account, connection.close));
        merged.push_back(created.back().get());
        busyUntil = close;
        present.emplace(connection.account, open, close);
        result.additions.push_back(describe(connection));
        ++result.added;
    }
    if (result.added == 0)
        return result;
    while (next < existing.size())
        merged.push_back(existing[next++]);

    // The list takes the merged order: its own entries are let go without
    // being freed, and every entry is added again, now owned.
    log.setOwnsObjects(false);
    log.clear();
    log.setOwnsObjects(true);
    for (auto& entry : created)
        entry.release();
    for (TMappedObject* object : merged)
        log.add(object);
    return result;
}

MergeResult importIntoLog(const std::string& logFile, std::vector<ImportedConnection> connections,
                          bool dryRun)
{
    MergeResult result;
    TBinaryWriter::update(
        logFile,
        [&](TDebugEntries& log) {
            result = mergeConnections(log, std::move(connections));
            return !dryRun && result.added > 0;
        },
        true);
    return result;
}

} // namespace imports
