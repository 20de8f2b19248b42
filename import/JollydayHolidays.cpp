/*
 * Turns one jollyday holiday table, given as XML text, into holiday entries with date forms such
 * as "MM-DD", "easter+N" or "MM-Weekday#N". readJollydayTable parses the document, reads the root
 * Configuration's holidays and then, down the region path, those of each SubConfigurations level,
 * all through one TableReader that appends to a single HolidayTable and keeps names unique across
 * levels. Whatever has no form here goes into the table's omissions instead of failing the table.
 * jollydayTableFromJar supplies the XML by running unzip on the jar.
 */
#include "import/JollydayHolidays.h"

#include "import/ImportFormat.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "xml/TXMLHelper.h"

#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

using namespace xercesc;

namespace imports {

namespace {

// Position plus one is the month number; an unknown name gives indexOf's -1, so month 0 marks it.
const char* const monthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                  "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const weekdayNames[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY",
                                    "FRIDAY", "SATURDAY", "SUNDAY"};
// Same order as weekdayNames, so the index found there picks the spelling of the date form.
const char* const weekdayTitles[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};

// Days from Easter Sunday of the Christian holidays of Western Easter.
const std::map<std::string, int>& easterOffsets()
{
    // Several keys share a day, as PENTECOST and WHIT_SUNDAY at 49.
    static const std::map<std::string, int> offsets{
        {"CARNIVAL", -47},       {"SHROVE_MONDAY", -48},   {"CLEAN_MONDAY", -48},
        {"MARDI_GRAS", -47},     {"ASH_WEDNESDAY", -46},   {"MAUNDY_THURSDAY", -3},
        {"GOOD_FRIDAY", -2},     {"EASTER_SATURDAY", -1},  {"EASTER", 0},
        {"EASTER_MONDAY", 1},    {"EASTER_TUESDAY", 2},    {"GENERAL_PRAYER_DAY", 26},
        {"ASCENSION_DAY", 39},   {"PENTECOST", 49},        {"WHIT_SUNDAY", 49},
        {"WHIT_MONDAY", 50},     {"PENTECOST_MONDAY", 50}, {"CORPUS_CHRISTI", 60},
        {"SACRED_HEART", 68},
    };
    return offsets;
}

std::string localName(const DOMNode* node)
{
    // Drops any namespace prefix: "tns:Fixed" gives "Fixed".
    const std::string name = xml::fromXMLString(node->getNodeName());
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string attribute(const DOMElement* element, const char* name)
{
    // A DOM element gives an empty string for an attribute it lacks, so callers treat absent and
    // empty alike.
    return xml::fromXMLString(element->getAttribute(xml::toXMLString(name).c_str()));
}

std::vector<DOMElement*> childElements(const DOMElement* parent, const std::string& name)
{
    std::vector<DOMElement*> children;
    for (DOMNode* node = parent->getFirstChild(); node; node = node->getNextSibling())
        if (node->getNodeType() == DOMNode::ELEMENT_NODE && (name.empty() || localName(node) == name))
            children.push_back(static_cast<DOMElement*>(node));
    return children;
}

int indexOf(const char* const* names, int count, const std::string& name)
{
    for (int i = 0; i < count; ++i)
        if (name == names[i])
            return i;
    return -1;
}

// NEW_YEAR -> newyear, and a number added until the name is new.
std::string holidayName(std::string key, std::set<std::string>& used)
{
    // Upper case is folded, digits and lower case kept and all else dropped, so "NEW_YEAR" gives
    // "newyear".
    std::string name;
    for (const char c : key)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += c;
        else if (c >= 'A' && c <= 'Z')
            name += static_cast<char>(c - 'A' + 'a');
    // An empty result or one starting with a digit gets the prefix: "1MAY" becomes "holiday1may".
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        name = "holiday" + name;
    std::string candidate = name;
    // The first name is taken as is; later clashes get 2, 3 and so on, so a second "newyear"
    // becomes "newyear2".
    for (int n = 2; !used.insert(candidate).second; ++n)
        candidate = name + std::to_string(n);
    return candidate;
}

// Keeps references to the table name and table, which must outlive it; used_ holds every name
// given so far, so the levels of one region never repeat a name.
class TableReader {
public:
    TableReader(const std::string& tableName, std::optional<std::pair<int, int>> years,
                HolidayTable& table)
        : tableName_(tableName), years_(years), table_(table)
    {
    }

    void readHolidays(const DOMElement* configuration, const std::string& where)
    {
        // Only Holidays that are direct children are read; nested SubConfigurations are left to
        // the caller's region walk.
        for (const DOMElement* holidays : childElements(configuration, "Holidays"))
            for (const DOMElement* holiday : childElements(holidays, ""))
                read(holiday, where);
    }

private:
    std::string describe(const DOMElement* element) const
    {
        std::string text = "<" + localName(element);
        // Only these attributes are shown, each cut to 40 characters, keeping an omission one
        // readable line.
        for (const char* name : {"type", "month", "day", "which", "weekday", "descriptionPropertiesKey"}) {
            const std::string value = attribute(element, name);
            if (!value.empty())
                text += " " + std::string(name) + "=\"" + value.substr(0, 40) + "\"";
        }
        return text + ">";
    }
    void omit(const DOMElement* element, const std::string& where, const std::string& why)
    {
        // Example: "Holidays_de.xml (by): left out <Fixed month="JANUARY" day="32">: no date of
        // the year"; at the root where is empty.
        table_.omissions.push_back(tableName_ + where + ": left out " + describe(element) + ": " + why);
    }

    std::optional<int> year(const DOMElement* element, const char* name, const std::string& where)
    {
        const std::string text = attribute(element, name);
        // Absent gives 0, meaning no bound; an unreadable year is noted and gives nothing, and the
        // caller drops the holiday.
        if (text.empty())
            return 0;
        const auto value = parseInteger(text);
        if (!value || *value < 1 || *value > 9999) {
            omit(element, where, std::string(name) + " is no year");
            return std::nullopt;
        }
        return static_cast<int>(*value);
    }

    void read(const DOMElement* element, const std::string& where)
    {
        const std::string kind = localName(element);
        std::string date;
        std::string key = attribute(element, "descriptionPropertiesKey");
        if (kind == "Fixed") {
            const int month = indexOf(monthNames, 12, attribute(element, "month")) + 1;
            const auto day = parseInteger(attribute(element, "day"));
            // Checked against the leap year 2000 so that FEBRUARY 29 is accepted.
            if (month == 0 || !day || !validDate(2000, month, static_cast<int>(*day))) {
                omit(element, where, "no date of the year");
                return;
            }
            char text[32];
            std::snprintf(text, sizeof text, "%02d-%02d", month, static_cast<int>(*day));
            date = text;
        } else if (kind == "ChristianHoliday") {
            const std::string type = attribute(element, "type");
            const auto offset = easterOffsets().find(type);
            // Checked before the type lookup, so a Julian holiday gets this reason even when its
            // type is known.
            if (attribute(element, "chronology") == "JULIAN") {
                omit(element, where, "Julian Easter has no date form");
                return;
            }
            if (offset == easterOffsets().end()) {
                omit(element, where, "an unknown Christian holiday");
                return;
            }
            // Offset 0 is plain "easter"; PENTECOST (49) gives "easter+49", GOOD_FRIDAY (-2)
            // "easter-2".
            date = offset->second == 0 ? "easter"
                                       : "easter" + std::string(offset->second < 0 ? "-" : "+") +
                                             std::to_string(std::abs(offset->second));
            if (key.empty())
                key = type;
        } else if (kind == "FixedWeekday") {
            const int month = indexOf(monthNames, 12, attribute(element, "month")) + 1;
            const int day = indexOf(weekdayNames, 7, attribute(element, "weekday"));
            const char* const which[] = {"FIRST", "SECOND", "THIRD", "FOURTH", "LAST"};
            const int n = indexOf(which, 5, attribute(element, "which"));
            if (month == 0 || day < 0 || n < 0) {
                omit(element, where, "no weekday of a month");
                return;
            }
            char text[32];
            // which="FOURTH", weekday="THURSDAY", month="NOVEMBER" gives "11-Thursday#4"; LAST,
            // index 4, is written #-1.
            std::snprintf(text, sizeof text, "%02d-%s#%d", month, weekdayTitles[day], n == 4 ? -1 : n + 1);
            date = text;
        } else {
            omit(element, where, "this kind of holiday has no date form here");
            return;
        }
        const std::string every = attribute(element, "every");
        if (!every.empty() && every != "EVERY_YEAR") {
            omit(element, where, "held " + every.substr(0, 20) + ", not every year");
            return;
        }
        const auto from = year(element, "validFrom", where);
        const auto to = year(element, "validTo", where);
        // Both years are read first, so a holiday with two bad years is noted twice before it is
        // dropped.
        if (!from || !to)
            return;
        int validFrom = *from, validTo = *to;
        // With years 2020..2030, validFrom 1990 and an open validTo 0 become 2020 and 2030;
        // without a range the values stay as read.
        if (years_) {
            validFrom = std::max(validFrom, years_->first);
            validTo = validTo == 0 ? years_->second : std::min(validTo, years_->second);
        }
        // validTo 1989 against a range from 2020 gives 2020 > 1989, and the holiday is dropped
        // without a note; an open validTo never trips this.
        if (validTo != 0 && validFrom > validTo)
            return; // not held in the years asked for
        // The holiday is still added on its plain date; only the moving is noted.
        if (!childElements(element, "MovingCondition").empty())
            omit(element, where, "kept on its date; the moving to another weekday has no form here");
        HolidayEntry entry;
        entry.name = holidayName(key.empty() ? kind : key, used_);
        entry.date = date;
        entry.validFrom = validFrom;
        entry.validTo = validTo;
        // The comment keeps the raw key plus the level, as "NEW_YEAR (by)", while the name is
        // folded and made unique.
        entry.comment = (key.empty() ? kind : key) + where;
        table_.holidays.push_back(std::move(entry));
    }

    const std::string& tableName_;
    std::optional<std::pair<int, int>> years_;
    HolidayTable& table_;
    std::set<std::string> used_;
};

} // namespace

HolidayTable readJollydayTable(const std::string& xmlText, const std::string& tableName,
                               const std::string& regionPath,
                               std::optional<std::pair<int, int>> years)
{
    DOMDocumentPtr document;
    try {
        document = TXMLHelper::getInstance().stringToDOM(xmlText);
    } catch (const std::exception& e) {
        // Parse errors are rethrown with the table name in front.
        throw ImportFormatException(tableName + ": " + e.what());
    }
    const DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root || localName(root) != "Configuration")
        throw ImportFormatException(tableName + ": no holiday table (its root is no Configuration)");
    HolidayTable table;
    table.description = attribute(root, "description");
    TableReader reader(tableName, years, table);
    // The root's own holidays come first with an empty where; each region level below adds its
    // own.
    reader.readHolidays(root, "");
    const DOMElement* level = root;
    std::string where;
    if (!regionPath.empty()) {
        // Each code goes one SubConfigurations level down: "by/mu" looks for by under the root and
        // then mu under by.
        for (const std::string_view code : split(regionPath, '/')) {
            const DOMElement* found = nullptr;
            std::string known;
            for (const DOMElement* sub : childElements(level, "SubConfigurations")) {
                const std::string hierarchy = attribute(sub, "hierarchy");
                known += (known.empty() ? "" : ", ") + hierarchy;
                // The first match is kept, but the loop goes on so that known lists every
                // hierarchy of the level for the error.
                if (hierarchy == code && !found)
                    found = sub;
            }
            if (!found)
                throw ImportFormatException(tableName + ": no region '" + std::string(code) + "'" +
                                            (where.empty() ? "" : " in" + where) + "; there are: " +
                                            (known.empty() ? "none" : known));
            level = found;
            where += " " + std::string(code);
            // The description collects each level: "Germany / Bavaria".
            table.description += " / " + attribute(found, "description");
            reader.readHolidays(level, " (" + where.substr(1) + ")");
        }
    }
    return table;
}

