/*
 * Checks that the holiday and tariff file writers produce exact text. Heading lines become "#"
 * comments, then a names line lists the entries in order. Each entry follows after an empty line
 * as a block of name.key=value lines, led by its comment when it has one. Keys with no value set
 * are left out.
 */
#include "import/TariffFileText.h"

#include <gtest/gtest.h>

using namespace imports;

namespace {

// Every key a holiday entry can carry, in the order the file is read.
TEST(HolidayFileText, WritesNamesThenEachEntryWithItsYears)
{
    // Each entry gives name, date, first year, last year and comment. A year of 0 writes no
    // validFrom or validTo line, and an empty comment writes no "#" line above the entry's keys.
    const std::string text = holidayFileText(
        {"Public holidays of Testland."},
        {{"newyear", "01-01", 0, 0, "NEW_YEAR"},
         {"unity", "10-03", 1990, 0, {}},
         {"thanksgiving", "11-Thursday#4", 1942, 2030, {}}});
    // The heading and the names line come first, and each entry is set off by one empty line
    // before its block.
    EXPECT_EQ(text,
              "# Public holidays of Testland.\n"
              "names=newyear, unity, thanksgiving\n"
              "\n"
              "# NEW_YEAR\n"
              "newyear.date=01-01\n"
              "\n"
              "unity.date=10-03\n"
              "unity.validFrom=1990\n"
              "\n"
              "thanksgiving.date=11-Thursday#4\n"
              "thanksgiving.validFrom=1942\n"
              "thanksgiving.validTo=2030\n");
}

TEST(TariffFileText, WritesTariffKeysThenIntervalsLeavingOutWhatIsUnset)
{
    TariffText tariff;
    tariff.heading = {"Made by hand."};
    tariff.pricing = "tacts";
    tariff.currency = "CHF";
    tariff.holidays = "x-holidays.properties";
    TariffInterval day;
    day.name = "day";
    day.comment = "the day";
    day.startDay = "Monday";
    day.endDay = "Friday";
    // Times are seconds from midnight: 8*3600 = 28800 is written as 08:00:00, and 18*3600-1 =
    // 64799 as 17:59:59.
    day.startSecond = 8 * 3600;
    day.endSecond = 18 * 3600 - 1;
    day.tactDuration = 60;
    day.costs = "0.06";
    day.connectionFee = "0.1";
    day.minimumCosts = "0.25";
    day.fromSecond = 600;
    // This interval sets no times, and the expected text shows them as 00:00:00 to 23:59:59. It
    // also sets none of the tact keys, so only isTacted=false and costs follow the days.
    TariffInterval perSecond;
    perSecond.name = "holiday";
    perSecond.startDay = "Holiday";
    perSecond.endDay = "Holiday";
    perSecond.isTacted = false;
    perSecond.costs = "0.001";
    tariff.intervals = {day, perSecond};
    // The tariff keys come in a fixed order: pricing, currency, holidays, names. Each interval
    // then writes its times, its days, isTacted and its cost keys, in that order.
    EXPECT_EQ(tariffFileText(tariff),
              "# Made by hand.\n"
              "pricing=tacts\n"
              "currency=CHF\n"
              "holidays=x-holidays.properties\n"
              "names=day, holiday\n"
              "\n"
              "# the day\n"
              "day.startTime=08:00:00\n"
              "day.endTime=17:59:59\n"
              "day.startDay=Monday\n"
              "day.endDay=Friday\n"
              "day.isTacted=true\n"
              "day.tactDuration=60\n"
              "day.costs=0.06\n"
              "day.connectionFee=0.1\n"
              "day.minimumCosts=0.25\n"
              "day.fromSecond=600\n"
              "\n"
              "holiday.startTime=00:00:00\n"
              "holiday.endTime=23:59:59\n"
              "holiday.startDay=Holiday\n"
              "holiday.endDay=Holiday\n"
              "holiday.isTacted=false\n"
              "holiday.costs=0.001\n");
}

} // namespace
