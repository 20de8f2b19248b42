#include "tests/calc/CalcFixture.h"
#include "tests/support/TestSupport.h"

#include "debug/TDebugReader.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sys/stat.h>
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
        for (const char* program : {RAVREPORT_PATH, RAVCHART_PATH, RAVLOG_PATH, RAVDEMO_PATH})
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

    // The file of the log as it is, or "" when it cannot be read.
    std::string logBytes(const std::string& name = "connections.log") const
    {
        try {
            return testsupport::readFile(dir.file(name));
        } catch (const std::exception&) {
            return "";
        }
    }

    // The temporary files of the log that stand beside it.
    std::vector<std::string> temporaryFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("connections.log.~", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    testsupport::TempDir dir;
};

// One call of ravlog among many made at once.
struct RavlogCall {
    std::string event; // "open acct7"
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `pairs` pairs of "ravlog open acctN" and "ravlog close acctN" at
// once, each pair in order, with the environment settings `environment`.
// The command runs in the background until finish() collects the calls.
class RavlogPairs {
public:
    RavlogPairs(const testsupport::TempDir& dir, int pairs, const std::string& environment)
        : dir_(dir), pairs_(pairs)
    {
        std::filesystem::create_directory(dir.file("calls"));
        std::string script = "cd '" + dir.path() + "' && for i in $(seq 1 " + std::to_string(pairs) +
                             "); do (for e in open close; do " + environment +
                             " ./ravlog $e acct$i >calls/$e$i.out 2>calls/$e$i.err; "
                             "echo $? >calls/$e$i.status; done) & done; wait";
        shell_ = ::popen(script.c_str(), "r");
    }

    std::vector<RavlogCall> finish()
    {
        if (shell_)
            ::pclose(shell_);
        shell_ = nullptr;
        std::vector<RavlogCall> calls;
        for (int i = 1; i <= pairs_; ++i)
            for (const std::string event : {"open", "close"}) {
                const std::string stem = dir_.file("calls/" + event + std::to_string(i));
                RavlogCall call;
                call.event = event + " connection @acct" + std::to_string(i);
                call.status = std::stoi("0" + testsupport::readFile(stem + ".status"));
                call.out = testsupport::readFile(stem + ".out");
                call.err = testsupport::readFile(stem + ".err");
                calls.push_back(call);
            }
        return calls;
    }

    ~RavlogPairs()
    {
        if (shell_)
            ::pclose(shell_);
    }

private:
    const testsupport::TempDir& dir_;
    int pairs_;
    FILE* shell_ = nullptr;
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

// The console lines of the logging framework reach standard error whole,
// bytes after a NUL in an entry's message included, as they are written to
// the trace file.
TEST_F(ProgramsTest, RavreportPassesTheConsoleLinesOnWhole)
{
    const std::string foreign("link\0quality poor", 17);
    calctest::writeLog(dir.file("connections.log"), {{"open connection @acct", at(2026, 12, 9, 10, 0)},
                                                     {foreign, at(2026, 12, 9, 10, 0, 30)},
                                                     {"close connection @acct", at(2026, 12, 9, 10, 1)}});
    const Result r = run("./ravreport connections.log 2026-12-01 2026-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("corrupt entry (not connection log):'" + foreign + "'"), std::string::npos) << r.err;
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

TEST_F(ProgramsTest, RavreportListsExportsAndSumsUpTheConnections)
{
    const std::string report = lines(calctest::acctReportLines);
    const std::string range = " connections.log 2026-12-01 2026-12-31";
    const std::string table =
        "account  tariff           open                 close                seconds  interval  tacts      cost\n"
        "acct     acct.properties  2026-12-07 10:00:00  2026-12-07 10:01:01       61  all           2  0.12 EUR\n"
        "acct     acct.properties  2026-12-08 10:00:00  2026-12-08 10:01:01       61  all           2  0.12 EUR\n"
        "total                                                                   122                   0.24 EUR\n";
    const std::string csv =
        "account,tariff,open,close,seconds,interval,tacts,cost\r\n"
        "acct,acct.properties,2026-12-07T10:00:00.000,2026-12-07T10:01:01.000,61,all,2,0.12\r\n"
        "acct,acct.properties,2026-12-08T10:00:00.000,2026-12-08T10:01:01.000,61,all,2,0.12\r\n";

    // The tables follow the report, each after an empty line; the options
    // may stand anywhere.
    const Result tables = run("./ravreport --connections connections.log 2026-12-01 2026-12-31 --summary=month");
    ASSERT_EQ(tables.status, 0) << tables.err;
    ASSERT_EQ(tables.out.compare(0, report.size(), report), 0) << tables.out;
    const size_t time = tables.out.find("\n", report.size()) + 1;
    EXPECT_EQ(tables.out.substr(time), "\n" + table +
                                           "\naccount  month    connections  seconds      cost\n"
                                           "acct     2026-12            2      122  0.24 EUR\n"
                                           "total                       2      122  0.24 EUR\n");
    const Result days = run("./ravreport --summary=day" + range);
    EXPECT_NE(days.out.find("\naccount  day         connections  seconds      cost\n"
                            "acct     2026-12-07            1       61  0.12 EUR\n"
                            "acct     2026-12-08            1       61  0.12 EUR\n"
                            "total                          2      122  0.24 EUR\n"),
              std::string::npos)
        << days.out;

    // CSV to a file beside the report, or alone on standard output.
    const Result toFile = run("./ravreport --csv=out.csv" + range);
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out.compare(0, report.size(), report), 0) << toFile.out;
    EXPECT_EQ(testsupport::readFile(dir.file("out.csv")), csv);
    const Result toOutput = run("./ravreport --csv" + range);
    ASSERT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, csv);
    // A run that fails leaves no CSV behind.
    const Result failed = run("./ravreport --csv=failed.csv missing.log 2026-12-01 2026-12-31");
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("failed.csv")));

