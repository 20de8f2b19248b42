/*
 * Checks the number and time conversions that read formatSettings(), process-wide settings whose
 * separators, date and time formats and AM/PM strings the fixture saves before each test and
 * restores after it. strToInt, strToFloat and strToTime accept only the whole text and otherwise
 * throw EConvertError with a fixed message; floatToStr writes with the set decimal separator. Two
 * tests build locales with localedef in a temporary directory, found through LOCPATH, and skip
 * when that fails. One checks that the process locale does not change the conversions, the other
 * that loadFormatSettingsFromLocale takes its settings from the environment's locale.
 */
#include "platform/FormatSettings.h"

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cstdlib>
#include <limits>

using namespace platform;

namespace {

// Keeps the process-wide settings of one test from the others.
class FormatSettingsTest : public ::testing::Test {
protected:
    // The whole settings are copied, so any field a test changes is put back.
    void SetUp() override { saved_ = formatSettings(); }
    void TearDown() override { formatSettings() = saved_; }

private:
    FormatSettings saved_;
};

TEST_F(FormatSettingsTest, StrToInt)
{
    // Leading zeros and a sign are accepted, and both ends of the 32-bit int range are read
    // exactly.
    const struct {
        const char* text;
        int value;
    } good[] = {{"0", 0},      {"-0", 0},         {"+5", 5},
                {"007", 7},    {"2147483647", 2147483647},
                {"-2147483648", std::numeric_limits<int>::min()}};
    for (const auto& c : good)
        EXPECT_EQ(strToInt(c.text), c.value) << c.text;

    // Rejected: empty or sign-only text, surrounding spaces, fractions, hex, values one past
    // either end of the range, and trailing characters.
    for (const char* bad : {"", "-", "+", " 1", "1 ", "1.0", "0x10", "2147483648",
                            "-2147483649", "99999999999999999999999", "1-"}) {
        EXPECT_EQ(testsupport::messageOf<EConvertError>([&] { strToInt(bad); }),
                  "'" + std::string(bad) + "' is not a valid integer value");
    }
}

TEST_F(FormatSettingsTest, StrToFloatFollowsTheDecimalSeparator)
{
    // The separator in the settings decides which character marks the fraction; either side of it
    // may be empty (".5", "5.") and the exponent takes e or E.
    const struct {
        char separator;
        const char* text;
        double value;
    } good[] = {
        {'.', "1.5", 1.5},   {'.', "-0.25", -0.25}, {'.', "+3", 3},     {'.', ".5", 0.5},
        {'.', "5.", 5},      {'.', "1e3", 1000},    {'.', "1.5E-2", 0.015},
        {',', "1,5", 1.5},   {',', "-0,05", -0.05}, {',', "2", 2},      {',', "1,5e2", 150},
    };
    for (const auto& c : good) {
        formatSettings().decimalSeparator = c.separator;
        EXPECT_DOUBLE_EQ(strToFloat(c.text), c.value) << c.text;
    }

    // Also rejected: the other separator, a lone separator, an exponent with no digits, the words
    // nan and inf, a value too large for a double (1e400) and hex float notation.
    const struct {
        char separator;
        const char* text;
    } bad[] = {
        {'.', "1,5"}, {',', "1.5"}, {'.', ""},   {'.', "."},    {'.', "e5"},  {'.', "1e"},
        {'.', "1e+"}, {'.', " 1"},  {'.', "1 "}, {'.', "1.2.3"}, {'.', "nan"}, {'.', "inf"},
        {'.', "1e400"}, {'.', "0x1p3"},
    };
    for (const auto& c : bad) {
        formatSettings().decimalSeparator = c.separator;
        EXPECT_EQ(testsupport::messageOf<EConvertError>([&] { strToFloat(c.text); }),
                  "'" + std::string(c.text) + "' is not a valid floating point value");
    }
}

TEST_F(FormatSettingsTest, FloatToStr)
{
    formatSettings().decimalSeparator = ',';
    EXPECT_EQ(floatToStr(1.5), "1,5");
    EXPECT_EQ(floatToStr(-0.05), "-0,05");
    EXPECT_EQ(floatToStr(3), "3");
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet it is written as "0,3".
    EXPECT_EQ(floatToStr(0.1 + 0.2), "0,3");
    formatSettings().decimalSeparator = '.';
    EXPECT_EQ(floatToStr(1234567.125), "1234567.125");
    // Large values switch to exponent form, 1e20 as "1e+20", while 1234567.125 is written in full;
    // 2.0 / 3 written and read back must match within EXPECT_DOUBLE_EQ's tolerance.
    EXPECT_EQ(floatToStr(1e20), "1e+20");
    EXPECT_DOUBLE_EQ(strToFloat(floatToStr(2.0 / 3)), 2.0 / 3);
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Remembers whether the variable existed and its old value, so that the destructor can restore
    // it or unset it.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Builds the locale "name" from its source in dir (found with LOCPATH=dir).
void buildLocale(const testsupport::TempDir& dir, const std::string& name,
                 const std::string& source)
{
    // localedef -c writes the locale even when there are warnings; its output is discarded and its
    // status ignored, so a failure only shows later, when the locale cannot be loaded.
    testsupport::writeFile(dir.file(name + ".src"), source);
    const std::string command = "localedef -c -i '" + dir.file(name + ".src") + "' '"
        + dir.file(name) + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
}

// The toolkit sets the process locale from the environment on start-up; a
// locale whose decimal point is a comma must not change how numbers are
// read or written. The locale is built on the spot (LC_NUMERIC alone).
TEST_F(FormatSettingsTest, ConversionsIgnoreTheProcessLocale)
{
    testsupport::TempDir dir;
    buildLocale(dir, "comma",
                "LC_NUMERIC\n"
                "decimal_point \",\"\n"
                "thousands_sep \".\"\n"
                "grouping 3;3\n"
                "END LC_NUMERIC\n");
    ScopedEnvironment path("LOCPATH", dir.path());
    // setlocale returns null when the locale cannot be loaded from LOCPATH, and the test then
    // skips.
    const bool switched = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    if (!switched)
        GTEST_SKIP() << "cannot build a locale with a decimal comma";

    formatSettings().decimalSeparator = '.';
    const double read = strToFloat("0.05");
    const std::string written = floatToStr(1.5);
    formatSettings().decimalSeparator = ',';
    const double readComma = strToFloat("0,05");
    const std::string writtenComma = floatToStr(1.5);

    // The C locale is restored before the checks, so a failing expectation does not leave the
    // comma locale in place for later tests.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(read, 0.05);
    EXPECT_EQ(written, "1.5");
    EXPECT_DOUBLE_EQ(readComma, 0.05);
    EXPECT_EQ(writtenComma, "1,5");
}

// The settings start out from the locale of the environment.
TEST_F(FormatSettingsTest, SettingsFromTheLocale)
{
    {
        // LC_ALL is set only around the load; the loaded settings stay after the variable is
        // restored.
        ScopedEnvironment all("LC_ALL", "C");
        loadFormatSettingsFromLocale();
    }
    const FormatSettings c = formatSettings();
    EXPECT_EQ(c.decimalSeparator, '.');
    EXPECT_EQ(c.dateSeparator, '/');
    EXPECT_EQ(c.shortDateFormat, "mm/dd/yy");
    EXPECT_EQ(c.timeSeparator, ':');
    EXPECT_EQ(c.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(c.timeAMString, "AM");
    EXPECT_EQ(c.timePMString, "PM");

    testsupport::TempDir dir;
    buildLocale(dir, "dotted",
                "LC_NUMERIC\n"
                "decimal_point \",\"\n"
                "thousands_sep \".\"\n"
                "grouping 3;3\n"
                "END LC_NUMERIC\n"
                "LC_TIME\n"
                "d_fmt \"%d.%m.%Y\"\n"
                "t_fmt \"%H.%M.%S\"\n"
                "am_pm \"vorm.\";\"nachm.\"\n"
                "END LC_TIME\n");
    {
        ScopedEnvironment path("LOCPATH", dir.path());
        ScopedEnvironment all("LC_ALL", "dotted");
        loadFormatSettingsFromLocale();
    }
    const FormatSettings& fs = formatSettings();
    // A decimal separator that is not ',' means the locale was not built or found, so the test
    // skips.
    if (fs.decimalSeparator != ',')
        GTEST_SKIP() << "cannot build a locale";
    EXPECT_EQ(fs.dateSeparator, '.');
    // The d_fmt "%d.%m.%Y" becomes "dd/mm/yyyy" with '.' as the date separator: '/' in the format
    // stands for dateSeparator, as the output "05.03.2024" shows, and the time format works the
    // same way.
    EXPECT_EQ(fs.shortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(fs.timeSeparator, '.');
    EXPECT_EQ(fs.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(fs.timeAMString, "vorm.");
    EXPECT_EQ(fs.timePMString, "nachm.");
    EXPECT_EQ(dateTimeToString(encodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "05.03.2024 14.07.09");
    // strToTime uses the loaded time separator too, reading "14.07" as 14:07:00.
    EXPECT_DOUBLE_EQ(strToTime("14.07"), encodeTime(14, 7, 0, 0));
}

TEST_F(FormatSettingsTest, StrToTime)
{
    // "12:00 AM" is midnight and "12:00 PM" is noon; the AM/PM suffix may follow with or without a
    // space and in either case.
    const struct {
        char separator;
        const char* text;
        int h, n, s;
    } good[] = {
        {':', "08:30", 8, 30, 0},    {':', "8:05:09", 8, 5, 9},   {':', "23:59:59", 23, 59, 59},
        {':', "00:00", 0, 0, 0},     {':', "12:00 AM", 0, 0, 0},  {':', "12:00 PM", 12, 0, 0},
        {':', "1:15 pm", 13, 15, 0}, {':', "11:59:58AM", 11, 59, 58},
        {'.', "17.45", 17, 45, 0},   {'.', "17.45.30", 17, 45, 30},
    };
    for (const auto& c : good) {
        formatSettings().timeSeparator = c.separator;
        EXPECT_DOUBLE_EQ(strToTime(c.text), encodeTime(c.h, c.n, c.s, 0)) << c.text;
    }

    // Rejected: hours of 24 or more, minutes or seconds of 60, missing parts, more than three
    // fields, hours over 12 or of 0 with AM/PM, an unknown suffix, the wrong separator, letters
    // and a huge hour.
    const struct {
        char separator;
        const char* text;
    } bad[] = {
        {':', ""},        {':', "8"},        {':', "24:00"},    {':', "12:60"},
        {':', "12:00:60"}, {':', "12:"},      {':', ":30"},      {':', "1:2:3:4"},
        {':', "13:00 PM"}, {':', "0:30 AM"},  {':', "12:00 XM"}, {':', "12.00"},
        {'.', "12:00"},   {':', "a:b"},      {':', "99999:00"},
    };
    for (const auto& c : bad) {
        formatSettings().timeSeparator = c.separator;
        EXPECT_EQ(testsupport::messageOf<EConvertError>([&] { strToTime(c.text); }),
                  "'" + std::string(c.text) + "' is not a valid time");
    }
}

TEST_F(FormatSettingsTest, AmPmStringsOfTheSettings)
{
    // The English AM and PM are still accepted beside the strings of the settings, as "3:00 PM"
    // shows.
    formatSettings().timeAMString = "VORM";
    formatSettings().timePMString = "NACHM";
    EXPECT_DOUBLE_EQ(strToTime("3:00 nachm"), encodeTime(15, 0, 0, 0));
    EXPECT_DOUBLE_EQ(strToTime("3:00 PM"), encodeTime(15, 0, 0, 0));
    EXPECT_DOUBLE_EQ(strToTime("3:00 vorm"), encodeTime(3, 0, 0, 0));
    // Locales give these strings in either case; the text matches them
    // without regard to it.
    formatSettings().timeAMString = "vorm.";
    formatSettings().timePMString = "nachm.";
    // With a trailing dot in the settings, the dot is part of the text that must match.
    EXPECT_DOUBLE_EQ(strToTime("3:00 nachm."), encodeTime(15, 0, 0, 0));
    EXPECT_DOUBLE_EQ(strToTime("3:00 VORM."), encodeTime(3, 0, 0, 0));
}

} // namespace
