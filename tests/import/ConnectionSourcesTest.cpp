/*
 * Tests the readers that turn connection records into imported connections: kppp's log, isdn.log,
 * pppd's messages as syslog text and as journal JSON lines, plus the JSON field scanner
 * jsonStringFields. Each reader returns connections with an account, open and close times and an
 * origin "NAME:LINE". Lines left out on purpose go to notes and lines that could not be read go to
 * skipped, each naming its line. The helpers turn times into local milliseconds, so that a whole
 * import compares as one list of strings.
 */
#include "import/ConnectionSources.h"

#include <gtest/gtest.h>

using namespace imports;

namespace {

// "ACCOUNT OPEN..CLOSE ORIGIN" with local times to the millisecond, for
// comparing whole imports at once.
std::vector<std::string> described(const ConnectionImport& import)
{
    std::vector<std::string> lines;
    for (const ImportedConnection& c : import.connections)
        lines.push_back(c.account + " " + std::to_string(milliseconds(c.open)) + ".." +
                        std::to_string(milliseconds(c.close)) + " " + c.origin);
    return lines;
}

std::string local(int64_t unixSeconds, int ms = 0)
{
    // Local time, in milliseconds, of a Unix time in seconds plus ms, for formats that record Unix
    // seconds.
    return std::to_string(milliseconds(platform::localFromUnix(unixSeconds, ms)));
}

std::string localParts(int year, int month, int day, int hour, int minute, int second)
{
    // Milliseconds of a local calendar time, for syslog's old form, which carries neither a year
    // nor a zone.
    return std::to_string(milliseconds(platform::encodeDateTime(year, month, day, hour, minute, second, 0)));
}

TEST(KpppLog, ReadsConnectionsAndNamesWhatItSkips)
{
    const ConnectionImport result = readKpppLog("1767258000:Dialup:EUR:1767261600:1.2:3.4:100:200\n"
                                                "1767265200:Dialup:EUR\n"
                                                "\n"
                                                "1767270000:Dialup:EUR:1767269000:0:0:0:0\n"
                                                "17672x0000:Dialup:EUR:1767269000:0:0:0:0\n"
                                                "1767270000::EUR:1767279000:0:0:0:0\n"
                                                "1767270000:Dialup:EUR:1767279000:0:0:0\n"
                                                "1767340800:Mobile Net:EUR:1767341400:1:1:1:1\r\n",
                                                "2026-01.log");
    EXPECT_EQ(described(result),
              (std::vector<std::string>{
                  "Dialup " + local(1767258000) + ".." + local(1767261600) + " 2026-01.log:1",
                  "Mobile Net " + local(1767340800) + ".." + local(1767341400) + " 2026-01.log:8"}));
    // A record without an end is reported as a note, not as an unreadable line.
    EXPECT_EQ(result.notes, (std::vector<std::string>{"2026-01.log:2: a connection that never ended, skipped"}));
    EXPECT_EQ(result.skipped, (std::vector<std::string>{
                                  "2026-01.log:4: it ends before it starts",
                                  "2026-01.log:5: the start or end is no time in seconds",
                                  "2026-01.log:6: no account name",
                                  "2026-01.log:7: 7 fields, not 8: '1767270000:Dialup:EUR:1767279000:0:0:0'"}));
}

// isdn.log: fields 4 (duration), 6 (connect time), 8 (direction) and 18
// (provider); padded with blanks as the logger writes them.
std::string isdnLine(const std::string& duration, const std::string& connect, const std::string& direction,
                     const std::string& provider)
{
    // Fields are split at '|'; this line has 19, one more than the 18 the reader needs.
    return "Jan 01 10:00:00 2026|+4930123|+4930999|" + duration + "|  0|" + connect + "|  0|" + direction +
           "|  0|  0|  0|  0|  0|  0|  0|  0|  0|" + provider + "|  0\n";
}

TEST(IsdnLog, ReadsOutgoingCallsOnly)
{
    const ConnectionImport result =
        readIsdnLog(isdnLine("   61.5", " 1767258000", "O", " 10"), "isdn.log");
    EXPECT_EQ(described(result), (std::vector<std::string>{"10 " + local(1767258000) + ".." +
                                                           local(1767258061, 500) + " isdn.log:1"}));

    const ConnectionImport others = readIsdnLog(isdnLine("61", "1767258000", "I", "10") +
                                                    isdnLine("0", "1767258000", "O", "10") +
                                                    isdnLine("x", "1767258000", "O", "10") +
                                                    isdnLine("61", "1767258000", "X", "10") +
                                                    isdnLine("61", "1767258000", "O", "  ") +
                                                    "a|b|c\n" +
                                                    isdnLine("61", "999999999767258000", "O", "10"),
                                                "isdn.log");
    EXPECT_TRUE(others.connections.empty());
    EXPECT_EQ(others.notes, (std::vector<std::string>{"isdn.log:2: an outgoing call that never connected, skipped"}));
    EXPECT_EQ(others.skipped, (std::vector<std::string>{
                                  "isdn.log:3: the duration (field 4) is no number of seconds",
                                  "isdn.log:4: field 8 is neither I nor O",
                                  "isdn.log:5: no provider (field 18)",
                                  "isdn.log:6: 3 fields, not 18 or more",
                                  "isdn.log:7: the connect time (field 6) is no time in seconds"}));
}

// pppd's messages of one connection, as two interleaved processes write
// them; each closes at the first of its closing messages.
TEST(PppdSyslog, PairsPerProcessInBothTimestampForms)
{
    const std::string text =
        "2026-03-01T10:00:00.250000+01:00 gate pppd[100]: Connect: ppp0 <--> /dev/ttyUSB0\n"
        "2026-03-01T10:00:05+01:00 gate kernel: [1.0] something else\n"
        "2026-03-01T09:01:00Z gate pppd[200]: Connect: ppp1 <--> /dev/ttyS1\n"
        "2026-03-01T10:12:00+01:00 gate pppd[100]: Modem hangup\n"
        "2026-03-01T10:12:01+01:00 gate pppd[100]: Connect time 12.0 minutes.\n"
        "2026-03-01T10:12:02+01:00 gate pppd[100]: Connection terminated.\n"
        "2026-03-01T10:30:00+01:00 gate pppd[200]: Link terminated.\n"
        "2026-03-01T10:30:00+01:00 gate pppd[200]: Connect time 9.9 minutes.\n";
    const ConnectionImport result = readPppdSyslog(text, "syslog", {});
    const int64_t tenAM = 1772355600; // 2026-03-01 09:00 UTC
    // ppp0 opens at tenAM + 250 ms and closes at its Modem hangup, 10:12+01:00 = tenAM + 720. ppp1
    // opens at 09:01Z = tenAM + 60 and closes at Link terminated, 10:30+01:00 = tenAM + 1800.
    EXPECT_EQ(described(result),
              (std::vector<std::string>{
                  "ppp0 " + local(tenAM, 250) + ".." + local(tenAM + 12 * 60) + " syslog:1",
                  "ppp1 " + local(tenAM + 60) + ".." + local(tenAM + 30 * 60) + " syslog:3"}));
    EXPECT_TRUE(result.skipped.empty());
    // pppd's own count of minutes disagrees with the second connection.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_EQ(result.notes[0].rfind("syslog:8: pppd says 'Connect time 9.9 minutes.'", 0), 0u);

    const std::string old = "Dec 31 23:50:00 gate pppd[7]: Connect: ppp0 <--> /dev/ttyS0\n"
                            "Jan  1 00:10:00 gate pppd[7]: Exit.\n";
    PppdOptions options;
    // With an account set in the options, it names the connection in place of the interface ppp0.
    options.account = "Dialup";
    options.year = 2026;
    // The close on Jan 1 follows a Dec 31 open, so it falls in the next year: 2027, not 2026.
    EXPECT_EQ(described(readPppdSyslog(old, "messages", options)),
              (std::vector<std::string>{"Dialup " + localParts(2026, 12, 31, 23, 50, 0) + ".." +
                                        localParts(2027, 1, 1, 0, 10, 0) + " messages:1"}));
    // Without a year neither line can be dated, so both are skipped.
    const ConnectionImport noYear = readPppdSyslog(old, "messages", {});
    EXPECT_TRUE(noYear.connections.empty());
    EXPECT_EQ(noYear.skipped.size(), 2u);
}

TEST(PppdSyslog, NamesWhatNeverClosedOrCannotBeRead)
{
    const ConnectionImport result = readPppdSyslog(
        "2026-03-01T10:00:00Z gate pppd[1]: Connect: ppp0 <--> /dev/ttyS0\n"
        "2026-03-01T10:05:00Z gate pppd[1]: Connect: ppp0 <--> /dev/ttyS0\n"
        "2026-13-01T10:06:00Z gate pppd[1]: Exit.\n"
        "2026-03-01T10:07:00Z gate pppd[1]: Connect: ppp0\n"
        "2026-03-01T10:08:00Z gate pppd[x]: Exit.\n",
        "syslog", {});
    EXPECT_TRUE(result.connections.empty());
    EXPECT_EQ(result.skipped,
              (std::vector<std::string>{"syslog:1: the connection never closed (its pppd connected again)",
                                        "syslog:3: '2026-13-01T10:06:00Z' is no time stamp",
                                        "syslog:4: a Connect line without its interface",
                                        "syslog:5: no syslog line of pppd: '2026-03-01T10:08:00Z gate pppd[x]: Exit.'"}));
    EXPECT_EQ(result.notes, (std::vector<std::string>{"syslog:2: a connection that never closed, skipped"}));
}

TEST(PppdJournal, ReadsJsonLinesWithTextOrByteMessages)
{
    const std::string text =
        R"({"__REALTIME_TIMESTAMP":"1772359200000000","_PID":"42","SYSLOG_IDENTIFIER":"pppd","MESSAGE":"Connect: ppp0 <--> /dev/ttyUSB0","PRIORITY":"5"})"
        "\n"
        R"({"__REALTIME_TIMESTAMP":"1772359260000000","_PID":"43","SYSLOG_IDENTIFIER":"chat","MESSAGE":"Exit."})"
        "\n"
        R"({"__REALTIME_TIMESTAMP":"1772359320500000","SYSLOG_PID":"42","MESSAGE":[69,120,105,116,46],"N":1.5e3,"O":{"a":[true,null]}})"
        "\n"
        R"({"MESSAGE":"no time"})"
        "\n"
        "not json\n";
    PppdOptions options;
    // The Connect names ppp0, but the account given here is used instead.
    options.account = "Mobile";
    const ConnectionImport result = readPppdJournal(text, "journal", options);
    EXPECT_EQ(described(result), (std::vector<std::string>{"Mobile " + local(1772359200) + ".." +
                                                           local(1772359320, 500) + " journal:1"}));
    EXPECT_EQ(result.skipped,
              (std::vector<std::string>{"journal:4: an entry without MESSAGE, _PID or __REALTIME_TIMESTAMP",
                                        "journal:5: no JSON object"}));
}

TEST(JsonFields, ResolvesEscapesAndRefusesWhatIsNoObject)
{
    // Escapes resolve to UTF-8, and the surrogate pair becomes a single four-byte character. The
    // array [1,2] becomes those two bytes, while C with [300] yields no field.
    const auto fields = jsonStringFields(R"( {"A":"x\"y\\z\u00e9\ud83d\ude00","B":[1,2],"C":[300]} )");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(*fields, (std::vector<std::pair<std::string, std::string>>{
                           {"A", "x\"y\\z\xC3\xA9\xF0\x9F\x98\x80"}, {"B", "\x01\x02"}}));
    for (const char* bad : {"", "{", "{\"a\":}", "{\"a\":\"x\"} trailing", "[1]", "{\"a\":\"\\q\"}",
                            "{\"a\":\"\\u12\"}"})
        EXPECT_FALSE(jsonStringFields(bad).has_value()) << bad;
    std::string deep = "{\"a\":";
    for (int i = 0; i < 100; ++i)
        deep += "[";
    // A field that opens 100 nested arrays and never closes them must be refused too.
    EXPECT_FALSE(jsonStringFields(deep).has_value());
}

} // namespace
