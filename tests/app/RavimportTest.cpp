/*
 * Runs the ravimport program end to end as a separate process, with copies of ravimport, ravlog
 * and ravreport in a temporary directory. The fixture sets up that directory before each test: it
 * copies the programs, writes their configuration and writes a binary connection log of four
 * connections, which is eight entries. run() executes a shell line inside the directory and
 * captures the exit status, stdout and stderr through files. Tests check exit statuses (0 success,
 * 1 failure, 2 usage, 3 partial), exact output text, and log entry counts read back through
 * TBinaryReader. Some tests skip themselves when required system packages are absent.
 */
#include "tests/support/TestSupport.h"

#include "debug/ConnectionEvents.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugReader.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace {

using testsupport::runWithWatchdog;

// The outcome of one run(); status stays -1 when the shell did not exit normally, for example
// after a signal.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// The default tariff beside the programs: one interval, every day.
const char* const plainTariff = "names=all\n"
                                "all.startTime=00:00\n"
                                "all.endTime=23:59:59\n"
                                "all.startDay=Monday\n"
                                "all.endDay=Sunday\n"
                                "all.isTacted=true\n"
                                "all.tactDuration=60\n"
                                "all.costs=0.05\n";

// kppp's log lines of `count` one-hour connections from `first` (Unix
// seconds; 2026-01-01 00:00 UTC by default) on, one every two hours.
std::string kpppLog(int count, long long first = 1767225600LL)
{
    // Each line has eight colon-separated fields: start, account, currency, end, then four numeric
    // fields. For i = 1, start is first + 7200 and end is first + 10800, so consecutive
    // connections never overlap.
    std::string text;
    const std::string account = "Dialup";
    for (int i = 0; i < count; ++i) {
        const long long start = first + 7200LL * i;
        text += std::to_string(start) + ":" + account + ":EUR:" + std::to_string(start + 3600) +
                ":0.5:0.5:1000:2000\n";
    }
    return text;
}

// A workspace with ravimport, ravlog and ravreport, their configuration
// beside them and a connection log of 2025 that debug.properties names.
class RavimportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each program is copied next to debug.properties and ravcount.properties, so each one
        // finds its configuration beside it.
        for (const char* program : {RAVIMPORT_PATH, RAVLOG_PATH, RAVREPORT_PATH})
            std::filesystem::copy_file(program, dir.file(std::filesystem::path(program).filename()));
        // The second key names connections.log as the binary log that every program in the
        // workspace reads and writes.
        write("debug.properties", "system.debug.tracesystemout=false\n"
                                  "net-log.debug.binary-tracefile=connections.log\n");
        write("ravcount.properties", plainTariff);
        // Four connections give eight entries, which the dry-run test expects to find unchanged.
        writeBaseLog(4);
    }

    // `connections` connections of 2025, one a day.
    void writeBaseLog(int connections) const
    {
        TDebugEntries log;
        const TDateTime first = platform::encodeDateTime(2025, 1, 1, 9, 0, 0, 0);
        for (int i = 0; i < connections; ++i) {
            // Days are added as whole TDateTime units: connection i falls on day i % 360, and
            // every further wrap of 360 moves it by 0.0001 day (about 8.6 s). For example, i = 361
            // opens on day 1 at 09:00 plus 0.0001 day, and it closes 0.00005 day later. Because of
            // that shift, later wraps never land exactly on earlier entries.
            const TDateTime open = first + (i % 360) + (i / 360) * 0.0001;
            // Each connection stores an open and a close entry, so the log holds twice
            // `connections` entries.
            log.add(connectionLogEntry("open connection @Base", open).release());
            log.add(connectionLogEntry("close connection @Base", open + 0.00005).release());
        }
        log.store(dir.file("connections.log"));
    }

    void write(const std::string& name, const std::string& text) const
    {
        testsupport::writeFile(dir.file(name), text);
    }

    Result run(const std::string& arguments, std::chrono::seconds limit = testsupport::runLimit) const
    {
        // The arguments run in a subshell, so the redirection captures the output of compound
        // lines with &, ; or && as a whole.
        const int raw = runWithWatchdog("cd '" + dir.path() + "' && (" + arguments +
                                            ") >stdout.txt 2>stderr.txt",
                                        limit);
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = testsupport::readFile(dir.file("stdout.txt"));
        result.err = testsupport::readFile(dir.file("stderr.txt"));
        return result;
    }

    // Reads the whole binary log on every call; the kill test relies on this to show that the file
    // is still readable.
    int32_t logSize() const { return TBinaryReader(dir.file("connections.log")).read()->size(); }

    testsupport::TempDir dir;
};

