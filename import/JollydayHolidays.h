#pragma once

#include "import/TariffFileText.h"

#include <optional>
#include <string>
#include <vector>

// Reads the public-holiday tables of Debian's libjollyday-java (files
// "holidays/Holidays_CC.xml" inside its jar) and turns one country's, or
// one region's, into the entries of a Ravelin holiday file.
//
// A table, as far as it is read here (element names carry a namespace
// prefix, which is ignored):
//
//   <Configuration hierarchy="de" description="Germany">
//     <Holidays>
//       <Fixed month="JANUARY" day="1" descriptionPropertiesKey="NEW_YEAR"/>
//       <Fixed month="OCTOBER" day="3" validFrom="1990" .../>
//       <ChristianHoliday type="EASTER_MONDAY"/>
//       <FixedWeekday which="FOURTH" weekday="THURSDAY" month="NOVEMBER" .../>
//     </Holidays>
//     <SubConfigurations hierarchy="by" description="Bavaria">
//       <Holidays>...</Holidays>
//       <SubConfigurations hierarchy="mu" ...>...</SubConfigurations>
//     </SubConfigurations>
//   </Configuration>
//
// A region's holidays are the country's plus those of every level down to
// the region. Fixed dates become "MM-DD", the Christian holidays (Western
// Easter) "easter+N", fixed weekdays "MM-DAY#N" (LAST as #-1), validFrom
// and validTo stay. Left out, each named: holidays of other calendars
// (Islamic, Julian Easter, ...), holidays relative to other dates, those
// not held every year, and the moving to a weekday when a date falls on a
// weekend (the date itself is kept).

namespace imports {

struct HolidayTable {
    std::string description;
    std::vector<HolidayEntry> holidays;
    std::vector<std::string> omissions;
};

// regionPath: empty for the country, else hierarchy codes from the top
// separated by "/" ("by/mu"). years: only holidays valid in some year of
// the range, their validity cut to it. ImportFormatException when the XML
// does not parse, is no holiday table or has no such region (the regions
// there are named).
HolidayTable readJollydayTable(const std::string& xml, const std::string& tableName,
                               const std::string& regionPath,
                               std::optional<std::pair<int, int>> years);

// The table of a country ("de") from the jar, read with the unzip program
// (Debian package unzip). ImportFormatException when the country code is
// not two or three letters, the jar or the table is missing, or unzip fails.
std::string jollydayTableFromJar(const std::string& jarFile, const std::string& country);

// Where Debian installs the jar.
inline constexpr const char* jollydayJar = "/usr/share/java/jollyday.jar";

} // namespace imports
