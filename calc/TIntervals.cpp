/*
 * Reads one tariff's properties into its intervals and free-time settings and prices connections
 * against them. loadTariff rebuilds the intervals in the order of the names key and creates
 * calc::TariffRules only when the tariff uses its keys. add hands every connection to those rules
 * when they exist; otherwise the first matching interval takes it, either from the free time or
 * billed by the interval. freeUsed and freeTactsUsed are shared by takeFreeTime and toString, and
 * each load resets them.
 */
#include "calc/TIntervals.h"

#include "calc/Amount.h"
#include "calc/TConnectionDetail.h"
#include "calc/TInterval.h"
#include "calc/TariffRules.h"
#include "calc/TimeCheck.h"

#include "basis/TProperties.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "debug/TChannel.h"
#include "platform/Files.h"


TIntervals::TIntervals()
{
    loadTariff();
}

TIntervals::TIntervals(const std::string& fileName) : fileName(fileName)
{
    loadTariff();
}

TIntervals::~TIntervals() = default;

void TIntervals::loadTariff()
{
    freeUsed = 0;
    freeTactsUsed = 0;
    // The properties object is created once; a later load reuses it, and only the default tariff's
    // properties are cleared and read again below.
    if (!properties)
        properties = fileName.empty() ? std::make_unique<TProperties>()
                                      : std::make_unique<TProperties>(fileName);
    std::string source = fileName;
    if (fileName.empty()) {
        properties->clear();
        if (defaultTariffFile().empty()) {
            properties->loadDefault();
            source = TProperties::defaultFileName(platform::executablePath());
        } else {
            properties->load(defaultTariffFile());
            source = defaultTariffFile();
        }
    }
    // Old intervals and rules are dropped before the rebuild. When an interval's keys fail, the
    // exception leaves the intervals read so far and no rules.
    rules.reset();
    intervals.clear();
    const std::unique_ptr<TStringCollection> names =
        TString::split(properties->getProperty("names"), ',', true);
    freeTime = properties->getInteger("freeTime", 0);
    freeTactDuration = properties->getInteger("freeTactDuration", 0);
    // The intervals keep the order of the names list, and add's first-match rule depends on that
    // order.
    for (int32_t i = 0; i < names->size(); ++i)
        intervals.push_back(std::make_unique<TInterval>(names->get(i), *properties, source));
    // The rules are created only after every interval exists, and they receive the tariff itself.
    if (calc::TariffRules::present(*properties, *names))
        rules = std::make_unique<calc::TariffRules>(*this, source);
}

bool TIntervals::add(int64_t seconds, TDateTime openTime, TConnectionDetail* detail)
{
    if (timeCheckTraces(4))
        timeCheckChannel->trace("TIntervals.add(" + platform::dateTimeToString(openTime) + "," +
                                    std::to_string(seconds) + ") [" + fileName + "]",
                                4);
    // With rules present, they alone price the connection; the interval loop and the free time
    // below are not used.
    if (rules)
        return rules->add(seconds, openTime, detail);
    // The weekday and the time of day of the open, once for all intervals.
    const int32_t day = intervals.empty() ? 0 : platform::dayOfTheWeek(openTime);
    const TDateTime timeOfDay = intervals.empty() ? 0 : platform::timeOf(openTime);
    // Where intervals overlap, the one listed earlier in names takes the connection.
    for (const auto& interval : intervals) {
        if (!interval->matches(day, timeOfDay))
            continue;
        // A free connection changes no interval total; its time shows only in freeUsed.
        if (takeFreeTime(seconds, *interval)) {
            if (detail)
                detail->freeIn(*interval);
        } else {
            // The total before billing lets the detail work out this connection's charge as a
            // difference.
            const double before = interval->totalCosts;
            interval->add(seconds);
            if (detail)
                detail->chargedBy(*interval, before);
        }
        return true;
    }
    if (detail)
        detail->uncovered();
    return false;
}

bool TIntervals::takeFreeTime(int64_t seconds, const TInterval& interval)
{
    // What the connection would take of the free time: its seconds, or its
    // started units of freeTactDuration. A unit below one second counts as
    // none, as in the report: a negative one would make every connection
    // need nothing and so be free.
    int64_t units = 0;
    // Example: freeTactDuration 60 and 61 seconds give 2 units, so 120 seconds are needed; with
    // freeTactDuration 0, need is the 61 seconds themselves.
    int64_t need = seconds;
    if (freeTactDuration > 0) {
        units = seconds / freeTactDuration;
        if (seconds % freeTactDuration > 0)
            ++units;
        need = static_cast<int64_t>(freeTactDuration) * units;
    }
    // Free time is never split: the connection is free as a whole or
    // paid as a whole. An interval that costs nothing keeps its free time.
    if (!(interval.costs > 0 && calc::addSaturated(freeUsed, need) < freeTime))
        return false;
    freeUsed += need;
    if (freeTactDuration > 0)
        freeTactsUsed += units;
    return true;
}

double TIntervals::sumCosts() const
{
    // Free connections add nothing here, because takeFreeTime never touches totalCosts.
    double sum = 0;
    for (const auto& interval : intervals)
        sum += interval->totalCosts;
    return sum;
}

int64_t TIntervals::sumSeconds() const
{
    int64_t sum = 0;
    for (const auto& interval : intervals)
        sum = calc::addSaturated(sum, interval->totalSeconds);
    return sum;
}

std::string TIntervals::toString() const
{
    std::string text;
    for (const auto& interval : intervals)
        text += interval->toString() + "\r\n";
    // One blank always follows the interval lines, even for a tariff with no intervals.
    text += " ";
    if (freeTime > 0) {
        text += "\r\nfree time:  \t" + std::to_string(freeTime) + "s";
        if (freeTactDuration > 0) {
            text += "\r\nfree tact:  \t" + std::to_string(freeTactDuration) + "s";
            text += "\r\nfree tacts used:  \t" + std::to_string(freeTactsUsed) + " tacts";
        }
        text += "\r\nfree used:  \t" + std::to_string(freeUsed) + "s\r\n";
    }
    // The total includes the free seconds as counted in whole free tacts, so it can exceed the
    // connections' real length.
    text += "\r\ntotal time:  \t" + std::to_string(calc::addSaturated(sumSeconds(), freeUsed)) + "s";
    // The currency comes from the rules when they exist; a tariff without rules always reports
    // EUR.
    text += "\r\ntotal costs: \t" + calc::amountText(sumCosts()) + (rules ? rules->currency() : "EUR");
    return text;
}
