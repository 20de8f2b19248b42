// What a budget costs `ravlog close`: the whole program, run as the
// network's hook scripts run it, on a connection log of 100,000 entries
// (50,000 connections of five accounts in the current billing period, the
// last one still open):
//
//   RavlogClose/plain        the account's tariff has no budget
//   RavlogClose/budget       it has one that the costs do not reach: every
//                            close prices the account's period from the log
//   RavlogClose/alertsSent   every alert of the period has gone out: the
//                            close reads the small file of alerts and stops
//   PlainReport              ravreport on the same log: a plain calculation
//                            run, the yardstick for what the check may add
//
// Every run works on a fresh copy of the log (copied outside the timing).
#include "calc/Budget.h"
#include "calc/BudgetAlerts.h"

#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "platform/DateTime.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int logEntries = 100'000;

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

const char* const tariff = "names=all\n"
                           "all.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\nall.endDay=Sunday\n"
                           "all.isTacted=true\nall.tactDuration=60\nall.costs=0.02\n";

class Workspace {
public:
    Workspace()
    {
        char pattern[] = "/tmp/ravelin-budget-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        for (const char* program : {RAVLOG_PATH, RAVREPORT_PATH})
            fs::copy_file(program, dir_ / fs::path(program).filename());
        writeText(dir_ / "debug.properties", "system.debug.tracesystemout=false\nsystem.debug.errorsystemout=false\n"
                                             "time-check.debug.tracelevel=0\n"
                                             "net-log.debug.binary-tracefile=connections.log\n");
        writeText(dir_ / "ravcount.properties", tariff);
        // No mail leaves the machine: an alert due would fail and be
        // tried again, which the cases below never reach.
        writeText(dir_ / "system.properties", "system.mail-enabled=false\n");
        fs::current_path(dir_);
        writeMaster();
    }

    ~Workspace()
    {
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(dir_, ignored);
    }

    const fs::path& dir() const { return dir_; }
    fs::path master() const { return dir_ / "master.log"; }

private:
    // Connections of two minutes, evenly from the period's first day to
    // now, the last of "alpha" left open.
    void writeMaster()
    {
        static const char* const accounts[] = {"alpha", "bravo", "charlie", "delta", "echo"};
        const TDateTime now = platform::now();
        const TDateTime first = calc::billingPeriodContaining(now, 1).first;
        const double step = (now - first) / (logEntries / 2 + 1);
        TDebugEntries entries;
        TDateTime time = first;
        for (int c = 0; c < logEntries / 2; ++c) {
            const std::string account = c == logEntries / 2 - 1 ? "alpha" : accounts[c % 5];
            entries.add(new TTraceEntry("open connection @" + account, "net-log", 3, 0, time, time));
            if (c < logEntries / 2 - 1)
                entries.add(new TTraceEntry("close connection @" + account, "net-log", 3, 0, time + 120.0 / 86400,
                                            time + 120.0 / 86400));
            time += step;
        }
        entries.store(master().string());
    }

    fs::path dir_;
};

Workspace& workspace()
{
    static Workspace w;
    return w;
}

void runProgram(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments)
{
    const fs::path log = workspace().dir() / "connections.log";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(workspace().master(), log, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const platform::ProgramRun run = platform::runProgram((workspace().dir() / program).string(), arguments);
        if (run.status != 0) {
            state.SkipWithError((program + " failed: " + run.errorOutput).c_str());
            break;
        }
    }
    state.counters["log_MB"] = static_cast<double>(fs::file_size(workspace().master())) / 1e6;
}

void RavlogClose(benchmark::State& state)
{
    const int variant = static_cast<int>(state.range(0));
    std::string alpha = tariff;
    if (variant > 0)
        alpha += "budget.amount=1000000\nbudget.recipients=ops@ravelin.test\n";
    writeText(workspace().dir() / "alpha.properties", alpha);
    std::error_code ignored;
    fs::remove(workspace().dir() / "connections.log.budget-alerts", ignored);
    if (variant == 2) {
        calc::BudgetAlerts alerts((workspace().dir() / "connections.log").string());
        const TDateTime first = calc::billingPeriodContaining(platform::now(), 1).first;
        alerts.settle("alpha", first, alerts.claim("alpha", first, {80, 100}), true);
    }
    state.SetLabel(variant == 0 ? "plain" : variant == 1 ? "budget" : "alertsSent");
    runProgram(state, "ravlog", {"close", "alpha"});
}

void PlainReport(benchmark::State& state)
{
    writeText(workspace().dir() / "alpha.properties", tariff);
    runProgram(state, "ravreport", {"connections.log", "2000-01-01", "2099-12-31"});
}

BENCHMARK(RavlogClose)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainReport)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
