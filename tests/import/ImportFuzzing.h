#pragma once

// The fuzz loops of the importers, shared by the short run in the test
// suite and the long run of the program ImportFuzz. Each reader meets
// mutated inputs made from seed texts of its format. What is checked:
//
//   - nothing but the documented exception leaves a reader (an
//     ImportFormatException for rule sets and holiday tables, none at all
//     for connection records);
//   - every connection read is whole: an account without control
//     characters, a close not before its open, its origin a line of the
//     input; every skipped line names such a line too;
//   - a connection log stays as the calculation needs it: merging
//     whatever was read into a log of alternating opens and closes keeps
//     them alternating and keeps every entry that was there, in order.
//
// A crash, a hang (the test's time limit) or a sanitizer report fails the
// run on its own.

#include "import/ConnectionSources.h"
#include "import/ImportFormat.h"
#include "import/JollydayHolidays.h"
#include "import/KpppRules.h"
#include "import/LogMerge.h"
#include "tests/support/Mutator.h"

#include "basis/TString.h"
#include "debug/ConnectionEvents.h"
#include "debug/TDebugEntries.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace importtest {

struct FuzzTarget {
    const char* name;
    std::vector<std::string> seeds;
    std::vector<std::string> tokens;
    // Reads one input; raises std::logic_error when a check fails.
    std::function<void(const std::string&)> read;
};

inline void check(bool condition, const std::string& what)
{
    if (!condition)
        throw std::logic_error(what);
}

inline int64_t lineCount(const std::string& text)
{
    int64_t lines = 0;
    imports::forEachLine(text, [&](std::string_view, int64_t) { ++lines; });
    return lines;
}

// "NAME:LINE..." names a line of the input.
inline void checkOrigin(const std::string& text, const std::string& name, int64_t lines)
{
    check(text.rfind(name + ":", 0) == 0, "no origin: " + text);
    const size_t end = text.find(':', name.size() + 1);
    const auto line = imports::parseInteger(text.substr(name.size() + 1, end - name.size() - 1));
    check(line && *line >= 1 && *line <= lines, "origin outside the input: " + text);
}

inline void checkConnections(const imports::ConnectionImport& import, const std::string& input,
                             const std::string& name)
{
    const int64_t lines = lineCount(input);
    for (const imports::ImportedConnection& c : import.connections) {
        check(!c.account.empty() && !imports::hasControlCharacter(c.account), "a bad account");
        check(imports::milliseconds(c.close) >= imports::milliseconds(c.open), "closes before it opens");
        checkOrigin(c.origin, name, lines);
    }
    for (const std::string& skipped : import.skipped)
        checkOrigin(skipped, name, lines);

    // Into a log of two alternating connections, whatever was read.
    TDebugEntries log;
    const TDateTime day = platform::encodeDate(2026, 3, 1);
    for (const TDateTime time : {day, day + 0.01, day + 30, day + 30.01})
        log.add(connectionLogEntry(log.size() % 2 ? "close connection @x" : "open connection @x", time)
                    .release());
    const std::vector<TMappedObject*> before = log.items();
    imports::mergeConnections(log, import.connections);
    bool open = false;
    size_t kept = 0;
    for (int32_t i = 0; i < log.size(); ++i) {
        const bool opens = TString::startsWithIgnoreCase(log.entry(i)->message, openConnectionPrefix);
        check(opens != open, "opens and closes no longer alternate");
        open = opens;
        if (kept < before.size() && log.items()[i] == before[kept])
            ++kept;
    }
    check(!open && kept == before.size(), "the log lost an entry or ends open");
}