TEST_F(RavimportTest, KpppRulesExitStatusSaysWhetherTheTariffIsFaithful)
{
    // Only weekday exceptions: one properties file in tacts pricing, named in lower case after
    // name=, and no holidays file.
    write("Net.rst", "name=Net\ndefault=(0.05,60)\non(saturday..sunday)between()use(0.02,60)\n");
    std::filesystem::create_directory(dir.file("out"));
    Result r = run("./ravimport kppp-rules Net.rst --out out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "out/net.properties\n");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(testsupport::readFile(dir.file("out/net.properties")).find("pricing=tacts\n"), std::string::npos);
    EXPECT_FALSE(platform::fileExists(dir.file("out/net-holidays.properties")));

    // A date exception adds a holidays file. max(3) is reported as left out, which gives status 3
    // while both files are still written into the default directory ".".
    write("Cap.rst", "default=(0.05,60)\non(12/25)between()use(0.02,60)max(3)\n");
    r = run("./ravimport kppp-rules Cap.rst");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "./cap-holidays.properties\n./cap.properties\n");
    EXPECT_EQ(r.err, "ravimport: Cap.rst:2: left out: 'max(3)' after use(...)\n");

    write("Bad.rst", "default=(0.05,60)\n\non(someday)between()use(1,60)\n");
    r = run("./ravimport kppp-rules Bad.rst");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravimport: Bad.rst:3: 'someday' is no weekday, date or Easter day (or no range of "
                     "them)\n");
    EXPECT_FALSE(platform::fileExists(dir.file("bad.properties")));

    // Every malformed command line exits with status 2 and prints the usage text on stderr.
    for (const char* usage : {"./ravimport", "./ravimport kppp-rules", "./ravimport kppp-rules a b",
                              "./ravimport kppp-rules Net.rst --bogus", "./ravimport holidays",
                              "./ravimport pppd --year", "./ravimport frobnicate"}) {
        r = run(usage);
        EXPECT_EQ(r.status, 2) << usage;
        EXPECT_NE(r.err.find("usage: ravimport kppp-rules FILE.rst"), std::string::npos) << usage;
    }
    r = run("./ravimport kppp-log missing.log");
    EXPECT_EQ(r.status, 1);
    r = run("./ravimport kppp-rules --version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ravimport (Ravelin) 1.0\n");
}

// Importing the same file twice changes nothing the second time; the
// merged log is one the calculation reads without a repair.
TEST_F(RavimportTest, ImportTwiceChangesNothingAndTheLogNeedsNoRepair)
{
    // Three complete connections plus a fourth line with only three fields, a connection that
    // never ended. That line produces a note but is not counted as a skipped line.
    write("2026-01.log", kpppLog(3) + "1767400000:Dialup:EUR\n");
    Result r = run("./ravimport kppp-log --dry-run 2026-01.log");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("would add Dialup 2026-01-01 "), std::string::npos);
    EXPECT_NE(r.out.find("connections.log: 3 connections would be added, 0 skipped as present, 0 refused, "
                         "0 lines skipped\n"),
              std::string::npos);
    // The dry run reports what it would add but leaves the eight base entries untouched.
    EXPECT_EQ(logSize(), 8);

    r = run("./ravimport kppp-log 2026-01.log");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "connections.log: 3 connections added, 0 skipped as present, 0 refused, 0 lines skipped\n");
    EXPECT_EQ(r.err, "ravimport: note: 2026-01.log:4: a connection that never ended, skipped\n");
    // 8 + 3 connections × 2 entries = 14.
    EXPECT_EQ(logSize(), 14);
    const std::string once = testsupport::readFile(dir.file("connections.log"));

    // The second import finds all three connections present and leaves the file byte for byte
    // identical.
    r = run("./ravimport kppp-log 2026-01.log");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "connections.log: 0 connections added, 3 skipped as present, 0 refused, 0 lines skipped\n");
    EXPECT_EQ(testsupport::readFile(dir.file("connections.log")), once);

    // ravreport reading the merged log must not rewrite it, so the bytes still equal those after
    // the first import.
    r = run("./ravreport connections.log 2026-01-01 2026-01-31");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::readFile(dir.file("connections.log")), once) << "the log needed a repair";

    // A line it cannot read and a connection it refuses make status 3.
    write("more.log", "garbage\n1767225700:Other:EUR:1767225800:0:0:0:0\n");
    // "garbage" has one field instead of eight, so the line is skipped. 1767225700 is 100 s after
    // the first imported Dialup connection opened, and that connection lasted 3600 s, so the new
    // connection falls inside it and is refused.
    r = run("./ravimport kppp-log --log connections.log more.log");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "connections.log: 0 connections added, 0 skipped as present, 1 refused (named above), "
                     "1 line skipped\n");
    EXPECT_NE(r.err.find("ravimport: skipped more.log:1: 1 fields, not 8: 'garbage'\n"), std::string::npos);
    EXPECT_NE(r.err.find("ravimport: refused more.log:2: it falls inside the connection @Dialup opened "),
              std::string::npos);
}

