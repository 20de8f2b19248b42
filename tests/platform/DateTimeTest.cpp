/*
 * Checks the date-time value: a double that counts days from 1899-12-30, with its fraction as the
 * time of day. The checks cover encoding and decoding, rounding to the millisecond, validation,
 * weekdays and formatting. text turns DateTimeParts into a fixed-width string, so that a mismatch
 * shows every field, and parts builds them from numbers. The format tests change the shared
 * formatSettings in SetUp and copy the saved settings back in TearDown, so later tests see the
 * values from before.
 */
#include "platform/DateTime.h"

#include "platform/Exception.h"
#include "platform/FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

using namespace platform;

namespace {

std::string text(const DateTimeParts& p)
{
    // 64 bytes hold the 23 characters of the format even when a field is wider than its width, for
    // example a negative value.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month,
                  p.day, p.hour, p.minute, p.second, p.millisecond);
    return buffer;
}

// The time fields default to 0, so parts(y, m, d) means midnight.
DateTimeParts parts(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    DateTimeParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = h;
    p.minute = n;
    p.second = s;
    p.millisecond = z;
    return p;
}

TEST(DateTimeTest, KnownValues)
{
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and earlier dates are negative.
    EXPECT_EQ(encodeDate(1899, 12, 30), 0);
    EXPECT_EQ(encodeDate(1899, 12, 31), 1);
    EXPECT_EQ(encodeDate(1900, 1, 1), 2);
    EXPECT_EQ(encodeDate(1899, 12, 29), -1);
    EXPECT_EQ(encodeDate(2000, 1, 1), 36526);
    EXPECT_EQ(encodeDate(1, 1, 1), -693593);
    EXPECT_EQ(encodeDate(9999, 12, 31), 2958465);
    EXPECT_DOUBLE_EQ(encodeTime(6, 0, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(encodeTime(18, 0, 0, 0), 0.75);
    // Before 1899-12-30 the time of day still counts forward from midnight.
    EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
    // In -1.25 the whole part -1 is the date 1899-12-29. The magnitude of the fraction, 0.25, is
    // the time forward from midnight, 06:00.
    EXPECT_EQ(text(decodeDateTime(-1.25)), "1899-12-29 06:00:00.000");
    // -2.75 splits into day -2 (1899-12-28) and 0.75 of a day, 18:00.
    EXPECT_EQ(text(decodeDateTime(-2.75)), "1899-12-28 18:00:00.000");
}

TEST(DateTimeTest, EncodeAndDecodeAreExactInverses)
{
    const DateTimeParts samples[] = {
        parts(1899, 12, 30),
        parts(1899, 12, 29, 23, 59, 59, 999),
        parts(1899, 12, 29, 0, 0, 0, 1),
        parts(1899, 1, 1, 12, 30, 15, 500),
        parts(1800, 2, 28, 6, 7, 8, 9),
        parts(1600, 2, 29, 1, 2, 3, 4),
        parts(1, 1, 1, 0, 0, 0, 1),
        parts(1900, 2, 28, 23, 59, 59, 999),
        parts(1900, 3, 1),
        parts(2000, 2, 29, 12, 0, 0, 0),
        parts(2024, 12, 31, 23, 59, 59, 999),
        parts(9999, 12, 31, 23, 59, 59, 999),
    };
    // Each sample is decoded three ways: as a whole, split into date and time, and through dateOf
    // and timeOf. All must agree with the parts it was built from.
    for (const auto& p : samples) {
        SCOPED_TRACE(text(p));
        const TDateTime value =
            encodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
        EXPECT_EQ(text(decodeDateTime(value)), text(p));
        int y, m, d, h, n, s, z;
        decodeDate(value, y, m, d);
        decodeTime(value, h, n, s, z);
        EXPECT_EQ(text(parts(y, m, d, h, n, s, z)), text(p));
        // dateOf must keep only the date at midnight, also for values before the epoch, such as
        // 1899-12-29 23:59:59.999.
        EXPECT_EQ(text(decodeDateTime(dateOf(value))), text(parts(p.year, p.month, p.day)));
        // timeOf must give the positive time of day even when the value is negative.
        EXPECT_DOUBLE_EQ(timeOf(value), encodeTime(p.hour, p.minute, p.second, p.millisecond));
    }
}

TEST(DateTimeTest, EveryDayAroundTheEpochAndEveryMillisecondOfASecond)
{
    // Every day of 1896 .. 1903 at a time of day that needs all the digits.
    for (TDateTime day = encodeDate(1896, 1, 1); day <= encodeDate(1903, 12, 31); day += 1) {
        const DateTimeParts date = decodeDateTime(day);
        const TDateTime value =
            encodeDateTime(date.year, date.month, date.day, 13, 57, 31, 987);
        const DateTimeParts back = decodeDateTime(value);
        ASSERT_EQ(text(back), text(parts(date.year, date.month, date.day, 13, 57, 31, 987)));
        ASSERT_EQ(encodeDate(back.year, back.month, back.day), day);
    }
    // At 23:59:59 the fraction is close to 1, so a rounding slip would show as a wrong millisecond
    // or the next day. 1850 gives a negative value and 2024 a positive one.
    for (int ms = 0; ms < 1000; ++ms) {
        for (const int year : {1850, 2024}) {
            const TDateTime value = encodeDateTime(year, 6, 1, 23, 59, 59, ms);
            ASSERT_EQ(decodeDateTime(value).millisecond, ms) << year;
            ASSERT_EQ(decodeDateTime(value).day, 1) << year;
        }
    }
}

TEST(DateTimeTest, RoundingToTheMillisecondCarriesIntoTheNextDay)
{
    // 0.99999999999 of a day falls short of midnight by under a microsecond, so rounding to the
    // millisecond must carry into 2024-02-29.
    const TDateTime almost = encodeDate(2024, 2, 28) + 0.99999999999;
    EXPECT_EQ(text(decodeDateTime(almost)), "2024-02-29 00:00:00.000");
    // encodeDate(1899, 12, 28) is -2, so -2.99999999999 is 1899-12-28 with the time nearly at
    // midnight, which rounds up to 1899-12-29.
    const TDateTime before = encodeDate(1899, 12, 28) - 0.99999999999;
    EXPECT_EQ(text(decodeDateTime(before)), "1899-12-29 00:00:00.000");
}

TEST(DateTimeTest, InvalidPartsRaise)
{
    // The bad rows include 1900-02-29 (a century year that is not a leap year), years 0 and 10000,
    // and each time field one past its range or below 0.
    const int bad[][7] = {
        {2023, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0},
        {2024, 0, 1, 0, 0, 0, 0},  {2024, 4, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0, 0},
        {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000},
        {2024, 1, 1, -1, 0, 0, 0},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(text(parts(b[0], b[1], b[2], b[3], b[4], b[5], b[6])));
        EXPECT_THROW(encodeDateTime(b[0], b[1], b[2], b[3], b[4], b[5], b[6]), EConvertError);
    }
}

TEST(DateTimeTest, ValuesOutsideTheCalendarDecodeWithoutFailing)
{
    // NaN, the infinities and huge values must decode to a year from 1 to 9999 and a weekday from
    // 1 to 7, and must format without throwing.
    for (const double value : {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        SCOPED_TRACE(value);
        const DateTimeParts p = decodeDateTime(value);
        EXPECT_GE(p.year, 1);
        EXPECT_LE(p.year, 9999);
        EXPECT_GE(dayOfTheWeek(value), 1);
        EXPECT_LE(dayOfTheWeek(value), 7);
        EXPECT_NO_THROW(dateTimeToString(value));
    }
}

TEST(DateTimeTest, LeapYearsAndDaysInMonth)
{
    const struct {
        int year;
        bool leap;
    } years[] = {{1600, true}, {1700, false}, {1900, false}, {2000, true},
                 {2023, false}, {2024, true}, {2100, false}, {4, true}};
    for (const auto& y : years) {
        EXPECT_EQ(isLeapYear(y.year), y.leap) << y.year;
        EXPECT_EQ(daysInMonth(y.year, 2), y.leap ? 29 : 28) << y.year;
    }
    const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(daysInMonth(2023, month), days[month - 1]) << month;
    // A month outside 1..12 gives 0 instead of throwing.
    EXPECT_EQ(daysInMonth(2023, 0), 0);
    EXPECT_EQ(daysInMonth(2023, 13), 0);
}

TEST(DateTimeTest, IsoWeekday)
{
    // Days are numbered the ISO way, Monday 1 to Sunday 7. For negative values with a fraction,
    // such as 1899-12-29 18:00 (-0.75), the date part decides the day.
    const struct {
        TDateTime value;
        int weekday;
    } cases[] = {
        {encodeDateTime(2024, 3, 11, 0, 0, 0, 0), 1},   // Monday
        {encodeDateTime(2024, 3, 17, 23, 59, 59, 999), 7}, // Sunday
        {encodeDate(1899, 12, 30), 6},                  // Saturday
        {encodeDateTime(1899, 12, 29, 18, 0, 0, 0), 5}, // Friday
        {encodeDateTime(1899, 12, 24, 12, 0, 0, 0), 7}, // Sunday
        {encodeDate(1, 1, 1), 1},                       // Monday
        {encodeDate(2000, 2, 29), 2},                   // Tuesday
    };
    for (const auto& c : cases)
        EXPECT_EQ(dayOfTheWeek(c.value), c.weekday) << text(decodeDateTime(c.value));
}

class DateTimeFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // formatSettings() returns the shared settings by reference, so a copy is kept before
        // anything is changed.
        saved_ = formatSettings();
        FormatSettings& fs = formatSettings();
        fs.dateSeparator = '.';
        fs.timeSeparator = ':';
        // In these patterns '/' prints dateSeparator and ':' prints timeSeparator, which is why
        // "d/m/yy" gives "5.3.24".
        fs.shortDateFormat = "dd/mm/yyyy";
        fs.longTimeFormat = "hh:nn:ss";
        fs.timeAMString = "vorm.";
        fs.timePMString = "nachm.";
    }
    void TearDown() override { formatSettings() = saved_; }

private:
    FormatSettings saved_;
};

TEST_F(DateTimeFormatTest, Patterns)
{
    const TDateTime afternoon = encodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    const TDateTime morning = encodeDateTime(1899, 12, 29, 0, 30, 0, 0);
    const struct {
        const char* pattern;
        TDateTime value;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", afternoon, "2024-03-05 14:07:09.045"},
        {"d/m/yy", afternoon, "5.3.24"},
        {"dd/mm/yyyy", morning, "29.12.1899"},
        {"hh:mm", afternoon, "14:07"},
        {"h:n:s.z", afternoon, "14:7:9.45"},
        {"h:mm am/pm", afternoon, "2:07 pm"},
        {"hh:mm AM/PM", morning, "12:30 AM"},
        {"hh:nn ampm", afternoon, "02:07 nachm."},
        {"hh:nn ampm", morning, "12:30 vorm."},
        {"'at' hh \"o'clock\"", afternoon, "at 14 o'clock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDateTime(c.pattern, c.value), c.expected) << c.pattern;
}

TEST_F(DateTimeFormatTest, DateAndTimeTexts)
{
    const TDateTime afternoon = encodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    // dateTimeToString leaves out the time when it is exactly midnight, as in the next two checks.
    EXPECT_EQ(dateToString(afternoon), "05.03.2024");
    EXPECT_EQ(timeToString(afternoon), "14:07:09");
    EXPECT_EQ(dateTimeToString(afternoon), "05.03.2024 14:07:09");
    EXPECT_EQ(dateTimeToString(encodeDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(dateTimeToString(encodeDate(1899, 12, 29)), "29.12.1899");
    EXPECT_EQ(dateTimeToString(encodeDateTime(1899, 12, 29, 18, 0, 0, 0)), "29.12.1899 18:00:00");

    // Changes made inside the test are undone by TearDown like the others.
    formatSettings().shortDateFormat = "yyyy/mm/dd";
    formatSettings().dateSeparator = '-';
    formatSettings().longTimeFormat = "hh:nn";
    formatSettings().timeSeparator = '.';
    EXPECT_EQ(dateTimeToString(afternoon), "2024-03-05 14.07");
}

TEST(DateTimeTest, NowIsAPlausibleLocalTime)
{
    // now() must fall between 2020 and 9999, and a second call must not be earlier than the first.
    const TDateTime first = now();
    EXPECT_GT(first, encodeDate(2020, 1, 1));
    EXPECT_LT(first, encodeDate(9999, 1, 1));
    EXPECT_GE(now(), first);
}

} // namespace