inline std::vector<FuzzTarget> fuzzTargets()
{
    std::vector<FuzzTarget> targets;
    targets.push_back(
        {"kppp rules",
         {"name=Net\ncurrency_symbol=EUR\nper_connection=0.1\nminimum_costs=0.2\n"
          "flat_init_costs=(0.1,30)\ndefault=(0.05,60)\n"
          "on(monday..friday)between(8:00..17:59)use(0.06,60)\n"
          "on(friday..monday)between(22:00..5:59)use(0.02,120,600)\n"
          "on(12/24..12/26,01.01,easter-2..easter+1)between()use(0.01,240)\n",
          "# comment\non()between()use(1,1)\ndefault=(0.1,1)\n"},
         {"..", "(", ")", ",", "/", ".", ":", "=", "\n", "on(", "between(", "use(", "easter+", "easter-",
          "sunday", "12/31", "29.02", "24:00", "default=", "flat_init_costs=", "#", "99999999999999999999"},
         [](const std::string& input) {
             try {
                 const imports::KpppRulesImport result = imports::importKpppRules(input, "f.rst", "h.properties");
                 imports::tariffFileText(result.tariff);
                 imports::holidayFileText({}, result.holidays);
                 for (const imports::TariffInterval& i : result.tariff.intervals)
                     check(i.tactDuration > 0 && i.startSecond <= i.endSecond && i.endSecond < 86400,
                           "an interval that cannot price");
             } catch (const ImportFormatException&) {
             }
         }});
    targets.push_back(
        {"kppp log",
         {"1767258000:Dialup:EUR:1767261600:1.2:3.4:100:200\n1767265200:Dialup:EUR\n"
          "1767340800:Mobile:EUR:1767341400:1:1:1:1\r\n1767350800:Mobile:EUR:1767351400:1:1:1:1\n"},
         {":", "\n", "\r\n", "-", "9223372036854775807", "0", "\x01"},
         [](const std::string& input) {
             checkConnections(imports::readKpppLog(input, "f"), input, "f");
         }});
    targets.push_back(
        {"pppd syslog",
         {"2026-03-01T10:00:00.250000+01:00 gate pppd[100]: Connect: ppp0 <--> /dev/ttyUSB0\n"
          "2026-03-01T09:01:00Z gate pppd[200]: Connect: ppp1 <--> /dev/ttyS1\n"
          "2026-03-01T10:12:00+01:00 gate pppd[100]: Modem hangup\n"
          "2026-03-01T10:12:01+01:00 gate pppd[100]: Connect time 12.0 minutes.\n"
          "2026-03-01T10:30:00+01:00 gate pppd[200]: Link terminated.\n",
          "Dec 31 23:50:00 gate pppd[7]: Connect: ppp0 <--> /dev/ttyS0\n"
          "Jan  1 00:10:00 gate pppd[7]: Exit.\nFeb 29 00:10:00 gate pppd[7]: Exit.\n"},
         {" pppd[", "]: ", "Connect: ", " <--> ", "Exit.", "Connection terminated.", "Connect time ",
          "\n", "T", "Z", "+14:00", "-12:00", ".999999", "Feb 29", "99999999999999999999"},
         [](const std::string& input) {
             imports::PppdOptions options;
             options.year = 2024;
             checkConnections(imports::readPppdSyslog(input, "f", options), input, "f");
             checkConnections(imports::readPppdSyslog(input, "f", {}), input, "f");
         }});
    targets.push_back(
        {"pppd journal",
         {R"({"__REALTIME_TIMESTAMP":"1772359200000000","_PID":"42","SYSLOG_IDENTIFIER":"pppd","MESSAGE":"Connect: ppp0 <--> /dev/ttyUSB0"})"
          "\n"
          R"({"__REALTIME_TIMESTAMP":"1772359320500000","SYSLOG_PID":"42","MESSAGE":[69,120,105,116,46],"N":1.5e3,"O":{"a":[true,null]}})"
          "\n"},
         {"\"", "\\", "\\u", "\\ud83d", "{", "}", "[", "]", ",", ":", "null", "[1,2,300]", "\"MESSAGE\":",
          "99999999999999999999", "\n"},
         [](const std::string& input) {
             checkConnections(imports::readPppdJournal(input, "f", {}), input, "f");
             imports::jsonStringFields(input);
         }});
    targets.push_back(
        {"isdn.log",
         {"Jan 01 10:00:00 2026|+4930123|+4930999|   61.5|  0| 1767258000|  0|O|  0|  0|  0|  0|  0|  0|  0|  0|  0| 10|  0\n"
          "Jan 01 11:00:00 2026|+4930123|+4930999|   12|  0| 1767261600|  0|I|  0|  0|  0|  0|  0|  0|  0|  0|  0| 10|  0\n"},
         {"|", "\n", ".", "O", "I", "-", "99999999999999999999", "0.0005"},
         [](const std::string& input) {
             checkConnections(imports::readIsdnLog(input, "f"), input, "f");
         }});
    targets.push_back(
        {"holiday XML",
         {R"(<?xml version="1.0"?><tns:Configuration hierarchy="tl" description="T" xmlns:tns="x"><tns:Holidays>)"
          R"(<tns:Fixed month="JANUARY" day="1" validFrom="1990" descriptionPropertiesKey="NEW_YEAR"/>)"
          R"(<tns:ChristianHoliday type="EASTER_MONDAY" validTo="2030"/>)"
          R"(<tns:FixedWeekday which="LAST" weekday="MONDAY" month="MAY"/>)"
          R"(<tns:Fixed month="JULY" day="4"><tns:MovingCondition substitute="SATURDAY" with="NEXT" weekday="MONDAY"/></tns:Fixed>)"
          R"(</tns:Holidays><tns:SubConfigurations hierarchy="no" description="N"><tns:Holidays>)"
          R"(<tns:Fixed month="MAY" day="9" every="EVEN_YEARS"/></tns:Holidays></tns:SubConfigurations></tns:Configuration>)"},
         {"<", ">", "/>", "\"", "=", "&amp;", "&#0;", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>", "&a;", "<tns:Holidays>",
          "</tns:Holidays>", "<tns:SubConfigurations hierarchy=\"no\">", "validFrom=\"99999\"", "day=\"31\"",
          "99999999999999999999"},
         [](const std::string& input) {
             try {
                 imports::readJollydayTable(input, "t.xml", "", std::make_pair(2000, 2010));
                 imports::readJollydayTable(input, "t.xml", "no", std::nullopt);
             } catch (const ImportFormatException&) {
             }
         }});
    return targets;
}

// Runs `count` mutated inputs (and the seeds) through every target; the
// first failed check, or any unexpected exception, is raised with the
// target's name and the input.
inline void runFuzz(const FuzzTarget& target, uint64_t seed, int64_t count)
{
    testsupport::Mutator mutator(seed, target.tokens, 16384, 8);
    mutator.setDonors(target.seeds);
    for (int64_t i = -static_cast<int64_t>(target.seeds.size()); i < count; ++i) {
        const std::string input =
            i < 0 ? target.seeds[static_cast<size_t>(-i - 1)] : mutator.mutate(mutator.pick(target.seeds));
        try {
            target.read(input);
        } catch (const std::exception& e) {
            throw std::logic_error(std::string(target.name) + ", input " + std::to_string(i) + ": " +
                                   e.what() + "\n--- input ---\n" + input);
        }
    }
}

} // namespace importtest
