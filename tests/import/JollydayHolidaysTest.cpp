/*
 * Checks the import of holiday tables in the jollyday XML layout. readJollydayTable takes the XML
 * text, a file name used only to prefix messages, a slash path of region codes and optional years,
 * and returns a description, HolidayEntry values and a list of omissions; holidayFileText then
 * writes the entries as a properties text. The tests cover a whole country table, a nested region
 * narrowed to years, the refusals for bad regions or texts that are no table, and reading a table
 * out of the installed jar through jollydayTableFromJar.
 */
#include "import/ImportFormat.h"
#include "import/JollydayHolidays.h"

#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace imports;

namespace {

// A table in the layout of the library's files, made for this test.
const char* const testland =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<tns:Configuration hierarchy="tl" description="Testland" xmlns:tns="http://www.example.org/Holiday">
  <tns:Holidays>
    <tns:Fixed month="JANUARY" day="1" descriptionPropertiesKey="NEW_YEAR"/>
    <tns:Fixed month="JUNE" day="17" validFrom="1954" validTo="1990" descriptionPropertiesKey="UNITY"/>
    <tns:Fixed month="OCTOBER" day="3" validFrom="1990" descriptionPropertiesKey="UNITY"/>
    <tns:ChristianHoliday type="GOOD_FRIDAY"/>
    <tns:ChristianHoliday type="WHIT_MONDAY"/>
    <tns:ChristianHoliday type="EASTER" chronology="JULIAN"/>
    <tns:FixedWeekday which="LAST" weekday="MONDAY" month="MAY" descriptionPropertiesKey="MEMORIAL"/>
    <tns:FixedWeekday which="FOURTH" weekday="THURSDAY" month="NOVEMBER" descriptionPropertiesKey="THANKS"/>
    <tns:IslamicHoliday type="ID_AL_FITR"/>
    <tns:Fixed month="JULY" day="4" descriptionPropertiesKey="INDEPENDENCE">
      <tns:MovingCondition substitute="SATURDAY" with="PREVIOUS" weekday="FRIDAY"/>
    </tns:Fixed>
    <tns:Fixed month="MAY" day="9" every="EVEN_YEARS" descriptionPropertiesKey="FAIR"/>
  </tns:Holidays>
  <tns:SubConfigurations hierarchy="no" description="North">
    <tns:Holidays>
      <tns:Fixed month="NOVEMBER" day="1" descriptionPropertiesKey="ALL_SAINTS"/>
    </tns:Holidays>
    <tns:SubConfigurations hierarchy="ci" description="City">
      <tns:Holidays>
        <tns:Fixed day="15" month="AUGUST" descriptionPropertiesKey="ASSUMPTION_DAY"/>
      </tns:Holidays>
    </tns:SubConfigurations>
  </tns:SubConfigurations>
  <tns:SubConfigurations hierarchy="so" description="South"/>
</tns:Configuration>
)";

// With an empty region and no years only the top-level Holidays are read; the North, City and
// South SubConfigurations add nothing here.
TEST(JollydayHolidays, CountryTableBecomesHolidayEntries)
{
    // std::nullopt leaves each holiday's own validFrom and validTo as the table gives them, and no
    // years where it gives none.
    const HolidayTable table = readJollydayTable(testland, "Holidays_tl.xml", "", std::nullopt);
    EXPECT_EQ(table.description, "Testland");
    // Names come from the description key, or from the type for Christian holidays, lowercased
    // without underscores; a second UNITY becomes unity2. Dates take three forms: MM-DD for fixed
    // days, easter plus or minus days (Good Friday easter-2, Whit Monday easter+50), and
    // MM-Weekday#N, where LAST is written #-1. Each key becomes the entry's comment line.
    EXPECT_EQ(holidayFileText({}, table.holidays),
              "names=newyear, unity, unity2, goodfriday, whitmonday, memorial, thanks, independence\n"
              "\n# NEW_YEAR\nnewyear.date=01-01\n"
              "\n# UNITY\nunity.date=06-17\nunity.validFrom=1954\nunity.validTo=1990\n"
              "\n# UNITY\nunity2.date=10-03\nunity2.validFrom=1990\n"
              "\n# GOOD_FRIDAY\ngoodfriday.date=easter-2\n"
              "\n# WHIT_MONDAY\nwhitmonday.date=easter+50\n"
              "\n# MEMORIAL\nmemorial.date=05-Monday#-1\n"
              "\n# THANKS\nthanks.date=11-Thursday#4\n"
              "\n# INDEPENDENCE\nindependence.date=07-04\n");
    // Omissions follow the table's order and quote the element. The July 4 holiday is both kept as
    // an entry and listed here, since only its moving condition is dropped; the EVEN_YEARS one is
    // left out whole.
    EXPECT_EQ(table.omissions,
              (std::vector<std::string>{
                  "Holidays_tl.xml: left out <ChristianHoliday type=\"EASTER\">: Julian Easter has no date form",
                  "Holidays_tl.xml: left out <IslamicHoliday type=\"ID_AL_FITR\">: this kind of holiday has no "
                  "date form here",
                  "Holidays_tl.xml: left out <Fixed month=\"JULY\" day=\"4\" descriptionPropertiesKey=\"INDEPENDENCE\">: "
                  "kept on its date; the moving to another weekday has no form here",
                  "Holidays_tl.xml: left out <Fixed month=\"MAY\" day=\"9\" descriptionPropertiesKey=\"FAIR\">: held "
                  "EVEN_YEARS, not every year"}));
}

