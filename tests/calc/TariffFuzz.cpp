/*
 * Runs a seeded mutation loop over holiday and tariff property files written into the given
 * directory. Each input writes a holiday file, loads it and asks a few dates near leap days and
 * the calendar's edges. Inputs that are not holiday-only then write a tariff file from one of
 * three seeds, load it, price four connections and render it as text. Loads and refusals with the
 * system's Exception family are counted in TariffFuzzFigures, and any other exception goes on to
 * the caller. The holiday file is written to holidays.properties, the name the first tariff seed
 * refers to.
 */
#include "tests/calc/TariffFuzz.h"

#include "calc/THolidays.h"
#include "calc/TConnectionDetail.h"
#include "calc/TIntervals.h"
#include "tests/support/Mutator.h"
#include "tests/support/TestSupport.h"

#include "basis/TProperties.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <cstdio>
#include <vector>

namespace calctest {

namespace {

// Holiday forms the parser must accept: fixed month-day dates, offsets from Easter, validity
// years, the nth or last weekday of a month and a one-off full date.
const std::string holidaySeed =
    "names=newyear, goodfriday, eastermonday, labourday, unity, thanksgiving, last, once\n"
    "newyear.date=01-01\ngoodfriday.date=easter-2\neastermonday.date=easter+1\n"
    "labourday.date=05-01\nunity.date=10-03\nunity.validFrom=1990\nunity.validTo=2100\n"
    "thanksgiving.date=11-Thursday#4\nlast.date=05-Monday#-1\nonce.date=2026-06-15\n";

// Splits days and times at their first '-' into start and end keys. For example band("day",
// "Monday-Friday", "08:00-17:59:59", ...) gives day.startDay=Monday, day.endDay=Friday,
// day.startTime=08:00 and day.endTime=17:59:59, followed by the billing lines as given. Without a
// dash both halves get the whole text, since npos + 1 wraps to 0.
std::string band(const std::string& name, const std::string& days, const std::string& times,
                 const std::string& billing)
{
    const size_t dash = days.find('-');
    const size_t to = times.find('-');
    return name + ".startDay=" + days.substr(0, dash) + "\n" + name + ".endDay=" + days.substr(dash + 1) +
           "\n" + name + ".startTime=" + times.substr(0, to) + "\n" + name + ".endTime=" +
           times.substr(to + 1) + "\n" + billing;
}

// Three seeds: holiday-aware tacted bands priced by tacts in CHF, one all-week band with free time
// and start pricing, and untacted day and night bands where night costs 0.
std::vector<std::string> tariffSeeds()
{
    const std::string tacted = ".isTacted=true\n";
    return {
        "names=feast, day, night, weekend\nholidays=holidays.properties\nholidayAs=Sunday\n"
        "pricing=tacts\ncurrency=CHF\n" +
            band("feast", "Holiday-Holiday", "00:00-23:59:59",
                 "feast.isTacted=true\nfeast.tactDuration=60\nfeast.costs=0.01\n") +
            band("day", "Monday-Friday", "08:00-17:59:59",
                 "day.isTacted=true\nday.tactDuration=60\nday.costs=0.06\nday.firstTactDuration=90\n"
                 "day.connectionFee=0.1\nday.minimumCosts=0.3\nday.validFrom=2026-01-01\n"
                 "day.validTo=2027-12-31\n") +
            band("night", "Monday-Friday", "18:00-23:59:59",
                 "night.isTacted=false\nnight.costs=0.0005\nnight.fromSecond=600\n") +
            band("weekend", "Saturday-Sunday", "00:00-23:59:59",
                 "weekend.isTacted=true\nweekend.tactDuration=30\nweekend.costs=0.02\n"),
        "names=all\nfreeTime=600\nfreeTactDuration=60\npricing=start\n" +
            band("all", "Monday-Sunday", "00:00-23:59:59",
                 "all.isTacted=true\nall.tactDuration=60\nall.costs=0.06\nall.connectionFee=0.05\n"),
        "names=day, night\n" +
            band("day", "Monday-Sunday", "08:00-19:59:59", "day.isTacted=false\nday.costs=0.001\n") +
            band("night", "Monday-Sunday", "20:00-23:59:59", "night.isTacted=false\nnight.costs=0\n"),
    };
}

// Text the mutator can insert: keys, edge dates, extreme and non-finite numbers, and separators.
const std::vector<std::string> tokens = {
    "names=", "holidays=", "holidayAs=", "pricing=tacts", "pricing=start", "currency=",
    ".validFrom=", ".validTo=", ".connectionFee=", ".minimumCosts=", ".firstTactDuration=",
    ".fromSecond=", ".startDay=Holiday", ".endDay=Holiday", "easter+", "easter-", "#-1", "#5",
    "02-29", "9999-12-31", "0001-01-01", "2147483647", "-2147483648", "1e308", "nan", "-0",
    ".date=", ".tactDuration=0", ".isTacted=true", "Sunday", "\n", ",", " ", "=",
};

// A file written anew rather than truncated: the file system flushes a
// truncated file at its close, which would make the loop wait on the disk.
void replaceFile(const std::string& path, const std::string& bytes)
{
    std::remove(path.c_str());
    testsupport::writeFile(path, bytes);
}

// Tells a refusal the loop accepts, an exception of the system's own family, from one that must go
// on to the caller.
bool systemException(const std::exception& e)
{
    return dynamic_cast<const Exception*>(&e) != nullptr;
}

} // namespace

TariffFuzzFigures fuzzTariffParsers(int64_t inputs, uint64_t seed, const std::string& directory)
{
    const std::vector<std::string> tariffs = tariffSeeds();
    const std::vector<std::string> holidays = {holidaySeed};
    std::vector<std::string> donors = tariffs;
    donors.push_back(holidaySeed);
    testsupport::Mutator mutator(seed, tokens, 4096, 4);
    mutator.setDonors(donors);
    const std::string tariffFile = directory + "/acct.properties";
    const std::string holidayFile = directory + "/holidays.properties";
    // Opens over a few years and the edges of the calendar.
    const TDateTime opens[] = {
        platform::encodeDateTime(2026, 12, 24, 17, 59, 30, 0),
        platform::encodeDateTime(2027, 1, 1, 0, 0, 0, 0),
        platform::encodeDateTime(2026, 4, 3, 23, 50, 0, 500),
        platform::encodeDateTime(1, 1, 1, 0, 0, 0, 0),
        platform::encodeDateTime(9999, 12, 31, 23, 59, 0, 0),
        platform::encodeDateTime(1899, 12, 29, 18, 0, 0, 0),
    };
    // Lengths of zero, one second, just under and over a minute, an hour and three days.
    const int64_t lengths[] = {0, 1, 59, 61, 3600, 86400 * 3};
    TariffFuzzFigures figures;
    for (int64_t i = 0; i < inputs; ++i) {
        ++figures.inputs;
        // Holiday-only inputs always mutate the holiday file; the other inputs mutate it when
        // below(2) gives 0.
        const bool holidayOnly = mutator.below(4) == 0;
        const std::string holidayText =
            holidayOnly || mutator.below(2) == 0 ? mutator.mutate(holidaySeed) : holidaySeed;
        replaceFile(holidayFile, holidayText);
        try {
            THolidays parsed;
            parsed.load(holidayFile);
            // Feb 28 for years 1, 1582, 1583, 2026 and 9999, and Feb 29 for the leap year 2028.
            // The answers are ignored; only an exception or a crash counts.
            for (const int year : {1, 1582, 1583, 2026, 2028, 9999})
                parsed.isHoliday(year, 2, year == 2028 ? 29 : 28);
            ++figures.holidaysLoaded;
        } catch (const std::exception& e) {
            if (!systemException(e))
                throw;
            ++figures.holidaysRefused;
        }
        if (holidayOnly)
            continue;
        // Now and then a tariff as it stands, so that the mutated holiday
        // files and the connections meet the pricing more often.
        const std::string& tariffSeed = mutator.pick(tariffs);
        // When below(4) gives 0 the seed is written unchanged.
        replaceFile(tariffFile, mutator.below(4) == 0 ? tariffSeed : mutator.mutate(tariffSeed));
        try {
            TIntervals tariff(tariffFile);
            TConnectionDetail detail;
            for (size_t k = 0; k < 4; ++k) {
                // The edges above, or any millisecond of the calendar and
                // up to ten days.
                const bool edge = mutator.below(2) == 0;
                // Days stop at 28 so that every month is valid; years run from 1 to 9999.
                const TDateTime open =
                    edge ? opens[mutator.below(std::size(opens))]
                         : platform::encodeDateTime(
                               1 + static_cast<int>(mutator.below(9999)),
                               1 + static_cast<int>(mutator.below(12)),
                               1 + static_cast<int>(mutator.below(28)),
                               static_cast<int>(mutator.below(24)), static_cast<int>(mutator.below(60)),
                               static_cast<int>(mutator.below(60)), static_cast<int>(mutator.below(1000)));
                const int64_t seconds = edge ? lengths[mutator.below(std::size(lengths))]
                                             : static_cast<int64_t>(mutator.below(10 * 86400));
                // The detail is begun again for each connection, with the open time as both of its
                // times.
                detail.begin("acct", tariffFile, open, open, seconds);
                tariff.add(seconds, open, &detail);
                ++figures.connections;
            }
            // Rendering the loaded tariff as text is part of what each input must survive.
            tariff.toString();
            ++figures.tariffsLoaded;
        } catch (const std::exception& e) {
            // A day name of a plain tariff is checked at its first match.
            if (!systemException(e))
                throw;
            ++figures.tariffsRefused;
        }
    }
    return figures;
}

} // namespace calctest