// ravlog calls recording at the same moment as an import lose nothing,
// and the import loses nothing either.
TEST_F(RavimportTest, ImportAndRavlogAtTheSameMomentTakeTurns)
{
    // 20000 base connections give 40000 entries; the 5000 imported give 10000; six ravlog
    // open/close pairs give 12.
    writeBaseLog(20000);
    // From 2023 on, so that no imported connection meets the ones ravlog
    // records now.
    write("big.log", kpppLog(5000, 1672531200LL));
    // The import runs in the background and writes its own output and status to files, while six
    // ravlog pairs run in the foreground; wait joins them before run returns.
    const Result r = run("(./ravimport kppp-log big.log >import.out 2>import.err; echo $? >import.status) & "
                         "for i in 1 2 3 4 5 6; do ./ravlog open acct$i; ./ravlog close acct$i; done; wait");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::readFile(dir.file("import.status")), "0\n")
        << testsupport::readFile(dir.file("import.err"));
    const std::unique_ptr<TDebugEntries> log = TBinaryReader(dir.file("connections.log")).read();
    ASSERT_EQ(log->size(), 40000 + 10000 + 12);
    int recorded = 0;
    for (int32_t i = 0; i < log->size(); ++i)
        recorded += log->entry(i)->message.find("@acct") != std::string::npos;
    EXPECT_EQ(recorded, 12);
}

// An import killed at any moment leaves the log as it was or fully
// merged, and readable; the next import completes it exactly once.
TEST_F(RavimportTest, KilledImportLeavesTheLogWholeAndTheNextOneCompletesIt)
{
    writeBaseLog(50000);
    write("big.log", kpppLog(10000));
    // 50000 base connections are 100000 entries; the 10000 imported connections add 20000 more.
    const int32_t before = 100000;
    const int32_t after = before + 20000;
    for (const char* delay : {"0.05", "0.1", "0.2", "0.4", "0.8"}) {
        // The result is ignored on purpose. Only the state of the log after a kill at each growing
        // delay matters, and a kill may land before, during or after the merge.
        run(std::string("timeout -s KILL ") + delay + " ./ravimport kppp-log big.log");
        int32_t size = -1;
        ASSERT_NO_THROW(size = logSize()) << "after a kill at " << delay << " s";
        EXPECT_TRUE(size == before || size == after) << size;
    }
    const Result r = run("./ravimport kppp-log big.log");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logSize(), after);
    // A further import finds all 10000 connections present, so nothing was merged twice.
    EXPECT_EQ(run("./ravimport kppp-log big.log").out,
              "connections.log: 0 connections added, 10000 skipped as present, 0 refused, 0 lines skipped\n");
}

// One field of the journal's export format: "NAME=VALUE\n", or for a value
// with control characters "NAME\n", its length as 64 bits little-endian,
// the bytes and "\n".
std::string exportField(const std::string& name, const std::string& value)
{
    // A value is written in binary form when it has any byte below 0x20, a newline included.
    bool binary = false;
    for (const char c : value)
        binary = binary || static_cast<unsigned char>(c) < 0x20;
    if (!binary)
        return name + "=" + value + "\n";
    std::string field = name + "\n";
    // Writes the length as 8 bytes, lowest first. For the 13-byte "Modem hangup\x01", that is 0x0D
    // followed by seven zero bytes.
    for (int i = 0; i < 8; ++i)
        field += static_cast<char>((value.size() >> (8 * i)) & 0xFF);
    return field + value + "\n";
}

std::string exportEntry(long long unixSeconds, int pid, const std::string& identifier, const std::string& message)
{
    // The static counter is shared by every call in the test process, so each entry gets a
    // monotonic timestamp 1,000,000 µs above the one before.
    static long long monotonic = 1000000;
    monotonic += 1000000;
    // The realtime timestamp is in microseconds, and the trailing empty line ends the entry in the
    // export stream.
    return exportField("__REALTIME_TIMESTAMP", std::to_string(unixSeconds * 1000000)) +
           exportField("__MONOTONIC_TIMESTAMP", std::to_string(monotonic)) +
           exportField("_BOOT_ID", "0123456789abcdef0123456789abcdef") + exportField("_HOSTNAME", "gate") +
           exportField("SYSLOG_IDENTIFIER", identifier) + exportField("_PID", std::to_string(pid)) +
           exportField("MESSAGE", message) + "\n";
}

