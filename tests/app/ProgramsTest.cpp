#include "tests/calc/CalcFixture.h"
#include "tests/support/TestSupport.h"

#include "debug/TDebugReader.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using calctest::at;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string lines(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& line : list)
        text += line + "\n";
    return text;
}

using testsupport::runWithWatchdog;

// A workspace with copies of the programs, their configuration beside them
// (as ravcount keeps it), an account tariff and a connection log.
class ProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {RAVREPORT_PATH, RAVLOG_PATH, RAVDEMO_PATH})
            std::filesystem::copy_file(program, dir.file(std::filesystem::path(program).filename()));
        write("debug.properties",
              "system.debug.tracesystemout=false\n"
              "time-check.debug.tracesystemout=true\n"
              "time-check.debug.tracelevel=0\n"
              "net-log.debug.binary-tracefile=connections.log\n");
        write("ravcount.properties", calctest::defaultTariff());
        write("acct.properties", calctest::acctTariff);
        calctest::writeLog(dir.file("connections.log"),
                           {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                            {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                            {"link quality poor", at(2026, 12, 7, 11, 0)},
                            {"open connection @acct", at(2026, 12, 8, 10, 0)},
                            {"close connection @acct", at(2026, 12, 8, 10, 1, 1)}});
    }

    void write(const std::string& name, const std::string& text) const
    {
        testsupport::writeFile(dir.file(name), text);
    }

    // Runs a command line in the workspace. A watchdog stops it, with
    // everything it started, when it has not ended after runLimit: the
    // case fails and the next one runs.
    Result run(const std::string& arguments) const
    {
        const std::string command = "cd '" + dir.path() + "' && " + arguments + " >stdout.txt 2>stderr.txt";
        const int raw = runWithWatchdog(command);
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = testsupport::readFile(dir.file("stdout.txt"));
        result.err = testsupport::readFile(dir.file("stderr.txt"));
        return result;
    }

    std::vector<std::string> logMessages() const
    {
        const std::unique_ptr<TDebugEntries> entries = TBinaryReader(dir.file("connections.log")).read();
        std::vector<std::string> messages;
        for (int32_t i = 0; i < entries->size(); ++i)
            messages.push_back(entries->entry(i)->message);
        return messages;
    }

    testsupport::TempDir dir;
};

// The shared libraries a program loads, as ldd lists them.
std::string loadedLibraries(const std::string& program)
{
    testsupport::TempDir dir;
    const int status = runWithWatchdog("ldd '" + program + "' >'" + dir.file("ldd.txt") + "' 2>&1");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program;
    return testsupport::readFile(dir.file("ldd.txt"));
}

// The command-line programs run from the network daemons' hooks, as root,
// and on machines without a display: they load no window system. ravlog and
// ravreport send error mails, so they load QtCore for the message loop and
// nothing more of Qt; ravdemo loads no Qt at all. Only the desktop program
// loads Qt Widgets.
TEST(ProgramsLinkTest, OnlyTheDesktopProgramLoadsAWindowSystem)
{
    const struct {
        const char* program;
        bool qtCore;
    } programs[] = {{RAVLOG_PATH, true}, {RAVREPORT_PATH, true}, {RAVDEMO_PATH, false}};
    for (const auto& p : programs) {
        const std::string libraries = loadedLibraries(p.program);
        for (const char* library : {"libQt6Widgets", "libQt6Gui", "libQt6DBus", "libQt6Network"})
            EXPECT_EQ(libraries.find(library), std::string::npos) << p.program << " loads " << library << ":\n"
                                                                  << libraries;
        EXPECT_EQ(libraries.find("libQt6Core.so.6") != std::string::npos, p.qtCore) << p.program << ":\n"
                                                                                    << libraries;
        if (!p.qtCore) {
            EXPECT_EQ(libraries.find("libQt6"), std::string::npos) << p.program << ":\n" << libraries;
        }
    }
    EXPECT_NE(loadedLibraries(RAVCOUNT_PATH).find("libQt6Widgets.so.6"), std::string::npos);
}

TEST(ProgramsWatchdogTest, StopsARunThatDoesNotEnd)
{
    // The shell waits for a child in the background: both must go.
    EXPECT_NONFATAL_FAILURE(runWithWatchdog("sleep 600 & wait", std::chrono::seconds(1)),
                            "stopped after 1 s without an end: sleep 600 & wait");
}

