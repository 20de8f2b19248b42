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

namespace {

bool isBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

TIntervalsCollection::TIntervalsCollection(RangeSource range) : range_(std::move(range))
{
    platform::clearLastErrorCode();
    defaultTariff = std::make_unique<TIntervals>();
    tariffs = std::make_unique<TStringtable>();
}

TIntervalsCollection::~TIntervalsCollection() = default;

std::string TIntervalsCollection::parseName(const std::string& message) const
{
    const size_t at = message.find('@');
    if (at == std::string::npos || at + 1 == message.size())
        throw ParserException("TIntervalsCollection.parseName", 1, message,
                              "Missing or empty string seperator");
    size_t begin = at + 1;
    size_t end = message.size();
    while (begin < end && isBlankOrControl(message[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(message[end - 1]))
        --end;
    return platform::lowerCase(message.substr(begin, end - begin));
}

TIntervals* TIntervalsCollection::getIntervals(const std::string& accountName)
{
    if (tariffs->containsKey(accountName))
        return dynamic_cast<TIntervals*>(tariffs->get(accountName));
    const std::string file = accountTariffFile(accountName);
    if (!platform::fileExists(file))
        return defaultTariff.get();
    // A failure of the load is reported with the system's message only
    // when the system failed.
    platform::clearLastErrorCode();
    try {
        auto tariff = std::make_unique<TIntervals>(file);
        TIntervals* result = tariff.get();
        tariffs->put(accountName, tariff.release());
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
    if (TString::startsWithIgnoreCase(entry.message, openConnectionPrefix))
        return;
    TDateTime from = 0;
    TDateTime to = 0;
    range_(from, to);
    if (!(entry.time >= from && entry.time <= to)) // a time that is no number is in no range
        return;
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

std::string TIntervalsCollection::toString() const
{
    std::string text = "properties: [default]\r\n" + defaultTariff->toString() + "\r\n";
    const std::unique_ptr<TArrayList> values = tariffs->values();
    for (int32_t i = 0; i < values->size(); ++i) {
        const auto* tariff = dynamic_cast<const TIntervals*>(values->get(i));
        if (tariff)
            text += ".\r\nproperties: [" + tariff->fileName + "]\r\n" + tariff->toString() + "\r\n";
    }
    return text;
}