// pppd's messages read from a real journal file: systemd-journal-remote
// makes it from an export stream, ravimport reads it through journalctl.
TEST_F(RavimportTest, PppdConnectionsFromAJournalFile)
{
    const char* const remote = "/lib/systemd/systemd-journal-remote";
    if (!platform::fileExists(remote) || !platform::fileExists("/usr/bin/journalctl"))
        GTEST_SKIP() << "needs the Debian packages systemd-journal-remote and systemd";
    const long long t = 1772359200; // 2026-03-01 10:00 UTC
    // pppd pid 42 opens at t and terminates at t + 720. The chat entry belongs to another
    // identifier. pid 44 opens at t + 3600 and ends at t + 4200 with a message that contains a
    // control byte, so it is exported in binary form.
    write("export.txt", exportEntry(t, 42, "pppd", "Connect: ppp0 <--> /dev/ttyUSB0") +
                            exportEntry(t + 60, 43, "chat", "Exit.") +
                            exportEntry(t + 720, 42, "pppd", "Connection terminated.") +
                            exportEntry(t + 721, 42, "pppd", "Connect time 12.0 minutes.") +
                            exportEntry(t + 3600, 44, "pppd", "Connect: ppp1 <--> /dev/ttyS0") +
                            exportEntry(t + 4200, 44, "pppd", "Modem hangup\x01"));
    Result r = run(std::string(remote) + " --output=pppd.journal export.txt");
    ASSERT_EQ(r.status, 0) << r.err;

    r = run("./ravimport pppd --journal=pppd.journal --account Dialup");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "connections.log: 2 connections added, 0 skipped as present, 0 refused, 0 lines skipped\n");
    const std::unique_ptr<TDebugEntries> log = TBinaryReader(dir.file("connections.log")).read();
    // Eight base entries plus two imported connections of two entries each.
    ASSERT_EQ(log->size(), 12);
    // The imported 2026 entries follow the 2025 base entries, starting at index 8.
    EXPECT_EQ(log->entry(8)->message, "open connection @Dialup");
    EXPECT_EQ(log->entry(8)->time, platform::localFromUnix(t));
    // The close takes the "Connection terminated." time, t + 720, not the "Connect time" line one
    // second later.
    EXPECT_EQ(log->entry(9)->time, platform::localFromUnix(t + 720));
    EXPECT_EQ(log->entry(11)->time, platform::localFromUnix(t + 4200));

    // The same messages as journalctl prints them, read from a file.
    r = run("journalctl --file pppd.journal -t pppd -o json --no-pager >pppd.json && "
            "./ravimport pppd --account Dialup pppd.json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "connections.log: 0 connections added, 2 skipped as present, 0 refused, 0 lines skipped\n");
}

// Like ravdemo, the importer loads no Qt library at all.
TEST_F(RavimportTest, LoadsNoQt)
{
    // ldd lists the shared libraries the program loads; any name containing "libQt" fails the
    // test.
    const Result r = run("ldd ./ravimport");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
}

TEST_F(RavimportTest, HolidaysFromTheInstalledTables)
{
    if (!platform::fileExists("/usr/share/java/jollyday.jar") || !platform::fileExists("/usr/bin/unzip"))
        GTEST_SKIP() << "needs the Debian packages libjollyday-java and unzip";
    // A region is given as state/city, and the year range becomes the validFrom and validTo of
    // each holiday.
    Result r = run("./ravimport holidays --country de --region by/mu --years 2026-2030");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "./holidays-de-by-mu.properties\n");
    const std::string text = testsupport::readFile(dir.file("holidays-de-by-mu.properties"));
    for (const char* line : {"newyear.date=01-01\n", "newyear.validFrom=2026\n", "newyear.validTo=2030\n",
                             "goodfriday.date=easter-2\n", "assumptionday.date=08-15\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // An unknown country fails with status 1 and names the table missing from the jar.
    r = run("./ravimport holidays --country zz");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravimport: /usr/share/java/jollyday.jar has no holiday table holidays/Holidays_zz.xml\n");
    // An unknown region also fails with status 1, and the message lists the regions that exist.
    r = run("./ravimport holidays --country de --region xx");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no region 'xx'; there are: "), std::string::npos);
}

} // namespace
