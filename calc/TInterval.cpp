#include "calc/TInterval.h"

#include "calc/Amount.h"
#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "basis/THashtable.h"
#include "basis/TInteger.h"
#include "basis/TProperties.h"
#include "basis/TString.h"
#include "debug/TChannel.h"
#include "platform/Files.h"

namespace {

const char* const dayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"};

} // namespace

TInterval::TInterval(const std::string& name, const TProperties& properties,
                     const std::string& tariffFile)
    : name(name), tariffFile(tariffFile)
{
    readKeys(properties);
    dayNumbers = std::make_unique<THashtable>(true);
    for (int32_t day = 1; day <= 7; ++day)
        dayNumbers->put(new TString(dayNames[day - 1]), new TInteger(day));
}

TInterval::~TInterval() = default;

namespace {

// Where a bad value stands, said after the message of the failure: the
// tariff file, the key and the value as written.
std::string whereItStands(const std::string& tariffFile, const std::string& key, const std::string& value)
{
    return " In the tariff " + (tariffFile.empty() ? std::string("[default]") : tariffFile) + ": " + key +
           "=" + value + ".";
}

} // namespace

void TInterval::readKeys(const TProperties& properties)
{
    const std::string prefix = name + ".";
    // A value that cannot be read is reported with its file, key and value;
    // the failure is no system error, so none of an earlier one is kept.
    const auto read = [&](const char* key, auto get) {
        try {
            return get(prefix + key);
        } catch (const IllegalPropertyValueException& e) {
            platform::clearLastErrorCode();
            throw IllegalPropertyValueException(
                e.message() + whereItStands(tariffFile, prefix + key, properties.getProperty(prefix + key, "")));
        }
    };
    startTime = read("startTime", [&](const std::string& key) { return properties.getDateTime(key); });
    endTime = read("endTime", [&](const std::string& key) { return properties.getDateTime(key); });
    startDay = properties.getTString(prefix + "startDay");
    endDay = properties.getTString(prefix + "endDay");
    isTacted = read("isTacted", [&](const std::string& key) { return properties.getBoolean(key); });
    tactDuration =
        isTacted ? read("tactDuration", [&](const std::string& key) { return properties.getInteger(key); }) : 0;
    costs = read("costs", [&](const std::string& key) { return properties.getDouble(key); });
}

int32_t TInterval::dayNumber(const TString& dayName) const
{
    // Raises "THashtable.get: Key: <name> not found." for any other name,
    // followed by where the name stands.
    try {
        const auto* number = dynamic_cast<const TInteger*>(dayNumbers->get(&dayName));
        return number ? number->intValue() : 0;
    } catch (const InvalidKeyException& e) {
        platform::clearLastErrorCode();
        const std::string key = name + (&dayName == startDay.get() ? ".startDay" : ".endDay");
        throw InvalidKeyException(e.message() + whereItStands(tariffFile, key, dayName.toString()) +
                                  " A day is Monday, Tuesday, Wednesday, Thursday, Friday, Saturday or "
                                  "Sunday.");
    }
}

bool TInterval::matches(TDateTime when) const
{
    return matches(platform::dayOfTheWeek(when), platform::timeOf(when));
}

bool TInterval::matches(int32_t dayOfWeek, TDateTime timeOfDay) const
{
    if (!daysResolved_) {
        startDayNumber_ = dayNumber(*startDay);
        endDayNumber_ = dayNumber(*endDay);
        daysResolved_ = true;
    }
    return startDayNumber_ <= dayOfWeek && dayOfWeek <= endDayNumber_ && timeOfDay >= startTime &&
           timeOfDay <= endTime;
}

void TInterval::add(int64_t seconds)
{
    if (timeCheckTraces(3))
        timeCheckChannel->trace("TInterval.add(" + std::to_string(seconds) + "): " + name, 3);
    // A tact of no length cannot divide the connection, and a negative one
    // would pay for it with negative costs.
    if (isTacted && tactDuration <= 0)
        throw IllegalPropertyValueException(
            "TInterval.add: Key: " + name + ".tactDuration is " + std::to_string(tactDuration) +
            " in the tariff " + tariffFile +
            ": a tacted interval needs a tact of at least one second.");
    totalSeconds = calc::addSaturated(totalSeconds, seconds);
    if (isTacted) {
        // Every started tact costs a full tact.
        totalCosts += static_cast<double>(seconds / tactDuration) * costs;
        if (seconds % tactDuration > 0)
            totalCosts += costs;
    } else {
        totalCosts += static_cast<double>(seconds) * costs;
    }
}

std::string TInterval::toString() const
{
    return name + "\t\t" + std::to_string(totalSeconds) + "s\t= " + calc::amountText(totalCosts) +
           currency;
}
