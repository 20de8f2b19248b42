/*
 * Tests THolidays: its Easter Sunday computation against Python's dateutil for the years 1583 to
 * 4099, each date form of a holiday file marking exactly its days, and the refusal of malformed
 * files with an IllegalPropertyValueException naming key, value and file. It also checks that
 * several loaded files add up. Date cases build the properties in memory line by line; error and
 * multi-file cases go through real files in a temporary directory.
 */
#include "calc/THolidays.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Easter Sunday of every year from 1583 to 4099 against python3-dateutil's
// (an implementation of its own, from Debian).
TEST(EasterSunday, AgreesWithDateutilFrom1583To4099)
{
    // Python prints one "year month day" line per year. Its stderr is discarded, so a missing
    // interpreter or module gives empty output and the test is skipped rather than failed.
    const char* command =
        "/usr/bin/python3 -c 'from dateutil.easter import easter\n"
        "for y in range(1583, 4100):\n"
        "    d = easter(y)\n"
        "    print(y, d.month, d.day)' 2>/dev/null";
    // pclose as the deleter closes the pipe on every way out, including the ASSERT and the skip.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command, "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, n);
    if (output.empty())
        GTEST_SKIP() << "/usr/bin/python3 with dateutil (Debian package python3-dateutil) is missing";
    std::istringstream lines(output);
    int year = 0, month = 0, day = 0;
    int compared = 0;
    while (lines >> year >> month >> day) {
        int m = 0, d = 0;
        calc::easterSunday(year, m, d);
        // Month and day are folded into one number, April 5 into 405 for example, so a mismatch
        // shows both fields at once.
        EXPECT_EQ(m * 100 + d, month * 100 + day) << year;
        ++compared;
    }
    // Every year must have been read, 2517 lines, so output that stops early fails the test.
    EXPECT_EQ(compared, 4099 - 1583 + 1);
}

struct DateCase {
    const char* name;
    const char* entry; // the holiday's keys, after "h."
    int year, month, day;
    bool holiday;
};

// Lets gtest print a case by its name rather than as raw struct bytes.
void PrintTo(const DateCase& c, std::ostream* out)
{
    *out << c.name;
}

// Leap-day forms match only in leap years and never roll over to the neighbouring days. easter±n
// offsets count days from Easter Sunday of the same year. Weekday#n picks the nth such weekday of
// the month, or the nth from the end when n is negative. A fifth weekday the month lacks is not
// moved into the next month.
const DateCase dateCases[] = {
    {"EveryYear", "date=10-03", 2026, 10, 3, true},
    {"EveryYearNotTheDayAfter", "date=10-03", 2026, 10, 4, false},
    {"LeapDayInALeapYear", "date=02-29", 2028, 2, 29, true},
    {"LeapDayNotOnTheFirstOfMarch", "date=02-29", 2027, 3, 1, false},
    {"LeapDayNotOnThe28th", "date=02-29", 2027, 2, 28, false},
    {"OnceOnItsDay", "date=2026-06-15", 2026, 6, 15, true},
    {"OnceNotAYearLater", "date=2026-06-15", 2027, 6, 15, false},
    {"OnceOnALeapDay", "date=2028-02-29", 2028, 2, 29, true},
    {"EasterSunday", "date=easter", 2026, 4, 5, true},
    {"GoodFriday", "date=easter-2", 2026, 4, 3, true},
    {"EasterMonday", "date=easter+1", 2026, 4, 6, true},
    {"WhitMonday", "date=easter+50", 2026, 5, 25, true},
    {"EasterOfItsOwnYear", "date=easter-2", 2027, 4, 3, false},
    {"FourthThursdayOfNovember", "date=11-Thursday#4", 2026, 11, 26, true},
    {"NotTheThirdThursday", "date=11-Thursday#4", 2026, 11, 19, false},
    {"LastMondayOfMay", "date=05-Monday#-1", 2026, 5, 25, true},
    {"LastMondayOfMayIsNotTheFourth", "date=05-Monday#-1", 2026, 5, 18, false},
    {"SecondToLastSunday", "date=11-Sunday#-2", 2026, 11, 22, true},
    {"FifthMondayThatExists", "date=03-Monday#5", 2026, 3, 30, true},
    {"FifthMondayThatDoesNotExist", "date=02-Monday#5", 2026, 3, 2, false},
    {"FirstOfMonthIsTheFirstWeekday", "date=02-Monday#1", 2026, 2, 2, true},
    {"ValidFromItsFirstYear", "date=10-03\nh.validFrom=1990", 1990, 10, 3, true},
    {"NotBeforeValidFrom", "date=10-03\nh.validFrom=1990", 1989, 10, 3, false},
    {"ValidToItsLastYear", "date=10-03\nh.validTo=2000", 2000, 10, 3, true},
    {"NotAfterValidTo", "date=10-03\nh.validTo=2000", 2001, 10, 3, false},
};

class HolidayDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(HolidayDateTest, DateFormMarksExactlyItsDays)
{
    const DateCase& c = GetParam();
    TProperties properties;
    // The case text is appended after "h.", so an entry with "\nh.validFrom=..." becomes a second
    // property line.
    std::istringstream lines(std::string("names=h\nh.") + c.entry + "\n");
    for (std::string line; std::getline(lines, line);)
        properties.parseLine(line);
    THolidays holidays;
    // The file name given here is the one error messages would name.
    holidays.load(properties, "test.properties");
    EXPECT_EQ(holidays.isHoliday(c.year, c.month, c.day), c.holiday);
}

INSTANTIATE_TEST_SUITE_P(Forms, HolidayDateTest, ::testing::ValuesIn(dateCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    const char* file;    // the holiday file's text
    const char* message; // what the error says
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Messages are matched as substrings, and the test also requires the file's path in each message.
const BadCase badCases[] = {
    {"NoSuchDay", "names=h\nh.date=02-30\n", "Key: h.date=02-30 in the holiday file"},
    {"NoSuchMonth", "names=h\nh.date=13-01\n", "Key: h.date=13-01 in the holiday file"},
    {"NoLeapDayThatYear", "names=h\nh.date=2027-02-29\n", "Key: h.date=2027-02-29 in the"},
    {"EasterWithoutSign", "names=h\nh.date=easter2\n", "Key: h.date=easter2 in the"},
    {"EasterTooFar", "names=h\nh.date=easter+400\n", "Key: h.date=easter+400 in the"},
    {"UnknownWeekday", "names=h\nh.date=11-Funday#4\n", "Key: h.date=11-Funday#4 in the"},
    {"SixthWeekday", "names=h\nh.date=11-Thursday#6\n", "Key: h.date=11-Thursday#6 in the"},
    {"ZerothWeekday", "names=h\nh.date=11-Thursday#0\n", "Key: h.date=11-Thursday#0 in the"},
    {"SignedMonth", "names=h\nh.date=+1-05\n", "Key: h.date=+1-05 in the"},
    {"YearThatIsNoNumber", "names=h\nh.date=01-01\nh.validFrom=MCM\n", "Key: h.validFrom=MCM in the"},
    {"MissingDate", "names=h, i\nh.date=01-01\n", "Key: i.date not found in the holiday file"},
    {"MissingNames", "h.date=01-01\n", "Key: names not found in the holiday file"},
};

class HolidayFileRefusedTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(HolidayFileRefusedTest, ErrorNamesFileKeyAndValue)
{
    const BadCase& c = GetParam();
    const testsupport::TempDir dir;
    testsupport::writeFile(dir.file("holidays.properties"), c.file);
    const std::string message = testsupport::messageOf<IllegalPropertyValueException>(
        [&] { THolidays().load(dir.file("holidays.properties")); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find(dir.file("holidays.properties")), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Values, HolidayFileRefusedTest, ::testing::ValuesIn(badCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(THolidays, SeveralFilesAddUp)
{
    const testsupport::TempDir dir;
    testsupport::writeFile(dir.file("a.properties"), "names=a\na.date=01-01\n");
    testsupport::writeFile(dir.file("b.properties"), "names=b\nb.date=12-25\n");
    THolidays holidays;
    holidays.load(dir.file("a.properties"));
    // A second load adds to the first instead of replacing it: holidays from both files hold,
    // whatever the year.
    holidays.load(dir.file("b.properties"));
    EXPECT_TRUE(holidays.isHoliday(2026, 1, 1));
    EXPECT_TRUE(holidays.isHoliday(2027, 12, 25));
    EXPECT_FALSE(holidays.isHoliday(2027, 12, 24));
    // A file that does not exist is refused with the same exception type and this exact message.
    EXPECT_EQ(testsupport::messageOf<IllegalPropertyValueException>(
                  [&] { holidays.load(dir.file("c.properties")); }),
              "THolidays: the holiday file " + dir.file("c.properties") + " does not exist.");
}

} // namespace