// A region adds every level down to it; the years cut the validity.
TEST(JollydayHolidays, NestedRegionAndYears)
{
    // "no/ci" walks down from the country to North and then to its City, and each level on the way
    // adds its holidays.
    const HolidayTable table =
        readJollydayTable(testland, "Holidays_tl.xml", "no/ci", std::make_pair(1980, 1985));
    // The descriptions of every level on the path are joined with " / ".
    EXPECT_EQ(table.description, "Testland / North / City");
    std::vector<std::string> lines;
    // Each entry is flattened to "name date from-to comment" so that the years and comments can be
    // compared in one list.
    for (const HolidayEntry& h : table.holidays)
        lines.push_back(h.name + " " + h.date + " " + std::to_string(h.validFrom) + "-" +
                        std::to_string(h.validTo) + " " + h.comment);
    // The years clip every entry: unity, valid 1954 to 1990, becomes 1980-1985, and unity2, valid
    // from 1990, falls outside and is dropped. Entries without years of their own take the whole
    // range. A region's entries carry its path in parentheses, "(no)" and "(no ci)".
    EXPECT_EQ(lines, (std::vector<std::string>{"newyear 01-01 1980-1985 NEW_YEAR",
                                               "unity 06-17 1980-1985 UNITY",
                                               "goodfriday easter-2 1980-1985 GOOD_FRIDAY",
                                               "whitmonday easter+50 1980-1985 WHIT_MONDAY",
                                               "memorial 05-Monday#-1 1980-1985 MEMORIAL",
                                               "thanks 11-Thursday#4 1980-1985 THANKS",
                                               "independence 07-04 1980-1985 INDEPENDENCE",
                                               "allsaints 11-01 1980-1985 ALL_SAINTS (no)",
                                               "assumptionday 08-15 1980-1985 ASSUMPTION_DAY (no ci)"}));
}

TEST(JollydayHolidays, RefusesWhatIsNoTableOrNoRegion)
{
    // A miss below the top names the parent path and lists only the codes found at that level.
    EXPECT_EQ(testsupport::messageOf<ImportFormatException>(
                  [] { readJollydayTable(testland, "Holidays_tl.xml", "no/xx", std::nullopt); }),
              "Holidays_tl.xml: no region 'xx' in no; there are: ci");
    EXPECT_EQ(testsupport::messageOf<ImportFormatException>(
                  [] { readJollydayTable(testland, "Holidays_tl.xml", "we", std::nullopt); }),
              "Holidays_tl.xml: no region 'we'; there are: no, so");
    // Well-formed XML whose root is not a Configuration is refused with its own message.
    EXPECT_EQ(testsupport::messageOf<ImportFormatException>(
                  [] { readJollydayTable("<a/>", "t.xml", "", std::nullopt); }),
              "t.xml: no holiday table (its root is no Configuration)");
    // Malformed XML must throw the same exception type; only that it throws is checked, not the
    // wording.
    EXPECT_NE(testsupport::messageOf<ImportFormatException>(
                  [] { readJollydayTable("<a>", "t.xml", "", std::nullopt); }),
              "no exception");
    // The country code is checked before the jar is opened, so a path such as ../x is refused at
    // once.
    EXPECT_EQ(testsupport::messageOf<ImportFormatException>([] { jollydayTableFromJar(jollydayJar, "../x"); }),
              "'../x' is no country code of two or three small letters");
}

// The package's own jar, as ravimport reads it: Germany's national table
// has New Year and Good Friday.
TEST(JollydayHolidays, ReadsTheInstalledJar)
{
    // The test reads real data that can change, so it is skipped when the jar or unzip is absent
    // and checks just two dates.
    if (!platform::fileExists(jollydayJar) || !platform::fileExists("/usr/bin/unzip"))
        GTEST_SKIP() << "needs the Debian packages libjollyday-java and unzip";
    // jollydayTableFromJar yields the XML text of the country's table, which goes through the same
    // reader as the test table.
    const HolidayTable table =
        readJollydayTable(jollydayTableFromJar(jollydayJar, "de"), "Holidays_de.xml", "", std::nullopt);
    std::vector<std::string> dates;
    for (const HolidayEntry& h : table.holidays)
        dates.push_back(h.date);
    EXPECT_NE(std::find(dates.begin(), dates.end(), "01-01"), dates.end());
    EXPECT_NE(std::find(dates.begin(), dates.end(), "easter-2"), dates.end());
    // A well-formed code with no table in the jar names the jar and the entry path it looked for.
    EXPECT_EQ(testsupport::messageOf<ImportFormatException>([] { jollydayTableFromJar(jollydayJar, "zz"); }),
              std::string(jollydayJar) + " has no holiday table holidays/Holidays_zz.xml");
}

} // namespace
