/*
 * Tests for TTDateTime, a persistent wrapper around a TDateTime day count. millisecondsBetween is
 * checked across midnight, across the date epoch, at the 32-bit limit, and with infinities and
 * NaN, where the result is clamped to the range 0 to 2147483647. timeOfDay returns the forward
 * fraction of the day. toString follows the global format settings, which a fixture sets and then
 * restores. The object file form holds the raw 8-byte double.
 */
#include "basis/TTDateTime.h"

#include "basis/TFile.h"
#include "basis/TString.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using platform::encodeDateTime;
using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t largest = 2147483647;

// A time on one fixed day, so the cases differ only in hours, minutes, seconds and milliseconds.
TDateTime at(int h, int n, int s, int z)
{
    return encodeDateTime(2024, 3, 15, h, n, s, z);
}

TEST(TTDateTimeTest, MillisecondsBetween)
{
    const TDateTime day = encodeDateTime(2024, 3, 15, 0, 0, 0, 0);
    // A later time before the earlier one, or NaN on either side, gives 0. Any difference above
    // 2147483647 ms, infinite ones included, is clamped to that value.
    const struct {
        const char* name;
        TDateTime later;
        TDateTime earlier;
        int32_t expected;
    } cases[] = {
        {"same day", at(10, 0, 1, 500), at(10, 0, 0, 0), 1500},
        {"swapped", at(10, 0, 0, 0), at(10, 0, 1, 500), 0},
        {"equal", at(10, 0, 0, 0), at(10, 0, 0, 0), 0},
        {"over midnight", encodeDateTime(2024, 3, 16, 0, 0, 0, 1), at(23, 59, 59, 999), 2},
        {"days and time", encodeDateTime(2024, 3, 17, 1, 2, 3, 4), day,
         2 * 86'400'000 + 3'723'004},
        {"one millisecond", at(0, 0, 0, 1), day, 1},
        // A difference just short of a whole day rounds to the full day.
        {"rounds up to a day", day + 1 - 1e-10, day, 86'400'000},
        // Before 1899-12-30 the stored value runs backwards within a day.
        {"across the epoch", encodeDateTime(1899, 12, 30, 6, 0, 0, 0),
         encodeDateTime(1899, 12, 29, 18, 0, 0, 0), 12 * 3'600'000},
        // The largest difference a 32-bit result holds, and the first beyond.
        {"largest", day + 2147483647.0 / 86'400'000, day, largest},
        {"too large", day + 2147483648.0 / 86'400'000, day, largest},
        {"a year", day + 365, day, largest},
        {"infinite", inf, 0, largest},
        {"from minus infinity", 0, -inf, largest},
        {"to minus infinity", -inf, 0, 0},
        {"not a number", nan, 0, 0},
        {"from not a number", 1, nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TTDateTime::millisecondsBetween(c.later, c.earlier), c.expected);
    }
}

TEST(TTDateTimeTest, TimeOfDayIsTheForwardFraction)
{
    // 06:00 is a quarter of the day. On the day before 1899-12-30, 18:00 still gives 0.75, counted
    // forward from midnight even though the stored value runs backwards. A whole number, NaN and
    // infinity all give 0.
    EXPECT_DOUBLE_EQ(TTDateTime(encodeDateTime(2024, 3, 15, 6, 0, 0, 0)).timeOfDay(), 0.25);
    EXPECT_DOUBLE_EQ(TTDateTime(encodeDateTime(1899, 12, 29, 18, 0, 0, 0)).timeOfDay(), 0.75);
    EXPECT_EQ(TTDateTime(45000).timeOfDay(), 0);
    EXPECT_EQ(TTDateTime(nan).timeOfDay(), 0);
    EXPECT_EQ(TTDateTime(inf).timeOfDay(), 0);
}

class TTDateTimeTextTest : public ::testing::Test {
protected:
    // Fixes a known date and time format, saving the global settings first so that TearDown can
    // put them back for the other tests.
    void SetUp() override
    {
        saved_ = platform::formatSettings();
        auto& fs = platform::formatSettings();
        fs.shortDateFormat = "dd/mm/yyyy";
        fs.dateSeparator = '.';
        fs.longTimeFormat = "hh:nn:ss";
        fs.timeSeparator = ':';
    }
    void TearDown() override { platform::formatSettings() = saved_; }

private:
    platform::FormatSettings saved_;
};

TEST_F(TTDateTimeTextTest, ShortDateThenLongTimeWithoutMidnight)
{
    // The '/' in the date format prints as the configured separator '.', and the long time format
    // follows the date after a blank.
    EXPECT_EQ(TTDateTime(encodeDateTime(2024, 3, 5, 14, 7, 9, 0)).toString(),
              "05.03.2024 14:07:09");
    // Exactly midnight prints the date alone.
    EXPECT_EQ(TTDateTime(encodeDateTime(2024, 3, 5, 0, 0, 0, 0)).toString(), "05.03.2024");
    // One millisecond past midnight is no longer midnight.
    EXPECT_EQ(TTDateTime(encodeDateTime(2024, 3, 5, 0, 0, 0, 1)).toString(),
              "05.03.2024 00:00:00");
}

TEST(TTDateTimeTest, EqualityAndClone)
{
    // Equality compares the stored double exactly and only against another TTDateTime; a TString
    // with the same digits is unequal.
    const TTDateTime a(45000.5);
    const TTDateTime b(45000.5);
    const TTDateTime c(45000.25);
    const TString text("45000.5");
    EXPECT_TRUE(a.equals(&b));
    EXPECT_FALSE(a.equals(&c));
    EXPECT_FALSE(a.equals(&text));
    EXPECT_FALSE(a.equals(nullptr));
    const auto copy = a.clone();
    EXPECT_NE(copy.get(), &a);
    EXPECT_TRUE(copy->equals(&a));
    EXPECT_EQ(dynamic_cast<TTDateTime&>(*copy).dateTimeValue(), 45000.5);
}

TEST(TTDateTimeTest, RoundTripThroughObjectFile)
{
    TempDir dir;
    const std::string path = dir.file("d.bin");
    const TDateTime value = encodeDateTime(2024, 2, 29, 23, 59, 59, 999);
    {
        TTDateTime stamp(value);
        TFile file(path, true, "");
        file.writeTPObject(stamp);
    }
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8); // the build machine is little-endian
    // The class name comes with its length, then an 8-byte frame holding the double's bytes as it
    // sits in memory.
    EXPECT_EQ(readFile(path), le32(10) + "TTDateTime" + le32(8) + bytes);

    TFile file(path, false, "");
    const auto back = file.readTPObject();
    const auto* stamp = dynamic_cast<TTDateTime*>(back.get());
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->dateTimeValue(), value);
}

} // namespace
