/*
 * Finds each account's tariff and prices every close in the run's range with it. addEntry skips
 * opens and closes outside the range, takes the account from the message, gets its tariff through
 * getIntervals, and prices the seconds between the open and the close. getIntervals looks first in
 * its own cache found_, then in the tariffs table, then loads the account's file or falls back to
 * the default tariff. The same errno the first look-up left is set again on every repeat. Each
 * priced close is recorded in the reused detail_ and passed to onConnection.
 */
#include "calc/TIntervalsCollection.h"

#include "calc/Amount.h"
#include "calc/TIntervals.h"
#include "calc/TimeCheck.h"
#include "platform/Text.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TString.h"
#include "basis/TStringtable.h"
#include "debug/ConnectionEvents.h"
#include "debug/TChannel.h"
#include "debug/TDebugEntry.h"
#include "platform/Files.h"

#include <cerrno>

TIntervalsCollection::TIntervalsCollection(RangeSource range) : range_(std::move(range))
{
    // The last error is cleared before the default tariff loads, so an error report from that load
    // carries only that load's system error.
    platform::clearLastErrorCode();
    defaultTariff = std::make_unique<TIntervals>();
    tariffs = std::make_unique<TStringtable>();
}

TIntervalsCollection::~TIntervalsCollection() = default;

std::string TIntervalsCollection::parseName(std::string_view message) const
{
    return accountName(message);
}

std::string TIntervalsCollection::accountName(std::string_view message)
{
    // Only the first "@" counts: " close a@ Bob " gives "bob", and "a@b@c" gives "b@c"; a message
    // ending in "@" raises.
    const size_t at = message.find('@');
    if (at == std::string_view::npos || at + 1 == message.size())
        throw ParserException("TIntervalsCollection.parseName", 1, std::string(message),
                              "Missing or empty string seperator");
    return platform::lowerCase(platform::trimmed(std::string_view(message).substr(at + 1)));
}

TIntervals* TIntervalsCollection::getIntervals(const std::string& accountName)
{
    // A load that failed is never cached here, so the account's file is tried again at its next
    // connection.
    if (const auto known = found_.find(accountName); known != found_.end()) {
        // The look-up that failed left its error number for the system
        // message of a later error report; its answer, given again, leaves
        // the same.
        if (known->second.missingError != 0)
            errno = known->second.missingError;
        return known->second.tariff;
    }
    // A tariff placed in the public table without going through this method is also used, and
    // cached from then on.
    if (tariffs->containsKey(accountName)) {
        auto* tariff = dynamic_cast<TIntervals*>(tariffs->get(accountName));
        found_[accountName] = {tariff, 0};
        return tariff;
    }
    const std::string file = tariffForAll_.empty() ? accountTariffFile(accountName) : tariffForAll_;
    // A file that appears later in the run counts from the next run on,
    // as if it had appeared just after this one.
    const int before = errno;
    errno = 0;
    const bool exists = platform::fileExists(file);
    const int failed = errno;
    if (failed == 0)
        errno = before;
    if (!exists) {
        // A missing file is cached together with its error number, so the file system is asked
        // only once per account.
        found_[accountName] = {defaultTariff.get(), failed};
        return defaultTariff.get();
    }
    // A failure of the load is reported with the system's message only
    // when the system failed.
    platform::clearLastErrorCode();
    try {
        auto tariff = std::make_unique<TIntervals>(file);
        TIntervals* result = tariff.get();
        tariffs->put(accountName, tariff.release());
        found_[accountName] = {result, 0};
        return result;
    } catch (const std::exception& e) {
        if (timeCheckChannel)
            timeCheckChannel->error(&e, "TIntervalsCollection.getIntervals: Fallback to default: ",
                                    3);
        return defaultTariff.get();
    }
}

void TIntervalsCollection::addEntry(const TDebugEntry& entry, const TDebugEntry* previous)
{
    // The entries are wrapped as views. A close without its open is forwarded with a null open,
    // and the view overload then raises for it only if the close lies in range.
    const LogEntryView close{entry.message, entry.time};
    if (!previous) {
        addEntry(close, nullptr);
        return;
    }
    const LogEntryView open{previous->message, previous->time};
    addEntry(close, &open);
}

void TIntervalsCollection::addEntry(const LogEntryView& entry, const LogEntryView* previous)
{
    if (TString::startsWithIgnoreCase(entry.message, openConnectionPrefix))
        return;
    TDateTime from = 0;
    TDateTime to = 0;
    // The range is asked for anew on every close, so a range that changes during the run takes
    // effect from the next close.
    range_(from, to);
    if (!(entry.time >= from && entry.time <= to)) // a time that is no number is in no range
        return;
    // Only a close in range needs its open; a close outside the range returns earlier and needs no
    // open.
    if (!previous)
        throw IllegalArgumentException("TIntervalsCollection.addEntry: A close needs its open.");
    const std::string account = parseName(entry.message);
    TIntervals* tariff = getIntervals(account);
    // Whole seconds from the exact millisecond difference, so that a
    // connection of any length is priced for its full time.
    const int64_t seconds = calc::millisecondsBetween64(entry.time, previous->time) / 1000;
    TConnectionDetail* detail = onConnection ? &detail_ : nullptr;
    if (detail)
        detail->begin(account, tariff->fileName, previous->time, entry.time, seconds);
    if (!tariff->add(seconds, previous->time, detail) && timeCheckTraces(1))
        timeCheckChannel->trace("TIntervalsCollection.addEntry: not priced: " + account + " @" +
                                    platform::dateTimeToString(previous->time) +
                                    ": no interval of [" + calc::tariffName(tariff->fileName) +
                                    "] covers it",
                                1);
    if (detail)
        onConnection(*detail);
}

void TIntervalsCollection::setTariffForAll(const std::string& fileName)
{
    // A throwaway load checks the file now, so a bad file raises before tariffForAll_ changes.
    // Accounts already cached in found_ keep the tariff they were given earlier.
    TIntervals check(fileName);
    tariffForAll_ = fileName;
}

std::string TIntervalsCollection::toString() const
{
    // The default tariff's block always comes first, even when no account used it.
    std::string text = "properties: [default]\r\n" + defaultTariff->toString() + "\r\n";
    const std::unique_ptr<TArrayList> values = tariffs->values();
    for (int32_t i = 0; i < values->size(); ++i) {
        const auto* tariff = dynamic_cast<const TIntervals*>(values->get(i));
        if (tariff)
            text += ".\r\nproperties: [" + tariff->fileName + "]\r\n" + tariff->toString() + "\r\n";
    }
    return text;
}