    // The page, with the chart drawn by ravchart, without any display.
    const Result html = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./ravreport --html=page.html" + range);
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(html.out.compare(0, report.size(), report), 0) << html.out;
    EXPECT_EQ(html.err, "");
    const Result lint = run("xmllint --html --noout page.html");
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");
    const std::string page = testsupport::readFile(dir.file("page.html"));
    EXPECT_NE(page.find("<img alt=\"Costs per day, stacked by account\" src=\"data:image/png;base64,iVBORw0KGgo"),
              std::string::npos);
    EXPECT_NE(page.find("<td>acct</td><td>2026-12</td><td class=\"n\">2</td><td class=\"n\">122</td>"
                        "<td class=\"n\">0.24 EUR</td>"),
              std::string::npos);
    // The connection rows, streamed while the log was priced, and their
    // total end the page.
    EXPECT_NE(page.find("<td>acct</td><td>acct.properties</td><td>2026-12-07 10:00:00</td>"), std::string::npos);
    EXPECT_EQ(page.substr(page.rfind("<tfoot>")),
              "<tfoot>\n<tr><td>total</td><td></td><td></td><td></td><td class=\"n\">122</td><td></td>"
              "<td class=\"n\"></td><td class=\"n\">0.24 EUR</td></tr>\n</tfoot>\n</table>\n</body>\n</html>\n");
    // Without its chart program the page comes without the chart, and the
    // run says so.
    std::filesystem::remove(dir.file("ravchart"));
    const Result noChart = run("./ravreport --html=page.html" + range);
    EXPECT_EQ(noChart.status, 1);
    EXPECT_NE(noChart.err.find("ravreport: no chart in page.html: the chart program "), std::string::npos)
        << noChart.err;
    EXPECT_NE(testsupport::readFile(dir.file("page.html")).find("<p>No chart: the chart program "),
              std::string::npos);
}

// A tariff with the richer keys: the report in its currency with the fees
// in the interval totals, and the CSV with the columns that say what each
// connection paid (the CSV knows before the first record that they come).
TEST_F(ProgramsTest, RavreportPricesATariffWithFeesHolidaysAndTacts)
{
    // 2026-12-08 is a holiday of the account's file, priced as a Sunday.
    write("holidays.properties", "names=feast\nfeast.date=12-08\n");
    write("acct.properties",
          "names=sunday, all\nholidays=holidays.properties\nholidayAs=Sunday\npricing=tacts\n"
          "currency=CHF\nall.connectionFee=0.05\nall.firstTactDuration=30\n"
          "sunday.startTime=00:00\nsunday.endTime=23:59:59\nsunday.startDay=Sunday\n"
          "sunday.endDay=Sunday\nsunday.isTacted=true\nsunday.tactDuration=60\nsunday.costs=0.01\n" +
              calctest::acctTariff.substr(calctest::acctTariff.find('\n') + 1));
    const Result r = run("./ravreport --csv=out.csv connections.log 2026-12-01 2026-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("properties: [acct.properties]\nsunday\t\t61s\t= 0.02CHF\nall\t\t61s\t= "
                         "0.14CHF\n \ntotal time:  \t122s\ntotal costs: \t0.16CHF\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(testsupport::readFile(dir.file("out.csv")),
              "account,tariff,open,close,seconds,interval,tacts,cost,timeCost,fee,minimumTopUp,"
              "currency,shares\r\n"
              "acct,acct.properties,2026-12-07T10:00:00.000,2026-12-07T10:01:01.000,61,all,2,0.14,"
              "0.09,0.05,0,CHF,all 61s 0.09\r\n"
              "acct,acct.properties,2026-12-08T10:00:00.000,2026-12-08T10:01:01.000,61,sunday,2,0.02,"
              "0.02,0,0,CHF,sunday 61s 0.02\r\n");
}