std::string jollydayTableFromJar(const std::string& jarFile, const std::string& country)
{
    // The code is checked before it goes into the entry path, so only small letters reach the
    // unzip arguments.
    const bool valid = (country.size() == 2 || country.size() == 3) &&
                       std::all_of(country.begin(), country.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!valid)
        throw ImportFormatException("'" + country + "' is no country code of two or three small letters");
    if (!platform::fileExists(jarFile))
        throw ImportFormatException(jarFile + " is missing (Debian package libjollyday-java)");
    const std::string entry = "holidays/Holidays_" + country + ".xml";
    std::string output;
    const platform::ProgramRun run =
        platform::runProgramForOutput("/usr/bin/unzip", {"-p", jarFile, entry}, output, 16 << 20, 60000);
    // A status of -1 with no program at the path is reported as unzip missing; any other failure
    // falls to the next check.
    if (run.status == -1 && !platform::fileExists("/usr/bin/unzip"))
        throw ImportFormatException("/usr/bin/unzip is missing (Debian package unzip)");
    if (run.status != 0 || output.empty())
        throw ImportFormatException(jarFile + " has no holiday table " + entry);
    // Reached only with status 0 and some output, so a cut table is refused rather than parsed in
    // part.
    if (run.outputCut)
        throw ImportFormatException(jarFile + ": " + entry + " is too large");
    return output;
}

} // namespace imports
