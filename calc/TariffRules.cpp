/*
 * Prices connections by a rich tariff. TariffRules reads the extra keys of a TIntervals tariff
 * into one Band per interval, in the intervals' order, and add splits a connection's seconds over
 * the bands covering its tacts. Moments are whole milliseconds since day 0 of TDateTime: match
 * picks the first band covering a moment, and nextChange finds the next moment where that pick can
 * change, so the tacts between two changes are charged at once. Totals go into the TInterval
 * objects the bands point to, and a TConnectionDetail, when given, gets the record.
 * richTariffsInUse tells whether any tariff file on disk uses these keys.
 */
#include "calc/TariffRules.h"

#include "calc/Amount.h"
#include "calc/TConnectionDetail.h"
#include "calc/TInterval.h"
#include "calc/TIntervals.h"
#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "debug/TChannel.h"
#include "platform/Files.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

namespace calc {

namespace {

// Any of these keys makes present answer true; the interval keys are looked up behind each
// interval name and a dot.
const char* const tariffKeys[] = {"holidays", "holidayAs", "pricing", "currency"};
const char* const intervalKeys[] = {"validFrom",         "validTo",   "connectionFee",
                                    "minimumCosts",      "firstTactDuration", "fromSecond"};
const char* const holidayDay = "Holiday";

// Rounds toward minus infinity, so a moment before day 0 lands on its own day: floorDiv(-1,
// msecsPerDay) is -1, not the 0 that / gives.
int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Ceiling for a positive divisor: ceilDiv(125, 60) is 2 + 1 = 3.
int64_t ceilDiv(int64_t a, int64_t b)
{
    return a / b + (a % b > 0 ? 1 : 0);
}

// Strips spaces and tabs at both ends; a text made only of those gives an empty string.
std::string trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

} // namespace

// Built from the decoded calendar parts: day 2 at 01:00:00.000 gives 2 x msecsPerDay + 3,600,000.
int64_t millisecondsOfMoment(TDateTime value)
{
    const platform::DateTimeParts p = platform::decodeDateTime(value);
    const auto dayNumber = static_cast<int64_t>(platform::encodeDate(p.year, p.month, p.day));
    const int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
    return dayNumber * platform::msecsPerDay + ms;
}

// True for a tariff-level key, for an interval key under any listed name, or for a start or end
// day of Holiday.
bool TariffRules::present(const TProperties& properties, const TStringCollection& names)
{
    for (const char* key : tariffKeys)
        if (properties.containsKey(key))
            return true;
    for (int32_t i = 0; i < names.size(); ++i) {
        const std::string prefix = names.get(i) + ".";
        for (const char* key : intervalKeys)
            if (properties.containsKey(prefix + key))
                return true;
        for (const char* key : {"startDay", "endDay"})
            if (properties.getProperty(prefix + key, std::string()) == holidayDay)
                return true;
    }
    return false;
}

// Every rejected key ends here, so each message names the key, its value, this tariff file and the
// reason.
void TariffRules::refuse(const std::string& key, const std::string& value,
                         const std::string& why) const
{
    throw IllegalPropertyValueException("TIntervals: Key: " + key + "=" + value + " in the tariff " +
                                        file_ + ": " + why + ".");
}

// pricing and currency are read before the intervals because readInterval copies currency_ and
// refuses fromSecond unless tacts_ is set.
TariffRules::TariffRules(TIntervals& tariff, const std::string& tariffFile)
    : tariff_(tariff), file_(tariffFile)
{
    const TProperties& properties = *tariff.properties;
    if (properties.containsKey("pricing")) {
        const std::string pricing = properties.getProperty("pricing");
        if (pricing != "start" && pricing != "tacts")
            refuse("pricing", pricing, "it is start or tacts");
        tacts_ = pricing == "tacts";
    }
    if (properties.containsKey("currency")) {
        currency_ = properties.getProperty("currency");
        // A currency has to be non-empty, with no character below space and no DEL.
        if (currency_.empty() ||
            std::any_of(currency_.begin(), currency_.end(),
                        [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7F; }))
            refuse("currency", currency_, "a currency is a text without control characters");
    }
    if (properties.containsKey("holidayAs")) {
        const std::string day = properties.getProperty("holidayAs");
        // isoDayOfName answers 0 for a text that is no day name.
        holidayAs_ = isoDayOfName(day);
        if (holidayAs_ == 0)
            refuse("holidayAs", day, "it is a weekday from Monday to Sunday");
    }
    readHolidays(properties);
    // bands_[i] belongs to tariff.intervals[i], and match returns such an index, so the two lists
    // have to stay parallel.
    bands_.resize(tariff.intervals.size());
    for (size_t i = 0; i < bands_.size(); ++i)
        readInterval(properties, *tariff.intervals[i], bands_[i]);
    // Collects the times of day where a band starts or has just ended (end + 1 ms, as ends are
    // inclusive). 0 and a full day are left out, because nextChange treats midnight as a change
    // anyway.
    for (const Band& band : bands_) {
        for (const int64_t bound : {band.startMs, band.endMs + 1})
            if (bound > 0 && bound < platform::msecsPerDay)
                bounds_.push_back(bound);
        if (band.fromSecond > 0)
            offsets_.push_back(band.fromSecond);
    }
    // nextChange searches these with upper_bound, so they must be sorted; duplicates are dropped.
    for (std::vector<int64_t>* list : {&bounds_, &offsets_}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    // Per-band scratch for add, sized once here and reset at each call.
    shareSeconds_.resize(bands_.size());
    shareCosts_.resize(bands_.size());
    shareTacts_.resize(bands_.size());
}

void TariffRules::readHolidays(const TProperties& properties)
{
    if (!properties.containsKey("holidays"))
        return;
    const std::string value = properties.getProperty("holidays");
    // Each name of the comma list is trimmed, and a relative name is taken from the tariff file's
    // directory.
    const std::unique_ptr<TStringCollection> files = TString::split(value, ',', false);
    const std::filesystem::path directory = std::filesystem::path(file_).parent_path();
    for (int32_t i = 0; i < files->size(); ++i) {
        const std::string name = trimmed(files->get(i));
        if (name.empty())
            refuse("holidays", value, "a file name is empty");
        const std::filesystem::path path = name;
        const std::string file = path.is_absolute() ? name : (directory / path).string();
        if (!platform::fileExists(file))
            refuse("holidays", value, "the holiday file " + file + " does not exist");
        // Each file is loaded into the same holidays_. A bad value keeps its own exception; any
        // other failure is refused under the key holidays.
        try {
            holidays_.load(file);
        } catch (const IllegalPropertyValueException&) {
            throw;
        } catch (const std::exception& e) {
            refuse("holidays", value, "the holiday file " + file + " cannot be read (" + e.what() + ")");
        }
    }
}

void TariffRules::readInterval(const TProperties& properties, TInterval& interval, Band& band)
{
    const std::string prefix = interval.name + ".";
    interval.currency = currency_;
    // The band points into the tariff's interval, and add writes totals through that pointer.
    band.interval = &interval;
    // A fraction of a day becomes milliseconds, rounded: a startTime of 0.25 gives 21,600,000,
    // 06:00. endMs counts as inclusive in match.
    band.startMs = std::llround(interval.startTime * static_cast<double>(platform::msecsPerDay));
    band.endMs = std::llround(interval.endTime * static_cast<double>(platform::msecsPerDay));
    // The day names are checked here, not at the first match as in a
    // tariff without these keys: a bad one never prices anything.
    const std::string startDay = properties.getProperty(prefix + "startDay");
    const std::string endDay = properties.getProperty(prefix + "endDay");
    // Holiday at one end only is refused. At both ends, days 0 and 0 mark a band that matches
    // holidays only.
    if ((startDay == holidayDay) != (endDay == holidayDay))
        refuse(prefix + (startDay == holidayDay ? "startDay" : "endDay"), holidayDay,
               "an interval of holidays runs from Holiday to Holiday");
    if (startDay == holidayDay) {
        band.startDay = band.endDay = 0;
    } else {
        band.startDay = isoDayOfName(startDay);
        band.endDay = isoDayOfName(endDay);
        if (band.startDay == 0)
            refuse(prefix + "startDay", startDay, "it is a weekday from Monday to Sunday or Holiday");
        if (band.endDay == 0)
            refuse(prefix + "endDay", endDay, "it is a weekday from Monday to Sunday or Holiday");
    }
    if (interval.isTacted && interval.tactDuration < 1)
        refuse(prefix + "tactDuration", std::to_string(interval.tactDuration),
               "a tacted interval needs a tact of at least one second");

    // bound[5] is 'F' for validFrom and 'T' for validTo. Each is stored as a day number and
    // compared inclusively in match.
    for (const char* bound : {"validFrom", "validTo"}) {
        const std::string key = prefix + bound;
        if (!properties.containsKey(key))
            continue;
        const std::string value = properties.getProperty(key);
        int year = 0, month = 0, day = 0;
        if (!parseIsoDate(value, year, month, day))
            refuse(key, value, "not a date YYYY-MM-DD of the calendar");
        const auto number = static_cast<int64_t>(platform::encodeDate(year, month, day));
        (bound[5] == 'F' ? band.validFrom : band.validTo) = number;
    }
    // name[0] tells connectionFee from minimumCosts. An unparsable, infinite, NaN or negative
    // amount is refused.
    for (const char* name : {"connectionFee", "minimumCosts"}) {
        const std::string key = prefix + name;
        if (!properties.containsKey(key))
            continue;
        double amount = 0;
        try {
            amount = properties.getDouble(key);
        } catch (const std::exception&) {
            refuse(key, properties.getProperty(key), "not an amount");
        }
        if (!std::isfinite(amount) || amount < 0)
            refuse(key, properties.getProperty(key), "an amount cannot be negative");
        (name[0] == 'c' ? interval.connectionFee : interval.minimumCosts) = amount;
    }
    int64_t number = 0;
    // An untacted interval is priced in tacts of one second, so add treats both kinds alike.
    band.tactSeconds = interval.isTacted ? interval.tactDuration : 1;
    band.firstTactSeconds = band.tactSeconds;
    // With its own first tact, for example 30 s before tacts of 60 s at 0.06, the first tact costs
    // 0.06 x 30 / 60 = 0.03.
    if (properties.containsKey(prefix + "firstTactDuration")) {
        const std::string value = properties.getProperty(prefix + "firstTactDuration");
        if (!parseWholeNumber(value, 1, std::numeric_limits<int32_t>::max(), number))
            refuse(prefix + "firstTactDuration", value, "a tact lasts whole seconds, at least one");
        interval.firstTactDuration = static_cast<int32_t>(number);
        band.firstTactSeconds = number;
    }
    // The first tact at the rate of the others: costs x first / tact.
    band.firstTactCost = interval.costs * static_cast<double>(band.firstTactSeconds) /
                         static_cast<double>(band.tactSeconds);
    if (properties.containsKey(prefix + "fromSecond")) {
        const std::string value = properties.getProperty(prefix + "fromSecond");
        // This is checked before the number, so fromSecond under start pricing is refused whatever
        // its value.
        if (!tacts_)
            refuse(prefix + "fromSecond", value, "it needs pricing=tacts");
        if (!parseWholeNumber(value, 0, std::numeric_limits<int32_t>::max(), number))
            refuse(prefix + "fromSecond", value, "it is a whole number of seconds, at least 0");
        interval.fromSecond = static_cast<int32_t>(number);
        band.fromSecond = number;
    }
}

const TariffRules::Day& TariffRules::day(int64_t number) const
{
    // A one-entry cache: a repeated day number reuses the last weekday and holiday answer.
    if (day_.number == number)
        return day_;
    // Weekdays are ISO, 1 Monday to 7 Sunday. Day 0 gives 5 % 7 + 1 = 6, Saturday, and day -1
    // gives 5, Friday; the + 7 keeps the remainder non-negative.
    day_.number = number;
    // 1899-12-30, day 0, was a Saturday.
    day_.weekday = static_cast<int>(((number + 5) % 7 + 7) % 7) + 1;
    day_.holiday = false;
    if (!holidays_.empty()) {
        int year = 0, month = 0, dayOfMonth = 0;
        platform::decodeDate(static_cast<double>(number), year, month, dayOfMonth);
        day_.holiday = holidays_.isHoliday(year, month, dayOfMonth);
        // A holiday stays a holiday for Holiday bands and, with holidayAs, also matches weekday
        // bands as that day.
        if (day_.holiday && holidayAs_ != 0)
            day_.weekday = holidayAs_;
    }
    return day_;
}

int TariffRules::match(int64_t moment, int64_t offset) const
{
    const int64_t number = floorDiv(moment, platform::msecsPerDay);
    const int64_t time = moment - number * platform::msecsPerDay;
    const Day& today = day(number);
    // The first band in list order wins, so an earlier interval takes precedence where ranges
    // overlap.
    for (size_t i = 0; i < bands_.size(); ++i) {
        const Band& band = bands_[i];
        // offset is in seconds since the open, so a band with fromSecond applies from that second
        // on. Time of day, validity days and weekdays are all inclusive ranges.
        if (offset < band.fromSecond || time < band.startMs || time > band.endMs ||
            number < band.validFrom || number > band.validTo)
            continue;
        // A weekday band whose startDay comes after its endDay matches no day.
        if (band.startDay == 0 ? today.holiday
                               : today.weekday >= band.startDay && today.weekday <= band.endDay)
            return static_cast<int>(i);
    }
    return -1;
}

int64_t TariffRules::nextChange(int64_t moment, int64_t offset, int64_t open) const
{
    // upper_bound takes the first bound strictly after this time of day, so a moment exactly on a
    // bound moves on to the next one. When no bound is left, the next midnight is the change.
    const int64_t midnight = floorDiv(moment, platform::msecsPerDay) * platform::msecsPerDay;
    const auto bound = std::upper_bound(bounds_.begin(), bounds_.end(), moment - midnight);
    int64_t next = midnight + (bound == bounds_.end() ? platform::msecsPerDay : *bound);
    // The next fromSecond beyond the current offset is a candidate too. Both candidates lie after
    // moment, so each step of add charges at least one tact.
    const auto from = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
    if (from != offsets_.end())
        next = std::min(next, open + *from * 1000);
    return next;
}

bool TariffRules::add(int64_t seconds, TDateTime openTime, TConnectionDetail* detail)
{
    const int64_t open = millisecondsOfMoment(openTime);
    // A connection is placed by the band of its open. If there is none, it is uncovered: no total
    // changes and the answer is false.
    const int first = match(open, 0);
    if (first < 0) {
        if (detail)
            detail->uncovered();
        return false;
    }
    const Band& opening = bands_[static_cast<size_t>(first)];
    TInterval& in = *opening.interval;
    // Free time as always: the whole connection or nothing of it, decided
    // by the interval of the open. It never pays the fee or the minimum.
    const bool free = tariff_.takeFreeTime(seconds, in);
    std::fill(shareSeconds_.begin(), shareSeconds_.end(), 0);
    std::fill(shareCosts_.begin(), shareCosts_.end(), 0.0);
    std::fill(shareTacts_.begin(), shareTacts_.end(), 0);
    if (!free) {
        const auto charge = [&](size_t band, int64_t tacts, int64_t length, double cost) {
            shareTacts_[band] += tacts;
            shareCosts_[band] += cost;
            shareSeconds_[band] += length;
        };
        int64_t offset = 0;
        size_t current = static_cast<size_t>(first);
        while (offset < seconds) {
            const int64_t moment = open + offset * 1000;
            // Under start pricing, current stays the opening band for the whole connection. Under
            // tacts pricing, each step matches again at its own start.
            if (tacts_) {
                // A tact whose start no interval covers goes as the one before.
                const int found = offset == 0 ? first : match(moment, offset);
                if (found >= 0)
                    current = static_cast<size_t>(found);
            }
            const Band& band = bands_[current];
            // A distinct first tact is charged alone and counts at most the connection's seconds.
            // A 20 s connection under a 30 s first tact gets 20 s, one tact, the full first-tact
            // cost.
            if (offset == 0 && band.firstTactSeconds != band.tactSeconds) {
                charge(current, 1, std::min(band.firstTactSeconds, seconds), band.firstTactCost);
                offset += band.firstTactSeconds;
                continue;
            }
            // The tacts that start before anything can change, at once.
            const int64_t left = ceilDiv(seconds - offset, band.tactSeconds);
            int64_t tacts = left;
            if (tacts_)
                tacts = std::min(left, ceilDiv(nextChange(moment, offset, open) - moment,
                                               band.tactSeconds * 1000));
            // Seconds are capped by what is left, so a last partial tact counts only its used
            // seconds but its full cost.
            charge(current, tacts, std::min(tacts * band.tactSeconds, seconds - offset),
                   static_cast<double>(tacts) * band.interval->costs);
            offset += tacts * band.tactSeconds;
        }
    }
    double timeCost = 0;
    for (const double cost : shareCosts_)
        timeCost += cost;
    // The opening interval's minimum covers fee plus time: a minimum of 0.10, fee 0.02 and time
    // 0.05 give a top-up of 0.03. The top-up is never negative.
    const double topUp = std::max(0.0, in.minimumCosts - (in.connectionFee + timeCost));
    // Each interval's total grows by one addition per connection, the
    // opening one's by the fee and the top-up too; the record's cost is
    // the sum of those steps.
    double cost = 0;
    if (detail && tacts_)
        detail->shares.clear();
    for (size_t i = 0; i < bands_.size(); ++i) {
        const bool opened = i == static_cast<size_t>(first);
        // Bands without tacts stay untouched, except the opening one, which takes the fee and the
        // top-up.
        if (!opened && shareTacts_[i] == 0)
            continue;
        TInterval& interval = *bands_[i].interval;
        const double before = interval.totalCosts;
        interval.totalSeconds = addSaturated(interval.totalSeconds, shareSeconds_[i]);
        const double add = shareCosts_[i] + (opened ? in.connectionFee + topUp : 0.0);
        if (add != 0)
            interval.totalCosts += add;
        const double step = increaseBetween(before, interval.totalCosts);
        cost += step;
        // Shares are listed only under tacts pricing, one for each band that got tacts.
        if (detail && tacts_ && shareTacts_[i] > 0)
            detail->shares.push_back({interval.name, shareSeconds_[i], shareTacts_[i], shareCosts_[i]});
    }
    if (detail) {
        if (free)
            detail->freeIn(in);
        else
            detail->outcome = TConnectionDetail::Outcome::charged;
        detail->interval.assign(in.name);
        detail->isTacted = in.isTacted;
        // Tacts of the tacted intervals; the seconds of the others are no tacts.
        detail->tacts = 0;
        for (size_t i = 0; i < bands_.size(); ++i)
            if (bands_[i].interval->isTacted)
                detail->tacts += shareTacts_[i];
        detail->cost = cost;
        detail->timeCost = timeCost;
        detail->fee = in.connectionFee;
        detail->minimumTopUp = topUp;
        detail->currency.assign(currency_);
        detail->rich = true;
    }
    if (timeCheckTraces(3))
        timeCheckChannel->trace("TIntervals.add: " + in.name + (free ? " free" : "") + ", fee " +
                                    std::to_string(in.connectionFee) + ", top-up " +
                                    std::to_string(topUp),
                                3);
    return true;
}

bool richTariffsInUse()
{
    // A file counts only if it reads, lists names and has a startTime for its first name. Any
    // exception while reading means it does not count.
    const auto uses = [](const std::string& file) {
        try {
            TProperties properties(file);
            if (!properties.containsKey("names"))
                return false;
            const std::unique_ptr<TStringCollection> names =
                TString::split(properties.getProperty("names"), ',', true);
            // A holiday file has names too, but no interval keys.
            if (names->size() == 0 || !properties.containsKey(names->get(0) + ".startTime"))
                return false;
            return TariffRules::present(properties, *names);
        } catch (const std::exception&) {
            return false;
        }
    };
    // An empty default tariff setting falls back to the default properties file name of the
    // executable.
    const std::string defaultFile = defaultTariffFile().empty()
                                        ? TProperties::defaultFileName(platform::executablePath())
                                        : defaultTariffFile();
    if (uses(defaultFile))
        return true;
    // Where the account tariffs are looked for: the working directory or
    // the one the run was given.
    std::filesystem::path directory = std::filesystem::path(accountTariffFile("x")).parent_path();
    if (directory.empty())
        directory = ".";
    std::error_code error;
    // Through the error_code overloads, an unreadable directory yields no entries and a failing
    // entry check answers false, instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".properties" && entry.is_regular_file(error) &&
            uses(entry.path().string()))
            return true;
    }
    return false;
}

} // namespace calc