// The chart program is a child that ravreport does not trust: one that
// never ends, talks on standard output, writes endlessly on standard error
// or leaves a huge file costs the page its chart, never the report on
// standard output, the run's end or the caller's memory.
TEST_F(ProgramsTest, RavreportOutlastsAChartProgramThatMisbehaves)
{
    std::filesystem::rename(dir.file("ravchart"), dir.file("ravchart.real"));
    const std::string report = lines(calctest::acctReportLines);
    const struct {
        const char* what;
        const char* script;
        int status;
        const char* errorText;
    } rows[] = {
        {"never ends", "exec sleep 120", 1, "did not end within 300 ms"},
        {"talks on standard output", "echo chart-noise; echo chart-note >&2; exec \"$0.real\" \"$@\"", 0,
         "chart-note\n"},
        {"writes endlessly on standard error", "exec yes chart-noise >&2", 1,
         "did not end within 300 ms"},
        {"leaves a huge image", "truncate -s 64M \"$2\"", 1, "drew an image of more than 16 MiB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write("ravchart", std::string("#!/bin/sh\n") + row.script + "\n");
        std::filesystem::permissions(dir.file("ravchart"), std::filesystem::perms::owner_all);
        // A short wait only where the program is to run out of it.
        const bool endless = row.status != 0 && std::string(row.errorText).find("did not end") != std::string::npos;
        const Result r = run(std::string(endless ? "RAVELIN_CHART_WAIT_MS=300 " : "") +
                             "./ravreport --html=page.html connections.log 2026-12-01 2026-12-31");
        EXPECT_EQ(r.status, row.status) << r.err.substr(0, 2000);
        EXPECT_EQ(r.out.compare(0, report.size(), report), 0) << r.out.substr(0, 2000);
        EXPECT_EQ(r.out.find("chart-noise"), std::string::npos);
        EXPECT_LT(r.err.size(), 100000u);
        EXPECT_NE(r.err.find(row.errorText), std::string::npos) << r.err.substr(0, 2000);
        const std::string page = testsupport::readFile(dir.file("page.html"));
        EXPECT_LT(page.size(), 1000000u);
        EXPECT_EQ(page.find("<p>No chart: ") == std::string::npos, row.status == 0);
    }
}

TEST_F(ProgramsTest, RavreportOptionsHelpVersionAndMistakes)
{
    const Result help = run("./ravreport --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: ravreport LOGFILE FROM TO", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--summary=day|month"), std::string::npos) << help.out;
    const Result version = run("./ravreport --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ravreport (Ravelin) 1.0\n");

    for (const char* arguments : {"--bogus", "--summary=week", "--summary", "--html", "--csv=",
                                  "--csv --connections", "--csv --summary=day", "-x", "--connections",
                                  "--csv=connections.log", "--html=./connections.log",
                                  "--csv=page.html --html=page.html"}) {
        const Result r = run(std::string("./ravreport ") + arguments +
                             (std::string(arguments) == "--connections" ? "" : " connections.log 2026-12-01 2026-12-31"));
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_EQ(r.out, "") << arguments;
        EXPECT_NE(r.err.find("usage: ravreport LOGFILE FROM TO"), std::string::npos) << arguments << "\n" << r.err;
    }
    EXPECT_EQ(logMessages().size(), 5u); // none of them touched the log
}

// --budget and --compare: their tables follow the report, each after an
// empty line, and the HTML page carries them too.
TEST_F(ProgramsTest, RavreportBudgetsAndTariffComparison)
{
    write("acct.properties", calctest::acctTariff + "budget.amount=1\nbudget.periodStart=5\n");
    write("cheap.properties", "names=all\n"
                              "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\nall.endDay=Sunday\n"
                              "all.isTacted=true\nall.tactDuration=60\nall.costs=0.01\n");
    const std::string report = lines(calctest::acctReportLines);
    const Result r = run("./ravreport --budget --compare=cheap.properties --html=page.html connections.log "
                         "2026-12-01 2026-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.compare(0, report.size(), report), 0) << r.out;
    const size_t time = r.out.find("\n", report.size()) + 1;
    // As of 31 December, 27 of the 31 days from 5 December have passed:
    // 0.24 / 27 * 31 = 0.2756.
    EXPECT_EQ(r.out.substr(time), "\nbudgets as of 2026-12-31\n"
                                  "account  period                      budget     costs  used  projection\n"
                                  "acct     2026-12-05 to 2027-01-04  1.00 EUR  0.24 EUR  24 %    0.28 EUR\n"
                                  "\ncompare tariffs: acct\n"
                                  "tariff                    total  difference\n"
                                  "cheap.properties       0.04 EUR   -0.20 EUR\n"
                                  "acct.properties (own)  0.24 EUR    0.00 EUR\n");
    const std::string page = testsupport::readFile(dir.file("page.html"));
    EXPECT_NE(page.find("<h2>Budgets</h2>\n<table>\n<thead><tr><th>account</th><th>period</th>"), std::string::npos);
    EXPECT_NE(page.find("<h2>Tariff comparison</h2>\n<h3>acct</h3>\n<table>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>cheap.properties</td><td class=\"n\">0.04 EUR</td><td class=\"n\">-0.20 EUR</td></tr>"),
              std::string::npos);

    // Without the options the page has neither section.
    ASSERT_EQ(run("./ravreport --html=plain.html connections.log 2026-12-01 2026-12-31").status, 0);
    const std::string plain = testsupport::readFile(dir.file("plain.html"));
    EXPECT_EQ(plain.find("<h2>Budgets</h2>"), std::string::npos);
    EXPECT_EQ(plain.find("<h2>Tariff comparison</h2>"), std::string::npos);

    // A tariff file that cannot be read fails the run with its name; an
    // empty name is a mistake in the option.
    const Result missing = run("./ravreport --compare=none.properties connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("TProperty: Textfile: none.properties does not exist."), std::string::npos) << missing.err;
    EXPECT_EQ(run("./ravreport --compare=cheap.properties, connections.log 2026-12-01 2026-12-31").status, 2);
    // A bad budget value names its file, key and value.
    write("acct.properties", calctest::acctTariff + "budget.amount=lots\n");
    const Result bad = run("./ravreport --budget connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Budget: acct.properties: budget.amount 'lots' is no amount above 0."), std::string::npos)
        << bad.err;
}

// Every program answers --help and --version on standard output, and an
// argument that looks like an option is never taken for a file or an
// account: it is named, with the usage, and nothing is written.
TEST_F(ProgramsTest, EveryProgramAnswersHelpAndVersionAndTakesNoOptionAsAName)
{
    const struct {
        const char* program;
        const char* usage;
        const char* unknownOption; // a call with an option it does not know
    } programs[] = {
        {"./ravreport", "usage: ravreport LOGFILE FROM TO", "./ravreport -x connections.log 2026-12-01 2026-12-31"},
        {"./ravdemo", "usage: ravdemo LOGFILE [YEAR MONTH]", "./ravdemo --fresh"},
        {"./ravlog", "usage: ravlog open ACCOUNT", "./ravlog open --all"},
        {"./ravchart", "usage: ravchart DATAFILE PNGFILE", "./ravchart --size=2 out.png"},
        {"env -u QT_QPA_PLATFORM DISPLAY=:79 " RAVCOUNT_PATH, "usage: ravcount", nullptr},
    };
    const auto before = std::filesystem::directory_iterator(dir.path());
    const size_t files = static_cast<size_t>(std::distance(before, std::filesystem::directory_iterator()));
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        const Result help = run(std::string(p.program) + " --help");
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind(p.usage, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        const Result version = run(std::string(p.program) + " --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.find(" (Ravelin) 1.0\n"), version.out.find(' ')) << version.out;
        if (p.unknownOption) {
            const Result bad = run(p.unknownOption);
            EXPECT_EQ(bad.status, 2);
            EXPECT_EQ(bad.out, "");
            EXPECT_NE(bad.err.find(p.usage), std::string::npos) << bad.err;
        }
    }
    // No file named after an option was made.
    const auto after = std::filesystem::directory_iterator(dir.path());
    EXPECT_EQ(static_cast<size_t>(std::distance(after, std::filesystem::directory_iterator())), files + 2)
        << "beyond stdout.txt and stderr.txt";
    // A name that begins with "-" follows "--".
    EXPECT_EQ(run("./ravdemo -- -demo.log 2026 2").status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("-demo.log")));
}

// A bad option value or date is named before the usage, exit status 2.
TEST_F(ProgramsTest, BadValuesAreNamedBeforeTheUsage)
{
    const struct {
        const char* arguments;
        const char* why;
    } rows[] = {
        {"./ravreport --summary=week connections.log 2026-12-01 2026-12-31",
         "ravreport: --summary: 'week' is not day or month\nusage: ravreport"},
        {"./ravreport connections.log 2026-13-01 2026-12-31",
         "ravreport: 2026-13-01 is not a date (YYYY-MM-DD)\nusage: ravreport"},
        {"./ravreport connections.log 2026-12-01 31.12.2026",
         "ravreport: 31.12.2026 is not a date (YYYY-MM-DD)\nusage: ravreport"},
        {"./ravreport --tariffs=nowhere connections.log 2026-12-01 2026-12-31",
         "ravreport: --tariffs: 'nowhere' is no directory\nusage: ravreport"},
        {"./ravreport --csv=connections.log connections.log 2026-12-01 2026-12-31",
         "ravreport: 'connections.log' would be written over the connection log\nusage: ravreport"},
        {"./ravdemo x.log 2026 13", "ravdemo: 13 is not a month from 1 to 12\nusage: ravdemo"},
        {"./ravdemo x.log twenty 1", "ravdemo: 'twenty' is not a year\nusage: ravdemo"},
        {"./ravlog opened acct", "ravlog: 'opened' is not open or close\nusage: ravlog"},
    };
    for (const auto& row : rows) {
        const Result r = run(row.arguments);
        EXPECT_EQ(r.status, 2) << row.arguments;
        EXPECT_EQ(r.err.rfind(row.why, 0), 0u) << row.arguments << "\n" << r.err;
    }
    EXPECT_EQ(logMessages().size(), 5u); // none of them touched the log
}

// The window without a display it can use ends with one line that says
// what to do instead, and an exit status rather than an abort.
TEST_F(ProgramsTest, RavcountWithoutADisplayPointsToRavreport)
{
    for (const char* display : {"DISPLAY=:79", "-u DISPLAY"}) {
        SCOPED_TRACE(display);
        const Result r = run(std::string("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY ") + display + " " +
                             RAVCOUNT_PATH);
        EXPECT_EQ(r.status, 1);
        ASSERT_FALSE(r.err.empty());
        const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("ravcount: no usable display", 0), 0u) << r.err;
        EXPECT_NE(last.find("ravreport LOGFILE FROM TO prints the same report"), std::string::npos) << last;
        EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
    }
}

// ravreport says once per account that the default tariff priced it, and
// once per broken account tariff why it could not be used (naming the
// file, the key and the value); --tariffs looks for the tariffs elsewhere.
// The report stays as it is.
TEST_F(ProgramsTest, RavreportSaysOnceWhichAccountsTheDefaultTariffPriced)
{
    calctest::writeLog(dir.file("connections.log"),
                       {{"open connection @acct", at(2026, 12, 7, 10, 0)},
                        {"close connection @acct", at(2026, 12, 7, 10, 1, 1)},
                        {"open connection @guest", at(2026, 12, 7, 11, 0)},
                        {"close connection @guest", at(2026, 12, 7, 11, 1)},
                        {"open connection @broken", at(2026, 12, 7, 12, 0)},
                        {"close connection @broken", at(2026, 12, 7, 12, 1)},
                        {"open connection @guest", at(2026, 12, 8, 11, 0)},
                        {"close connection @guest", at(2026, 12, 8, 11, 1)},
                        {"open connection @broken", at(2026, 12, 8, 12, 0)},
                        {"close connection @broken", at(2026, 12, 8, 12, 1)}});
    write("broken.properties", "names=all\nall.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\n"
                               "all.endDay=Sunday\nall.isTacted=false\nall.costs=0,5\n");
    // Errors to the console, as the demo has them.
    write("debug.properties",
          "system.debug.tracesystemout=false\n"
          "time-check.debug.tracesystemout=true\n"
          "time-check.debug.tracelevel=0\n"
          "net-log.debug.binary-tracefile=connections.log\n");
    const Result r = run("./ravreport connections.log 2026-12-01 2026-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "ravreport: note: the account guest has no tariff file guest.properties in the working "
              "directory; it is priced by the default tariff\n"
              "ravreport: warning: the tariff file broken.properties of the account broken cannot be used "
              "(TProperties: Key: all.costs no double value, decimal seperator is: '.'. In the tariff "
              "broken.properties: all.costs=0,5.); the account is priced by the default tariff\n");
    EXPECT_EQ(r.out.rfind("properties: [default]\nday\t\t240s\t= ", 0), 0u) << r.out;

    // The same tariffs in another directory.
    std::filesystem::create_directory(dir.file("tariffs"));
    std::filesystem::rename(dir.file("acct.properties"), dir.file("tariffs/acct.properties"));
    const Result elsewhere = run("./ravreport --tariffs=tariffs connections.log 2026-12-01 2026-12-31");
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_NE(elsewhere.out.find("properties: [tariffs/acct.properties]\nall\t\t61s\t= 0.12EUR\n"),
              std::string::npos)
        << elsewhere.out;
    EXPECT_NE(elsewhere.err.find("the account broken has no tariff file broken.properties in 'tariffs'"),
              std::string::npos)
        << elsewhere.err;
}

// A failed run's error is printed once (not again as its dialog), and a
// tariff error names the file, the key and the value without the system's
// message of some earlier, unrelated failure.
TEST_F(ProgramsTest, RavreportPrintsAnErrorOnceAndNamesWhereATariffIsWrong)
{
    const Result missing = run("./ravreport missing.log 2026-12-01 2026-12-31");
    EXPECT_EQ(missing.status, 1);
    const std::string cause = "File 'missing.log' not found.";
    const size_t first = missing.err.find(cause);
    ASSERT_NE(first, std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find(cause, first + 1), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("error dialog:"), std::string::npos) << missing.err;

    // A guest without a tariff file comes first: its look-up leaves the
    // system's "No such file or directory" behind.
    calctest::writeLog(dir.file("connections.log"),
                       {{"open connection @guest", at(2026, 12, 7, 9, 0)},
                        {"close connection @guest", at(2026, 12, 7, 9, 1)},
                        {"open connection @acct", at(2026, 12, 7, 10, 0)},
                        {"close connection @acct", at(2026, 12, 7, 10, 1, 1)}});
    write("acct.properties", "names=all\nall.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Mon\n"
                             "all.endDay=Sunday\nall.isTacted=false\nall.costs=0.5\n");
    const Result dayName = run("./ravreport connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(dayName.status, 1);
    EXPECT_NE(dayName.err.find("THashtable.get: Key: Mon not found. In the tariff acct.properties: "
                               "all.startDay=Mon. A day is Monday,"),
              std::string::npos)
        << dayName.err;
    EXPECT_EQ(dayName.err.find("system message"), std::string::npos) << dayName.err;
    EXPECT_EQ(dayName.err.find("error dialog:"), std::string::npos) << dayName.err;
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
    // The two calls lie a moment apart, more than a second on a loaded
    // machine: the connection is priced by its account's tariff, for
    // whatever whole seconds it lasted.
    const std::string priced = "properties: [acct.properties]\nall\t\t";
    const size_t found = r.out.find(priced);
    ASSERT_NE(found, std::string::npos) << r.out;
    const std::string line = r.out.substr(found + priced.size(), r.out.find('\n', found + priced.size()) -
                                                                     found - priced.size());
    EXPECT_NE(line.find("s\t= "), std::string::npos) << r.out;
    EXPECT_LT(std::stoi(line), 60) << r.out;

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

// While another program holds the log (as a long repair does), a ravlog
// call waits once for its turn. Every call either keeps its event or
// fails with the lock's text on standard error; none reports success
// without its event, and standard output stays empty.
TEST_F(ProgramsTest, RavlogDuringALongRepairKeepsItsEventOrSaysItGotNoTurn)
{
    const std::string before = logBytes();
    const std::string noTurn =
        "ravlog: Another program holds the log 'connections.log': it gave no turn within ";
    {
        // Held all through the calls: every one of them fails.
        const testsupport::OtherProcessHoldsLock repair(dir.file("connections.log"));
        for (const RavlogCall& call : RavlogPairs(dir, 20, "RAVELIN_LOCK_WAIT_MS=150").finish()) {
            EXPECT_EQ(call.status, 1) << call.event << "\n" << call.err;
            EXPECT_EQ(call.out, "") << call.event;
            EXPECT_EQ(call.err, noTurn + "150 ms.\n") << call.event;
        }
    }
    EXPECT_EQ(logBytes(), before);

    // Let go while the calls run: some get their turn, some do not.
    std::vector<RavlogCall> calls;
    {
        testsupport::OtherProcessHoldsLock repair(dir.file("connections.log"));
        RavlogPairs pairs(dir, 20, "RAVELIN_LOCK_WAIT_MS=200");
        std::mt19937 random(std::random_device{}());
        ::usleep(std::uniform_int_distribution<useconds_t>(50000, 350000)(random));
        repair.release();
        calls = pairs.finish();
    }
    const std::vector<std::string> kept = logMessages();
    for (const RavlogCall& call : calls) {
        const bool inLog = std::find(kept.begin(), kept.end(), call.event) != kept.end();
        EXPECT_EQ(call.out, "") << call.event;
        if (call.status == 0)
            EXPECT_TRUE(inLog) << call.event << " exited 0 without its event";
        else
            EXPECT_TRUE(call.status == 1 && !inLog && call.err == noTurn + "200 ms.\n")
                << call.event << " exited " << call.status << "\n" << call.err;
    }
}

// Runs killed at random moments leave the log as it was or fully repaired,
// and the next run that stores the log removes the temporary files they
// left behind.
TEST_F(ProgramsTest, KilledRunsLeaveTheLogWholeAndTheNextRunClearsTheirTemporaryFiles)
{
    std::vector<std::pair<std::string, TDateTime>> entries;
    TDateTime t = at(2026, 12, 1, 0, 0);
    for (int i = 0; i < 20000; ++i) {
        entries.push_back({"open connection @acct", t});
        entries.push_back({"close connection @acct", t + 61 / 86400.0});
        if (i % 20 == 0)
            entries.push_back({"modem reset", t});
        t += 100 / 86400.0;
    }
    calctest::writeLog(dir.file("connections.log"), entries);
    const std::string original = logBytes();
    // The fully repaired log, from a run on a copy, and how long a run takes.
    std::filesystem::copy_file(dir.file("connections.log"), dir.file("copy.log"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run("./ravreport copy.log 2026-12-01 2026-12-31").status, 0);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string repaired = logBytes("copy.log");
    ASSERT_NE(repaired, original);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(0, runTime.count());
    for (int kill = 0; kill < 20; ++kill) {
        testsupport::writeFile(dir.file("connections.log"), original);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(moment(random)) / 1e6);
        run(std::string("./ravreport connections.log 2026-12-01 2026-12-31 >/dev/null 2>&1 & pid=$!; sleep ") +
            seconds + "; kill -9 $pid 2>/dev/null; wait $pid");
        const std::string now = logBytes();
        EXPECT_TRUE(now == original || now == repaired) << "kill " << kill << " after " << seconds << " s";
    }
    // One more left by a writer killed before this test began.
    testsupport::writeFile(dir.file("connections.log.~Kd93xZ"), original.substr(0, 1000));
    testsupport::writeFile(dir.file("connections.log"), original);

    const Result r = run("./ravreport connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    EXPECT_TRUE(logBytes() == repaired);
}

// A pipe, a loop of links or a directory in the log's place is refused at
// once with a clear error and left as it is; the programs never wait on
// it (a call that hung would be ended by timeout with status 124).
TEST_F(ProgramsTest, NoRegularFileInTheLogsPlaceIsRefusedAndLeftAlone)
{
    const std::string log = dir.file("connections.log");
    const struct {
        const char* what;
        std::function<void()> make;
        mode_t type;
        std::string text;
    } rows[] = {
        {"pipe", [&] { ::mkfifo(log.c_str(), 0644); }, S_IFIFO,
         "Cannot open 'connections.log': it is a named pipe, not a regular file"},
        {"loop of links",
         [&] {
             ::symlink("loop.log", log.c_str());
             ::symlink("connections.log", dir.file("loop.log").c_str());
         },
         S_IFLNK, "Cannot open 'connections.log': Too many levels of symbolic links (40)"},
        {"directory", [&] { std::filesystem::create_directory(log); }, S_IFDIR,
         "Cannot open 'connections.log': it is a directory, not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(log);
        std::filesystem::remove(dir.file("loop.log"));
        row.make();
        for (const char* command : {"timeout 20 ./ravlog open acct",
                                    "timeout 20 ./ravreport connections.log 2026-12-01 2026-12-31"}) {
            const Result r = run(command);
            EXPECT_EQ(r.status, 1) << command;
            EXPECT_EQ(r.out, "") << command;
            EXPECT_NE(r.err.find(row.text), std::string::npos) << command << "\n" << r.err;
        }
        struct stat st{};
        ASSERT_EQ(::lstat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, row.type);
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    }
    // Configuration and tariffs are read the same way.
    std::filesystem::remove(log);
    std::filesystem::remove(dir.file("loop.log"));
    std::filesystem::remove(dir.file("ravcount.properties"));
    ASSERT_EQ(::mkfifo(dir.file("ravcount.properties").c_str(), 0644), 0);
    const Result tariff = run("timeout 20 ./ravreport connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(tariff.status, 1);
    EXPECT_NE(tariff.err.find("it is a named pipe, not a regular file"), std::string::npos) << tariff.err;
}

// A link to a file that does not exist yet names where the log is to be:
// the first event creates it there, and the link stays a link.
TEST_F(ProgramsTest, ALinkToNothingYetGetsTheEventInItsTarget)
{
    std::filesystem::remove(dir.file("connections.log"));
    std::filesystem::create_directory(dir.file("logs"));
    ASSERT_EQ(::symlink("logs/net.log", dir.file("connections.log").c_str()), 0);
    const Result r = run("./ravlog open acct");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    struct stat st{};
    ASSERT_EQ(::lstat(dir.file("connections.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::unique_ptr<TDebugEntries> entries = TBinaryReader(dir.file("logs/net.log")).read();
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->entry(0)->message, "open connection @acct");
}

// The repair replaces the log by renaming a new file over it, which the
// directory's permissions allow; the log's own permissions must allow it
// too. A user who may write the directory but not the log gets the error a
// direct write gives, and the log keeps its bytes and its owner.
TEST_F(ProgramsTest, AUserWhoMayNotWriteTheLogCannotReplaceIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the log to one user and run the programs as another";
    if (run("command -v setpriv").status != 0)
        GTEST_SKIP() << "setpriv (util-linux) is missing, so the programs cannot run as another user";
    const uid_t nobody = 65534;
    ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string log = dir.file("connections.log");
    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    const std::string before = logBytes();
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const char* command : {"./ravreport connections.log 2026-12-01 2026-12-31", "./ravlog open acct"}) {
        const Result r = run(asNobody + command);
        EXPECT_EQ(r.status, 1) << command << "\n" << r.err;
        EXPECT_NE(r.err.find("Cannot open 'connections.log': Permission denied (13)"), std::string::npos)
            << command << "\n" << r.err;
        struct stat st{};
        ASSERT_EQ(::stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(logBytes(), before);
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    }
    // The owner runs it as before.
    EXPECT_EQ(run("./ravreport connections.log 2026-12-01 2026-12-31").status, 0);
}

// A time that is no finite number is not priced; the run traces it and
// ends normally.
TEST_F(ProgramsTest, TimesThatAreNoNumbersAreTracedAndNotPriced)
{
    write("debug.properties", "system.debug.tracesystemout=false\n"
                              "time-check.debug.tracesystemout=true\n"
                              "time-check.debug.tracelevel=1\n"
                              "net-log.debug.binary-tracefile=connections.log\n");
    calctest::writeLog(dir.file("connections.log"),
                       {{"open connection @acct", -std::numeric_limits<double>::infinity()},
                        {"close connection @acct", at(2026, 12, 7, 10, 0)},
                        {"open connection @acct", at(2026, 12, 8, 10, 0)},
                        {"close connection @acct", std::numeric_limits<double>::quiet_NaN()},
                        {"open connection @acct", at(2026, 12, 9, 10, 0)},
                        {"close connection @acct", at(2026, 12, 9, 10, 1, 1)}});
    const Result r = run("./ravreport connections.log 2026-12-01 2026-12-31");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("properties: [acct.properties]\nall\t\t61s\t= 0.12EUR\n"), std::string::npos)
        << r.out;
    for (const char* index : {"(1)", "(3)"})
        EXPECT_NE(r.err.find(std::string("TMainForm.readLog: ") + index +
                             " connection @acct not priced: its open or close time is not a finite number"),
                  std::string::npos)
            << r.err;
}

// An empty log that cannot be made a log (the file system takes no more
// bytes) is reported with that cause, not as a file of the wrong kind.
TEST_F(ProgramsTest, RavlogSaysWhyAnEmptyLogCouldNotBePrepared)
{
    write("connections.log", "");
    // Regular files may not grow: only a pipe carries the output.
    const Result r = run("(ulimit -f 0; trap '' XFSZ; ./ravlog open acct 2>&1; echo \"status $?\") | cat");
    EXPECT_EQ(r.out, "ravlog: TFile: IO error while write binary.\nstatus 1\n");
    EXPECT_EQ(logBytes(), "");
}

TEST_F(ProgramsTest, RavdemoWritesAMonthThatTheFirstRunRepairs)
{
    write("dialup.properties", calctest::acctTariff);
    ASSERT_EQ(run("./ravdemo connections.log 2026 2").status, 0);
    const Result first = run("./ravreport connections.log 2026-02-01 2026-02-28");
    ASSERT_EQ(first.status, 0) << first.err;
    // The repairs, and a note for each account without a tariff of its own.
    const std::string notes =
        "ravreport: note: the account mobile has no tariff file mobile.properties in the working "
        "directory; it is priced by the default tariff\n"
        "ravreport: note: the account guest has no tariff file guest.properties in the working "
        "directory; it is priced by the default tariff\n";
    EXPECT_EQ(first.err.rfind(notes, 0), 0u) << first.err;
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 5) << first.err;
    for (const char* kind : {"(redundant open): '", "(redundant close): '", "(not connection log):'"})
        EXPECT_NE(first.err.find(std::string("repair log: corrupt entry ") + kind), std::string::npos)
            << kind;
    const std::string dialup = "properties: [dialup.properties]\nall\t\t";
    const size_t found = first.out.find(dialup);
    ASSERT_NE(found, std::string::npos) << first.out;
    EXPECT_NE(first.out.substr(found + dialup.size(), 2), "0s") << first.out;
    const Result second = run("./ravreport connections.log 2026-02-01 2026-02-28");
    EXPECT_EQ(second.err, notes);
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