TEST_F(ProgramsTest, RavreportPrintsTheWindowsLinesAndRepairsTheLog)
{
    const Result r = run("./ravreport connections.log 2026-12-01 2026-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = lines(calctest::acctReportLines);
    ASSERT_EQ(r.out.compare(0, expected.size(), expected), 0) << r.out;
    const std::string last = r.out.substr(expected.size());
    EXPECT_EQ(last.rfind("time: ", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 2), ".\n");
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1);
    // The repair is traced on standard error, never on standard output.
    EXPECT_NE(r.err.find("ravcount.exe: repair log: corrupt entry (not connection log):'link quality poor'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(logMessages().size(), 4u);

    // The name is matched as the window's list matches it (letter case
    // ignored), or as the same file; a log the channel does not know is
    // read all the same.
    EXPECT_EQ(run("./ravreport CONNECTIONS.LOG 2026-12-01 2026-12-31").status, 0);
    EXPECT_EQ(run("./ravreport ./connections.log 2026-12-01 2026-12-31").status, 0);
    EXPECT_EQ(run("./ravreport '" + dir.file("connections.log") + "' 2026-12-01 2026-12-31").out.substr(0, expected.size()),
              expected);
    std::filesystem::copy_file(dir.file("connections.log"), dir.file("copy.log"));
    EXPECT_EQ(run("./ravreport copy.log 2026-12-01 2026-12-31").out.substr(0, expected.size()), expected);
}

TEST_F(ProgramsTest, RavreportReadsTheFileNamedNotOneInOtherLetterCase)
{
    // Beside the channel's connections.log lies another log whose name
    // differs only in letter case: that one is priced, the channel's log
    // stays as it is.
    calctest::writeLog(dir.file("CONNECTIONS.LOG"), {{"open connection @acct", at(2026, 12, 9, 10, 0)},
                                                     {"close connection @acct", at(2026, 12, 9, 10, 0, 30)}});
    const std::string before = testsupport::readFile(dir.file("connections.log"));
    const Result r = run("./ravreport CONNECTIONS.LOG 2026-12-01 2026-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("all\t\t30s\t= 0.06EUR\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testsupport::readFile(dir.file("connections.log")), before);
}

TEST_F(ProgramsTest, RavreportRangeIsWholeDays)
{
    // Only the connection of 8 December lies in the range.
    const Result r = run("./ravreport connections.log 2026-12-08 2026-12-08");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("all\t\t61s\t= 0.12EUR\n"), std::string::npos) << r.out;
}

TEST_F(ProgramsTest, RavreportArgumentsAndFailures)
{
    const struct {
        const char* arguments;
        int status;
        const char* errorText;
    } rows[] = {
        {"", 2, "usage: ravreport LOGFILE FROM TO"},
        {"connections.log 2026-12-01", 2, "usage: ravreport LOGFILE FROM TO"},
        {"connections.log 2026-12-01 2026-13-01", 2, "usage: ravreport LOGFILE FROM TO"},
        {"connections.log 1.12.2026 2026-12-31", 2, "usage: ravreport LOGFILE FROM TO"},
        {"connections.log 2026-12-31 2026-12-01", 1, "'From' should be before 'To' ;-)."},
        {"missing.log 2026-12-01 2026-12-31", 1,
         "TBinaryReader.read: (FileNotFoundException) File 'missing.log' not found."},
    };
    for (const auto& row : rows) {
        const Result r = run(std::string("./ravreport ") + row.arguments);
        EXPECT_EQ(r.status, row.status) << row.arguments;
        EXPECT_EQ(r.out, "") << row.arguments;
        EXPECT_NE(r.err.find(row.errorText), std::string::npos) << row.arguments << "\n" << r.err;
    }
    // The logging framework's own complaints stay off standard output too.
    std::filesystem::rename(dir.file("debug.properties"), dir.file("debug.properties.off"));
    const Result unconfigured = run("./ravreport connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(unconfigured.status, 0) << unconfigured.err;
    EXPECT_EQ(unconfigured.out.rfind("properties: [default]\n", 0), 0u) << unconfigured.out;
    EXPECT_EQ(unconfigured.out.find("DEBUG"), std::string::npos) << unconfigured.out;
    EXPECT_NE(unconfigured.err.find("DEBUG: INTERNAL ERROR: method: <TChannel.refresh>"),
              std::string::npos)
        << unconfigured.err;
    std::filesystem::rename(dir.file("debug.properties.off"), dir.file("debug.properties"));

    std::filesystem::remove(dir.file("ravcount.properties"));
    const Result r = run("./ravreport connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("TMainForm.readLog: (InvalidPropertiesException) TProperty: Textfile: "),
              std::string::npos)
        << r.err;
}

TEST_F(ProgramsTest, RavreportRefusesALogOfSomethingElseUntouched)
{
    // A binary log that is not the channel's and holds no connection event
    // would be emptied by the repair.
    calctest::writeLog(dir.file("other.log"), {{"disk almost full", at(2026, 12, 7, 10, 0)},
                                               {"backup done", at(2026, 12, 7, 11, 0)}});
    const std::string before = testsupport::readFile(dir.file("other.log"));
    const Result r = run("./ravreport other.log 2026-12-01 2026-12-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ravreport: 'other.log' holds no connection event"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::readFile(dir.file("other.log")), before);

    // An empty log of its own is still a report of nothing.
    calctest::writeLog(dir.file("empty.log"), {});
    const Result empty = run("./ravreport empty.log 2026-12-01 2026-12-31");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out.rfind("properties: [default]\n", 0), 0u) << empty.out;
}

TEST_F(ProgramsTest, RavlogRecordsConnectionsThatRavreportPrices)
{
    std::filesystem::remove(dir.file("connections.log"));
    EXPECT_EQ(run("./ravlog open acct").status, 0);
    EXPECT_EQ(run("./ravlog close acct").status, 0);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"open connection @acct", "close connection @acct"}));
    int year = 0, month = 0, day = 0;
    platform::decodeDate(platform::now(), year, month, day);
    char today[16];
    std::snprintf(today, sizeof today, "%04d-%02d-%02d", year, month, day);
    const Result r = run(std::string("./ravreport connections.log ") + today + " " + today);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("properties: [acct.properties]\nall\t\t0s\t= 0.00EUR\n"), std::string::npos)
        << r.out;

    for (const char* bad : {"./ravlog", "./ravlog open", "./ravlog up acct", "./ravlog open ''"}) {
        const Result usage = run(bad);
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_NE(usage.err.find("usage: ravlog open ACCOUNT | ravlog close ACCOUNT"), std::string::npos);
    }
    // An empty file made in the log's place (to own it) is an empty log;
    // its permissions stay.
    write("connections.log", "");
    std::filesystem::permissions(dir.file("connections.log"), std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write |
                                                                   std::filesystem::perms::group_read);
    const Result fresh = run("./ravlog open acct");
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(logMessages(), std::vector<std::string>{"open connection @acct"});
    EXPECT_EQ(std::filesystem::status(dir.file("connections.log")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);

    // A log ravlog cannot write is reported, not passed over.
    write("connections.log", "not a log");
    const Result broken = run("./ravlog open acct");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("TBinaryWriter.write: ("), std::string::npos) << broken.err;

    // Nowhere to record the event: a failure, not a silent success.
    write("debug.properties", "time-check.debug.tracelevel=0\n");
    const Result unconfigured = run("./ravlog close acct");
    EXPECT_EQ(unconfigured.status, 1);
    EXPECT_EQ(unconfigured.out, "");
    EXPECT_NE(unconfigured.err.find("ravlog: the channel net-log keeps no connection log; set "
                                    "net-log.debug.binary-tracefile in "),
              std::string::npos)
        << unconfigured.err;
}

TEST_F(ProgramsTest, RavlogCalledManyTimesAtOnceKeepsEveryEvent)
{
    std::filesystem::remove(dir.file("connections.log"));
    const Result r = run("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do ./ravlog open acct$i & done; wait");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logMessages().size(), 12u) << r.err;
}

TEST_F(ProgramsTest, RavdemoWritesAMonthThatTheFirstRunRepairs)
{
    write("dialup.properties", calctest::acctTariff);
    ASSERT_EQ(run("./ravdemo connections.log 2026 2").status, 0);
    const Result first = run("./ravreport connections.log 2026-02-01 2026-02-28");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 3) << first.err;
    for (const char* kind : {"(redundant open): '", "(redundant close): '", "(not connection log):'"})
        EXPECT_NE(first.err.find(std::string("repair log: corrupt entry ") + kind), std::string::npos)
            << kind;
    const std::string dialup = "properties: [dialup.properties]\nall\t\t";
    const size_t found = first.out.find(dialup);
    ASSERT_NE(found, std::string::npos) << first.out;
    EXPECT_NE(first.out.substr(found + dialup.size(), 2), "0s") << first.out;
    const Result second = run("./ravreport connections.log 2026-02-01 2026-02-28");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out.substr(0, second.out.rfind("time: ")),
              first.out.substr(0, first.out.rfind("time: ")));

    for (const char* bad : {"./ravdemo", "./ravdemo x.log 2026", "./ravdemo x.log 2026 13",
                            "./ravdemo x.log year month", "./ravdemo x.log 99999999999 1"}) {
        const Result usage = run(bad);
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_NE(usage.err.find("usage: ravdemo LOGFILE [YEAR MONTH]"), std::string::npos) << bad;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.log"))) << bad;
    }
}

} // namespace
