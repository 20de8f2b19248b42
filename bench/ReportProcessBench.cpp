// The whole ravreport process on generated connection logs, as a script
// or cron job runs it: start, read, repair, price, report, exit.
//
//   Floor/N           reading the log of N entries into memory in one read
//                     and hopping over its frames (class name, frame
//                     length) without looking inside: what no calculation
//                     can go below
//   Report/N          ravreport LOG FROM TO on a clean log of N entries
//   Foreign/1000000   the 1,000,000-entry log with 1 % foreign entries
//                     ("modem reset"), which the repair removes and the
//                     log is rewritten without; compare with Report/1000000
//   Html/1000000      ravreport --html=FILE on the clean log (without the
//                     chart program, so the chart is left out and the
//                     peak is ravreport's own); compare with Report/1000000
//
// Counters: entries per second of real time; log_MB, the log's size;
// peak_MB, the process's peak resident memory (ru_maxrss from wait4);
// peak_per_log, peak_MB / log_MB; cpu_ms, the processor time (user and
// system) of one run, and entries_per_cpu_s, the entries per second of it:
// on a machine shared with other work the real time includes waiting for
// a processor, the processor time does not. The processor time of Floor
// is its CPU column.
//
// With RAVELIN_RAVREPORT_BASELINE naming another ravreport binary (an
// earlier build), every process benchmark also runs that one, as
// Baseline<name>, in the same run, so that their ratios can be read on a
// noisy machine.
#include "bench/CalculationLogs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A workspace in a temporary directory: account tariffs and the logs in
// it, and per ravreport binary a directory that holds a copy of it with
// its configuration ("debug.properties" names the log as the channel
// "net-log"'s, traces off) and the default tariff "ravcount.properties".
class Workspace {
public:
    Workspace()
    {
        char pattern[] = "/tmp/ravelin-report-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        benchsupport::writeTariffs(dir_, "unused-default.properties");
    }

    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The directory of the ravreport binary at path, made at the first call.
    fs::path programDirectory(const std::string& name, const fs::path& binary)
    {
        const fs::path bin = dir_ / name;
        if (fs::exists(bin / "ravreport"))
            return bin;
        fs::create_directories(bin);
        fs::copy_file(binary, bin / "ravreport");
        benchsupport::writeText(bin / "debug.properties",
                                "system.debug.tracesystemout=false\nsystem.debug.errorsystemout=false\n"
                                "time-check.debug.tracelevel=0\n"
                                "net-log.debug.binary-tracefile=connections.log\n");
        benchsupport::writeText(bin / "ravcount.properties", benchsupport::tariff(true, ""));
        return bin;
    }

    fs::path master(int entries, int foreign)
    {
        const fs::path path = dir_ / ("master-" + std::to_string(entries) + "-" + std::to_string(foreign) + ".log");
        if (!fs::exists(path))
            benchsupport::writeConnectionLog(path, entries, foreign);
        return path;
    }

    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

Workspace& workspace()
{
    static Workspace w;
    return w;
}

// Runs program with arguments in the workspace, standard output and error
// to /dev/null; answers its exit status, peak resident bytes and
// processor seconds.
int runProcess(const fs::path& program, const std::vector<std::string>& arguments, int64_t& peak,
               double& cpuSeconds)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(workspace().dir().c_str()) != 0)
            ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        std::string path = program.string();
        argv.push_back(path.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    peak = static_cast<int64_t>(usage.ru_maxrss) * 1024;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path ownProgram()
{
    return RAVELIN_RAVREPORT;
}

const char* baselineProgram()
{
    const char* path = std::getenv("RAVELIN_RAVREPORT_BASELINE");
    return path && *path ? path : nullptr;
}

void runReport(benchmark::State& state, const fs::path& binary, const std::string& name, int foreign,
               bool html)
{
    const int entries = static_cast<int>(state.range(0));
    const fs::path master = workspace().master(entries, foreign);
    const fs::path program = workspace().programDirectory(name, binary) / "ravreport";
    const fs::path log = workspace().dir() / "connections.log";
    std::vector<std::string> arguments;
    if (html)
        arguments.push_back("--html=page.html");
    arguments.insert(arguments.end(), {"connections.log", "2019-01-01", "2039-12-31"});
    int64_t peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(master, log, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        int64_t runPeak = 0;
        double runCpu = 0;
        const int status = runProcess(program, arguments, runPeak, runCpu);
        cpu += runCpu;
        // Without the chart program the page is written without its chart
        // and the status is 1.
        if (status != 0 && !(html && status == 1))
            state.SkipWithError("ravreport failed");
        peak = std::max(peak, runPeak);
    }
    const double logBytes = static_cast<double>(fs::file_size(master));
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["log_MB"] = logBytes / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_log"] = static_cast<double>(peak) / logBytes;
    const double runs = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / runs * 1e3;
    state.counters["entries_per_cpu_s"] = cpu > 0 ? entries * runs / cpu : 0;
}

void Floor(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const fs::path master = workspace().master(entries, 0);
    const size_t size = static_cast<size_t>(fs::file_size(master));
    for (auto _ : state) {
        std::unique_ptr<char[]> bytes(new char[size]);
        const int fd = ::open(master.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, bytes.get() + got, size - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        // Each entry: int32 name length, the name, int32 frame length, frame.
        const auto le32 = [&bytes](size_t at) {
            uint32_t value = 0;
            std::memcpy(&value, bytes.get() + at, 4);
            return value;
        };
        size_t at = 66;
        int64_t hops = 0;
        while (at + 8 <= got) {
            const size_t name = le32(at);
            at += 4 + name;
            at += 4 + le32(at);
            ++hops;
        }
        benchmark::DoNotOptimize(hops);
        if (hops != entries)
            state.SkipWithError("the log did not hop to its end");
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["log_MB"] = static_cast<double>(size) / 1e6;
}

void Report(benchmark::State& state)
{
    runReport(state, ownProgram(), "current", 0, false);
}
void Foreign(benchmark::State& state)
{
    runReport(state, ownProgram(), "current", static_cast<int>(state.range(0) / 100), false);
}
void Html(benchmark::State& state)
{
    runReport(state, ownProgram(), "current", 0, true);
}
void BaselineReport(benchmark::State& state)
{
    runReport(state, baselineProgram(), "baseline", 0, false);
}
void BaselineForeign(benchmark::State& state)
{
    runReport(state, baselineProgram(), "baseline", static_cast<int>(state.range(0) / 100), false);
}
void BaselineHtml(benchmark::State& state)
{
    runReport(state, baselineProgram(), "baseline", 0, true);
}

void registerAll()
{
    const std::vector<int64_t> sizes = {100'000, 300'000, 1'000'000, 3'000'000};
    for (const int64_t size : sizes)
        benchmark::RegisterBenchmark("Floor", Floor)->Arg(size)->Unit(benchmark::kMillisecond)->UseRealTime();
    const bool baseline = baselineProgram() != nullptr;
    const auto process = [](benchmark::internal::Benchmark* b, int64_t size) {
        b->Arg(size)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(size >= 3'000'000 ? 2 : 4);
    };
    for (const int64_t size : sizes) {
        process(benchmark::RegisterBenchmark("Report", Report), size);
        if (baseline)
            process(benchmark::RegisterBenchmark("BaselineReport", BaselineReport), size);
    }
    process(benchmark::RegisterBenchmark("Foreign", Foreign), 1'000'000);
    if (baseline)
        process(benchmark::RegisterBenchmark("BaselineForeign", BaselineForeign), 1'000'000);
    process(benchmark::RegisterBenchmark("Html", Html), 1'000'000);
    if (baseline)
        process(benchmark::RegisterBenchmark("BaselineHtml", BaselineHtml), 1'000'000);
}

const int registered = (registerAll(), 0);

} // namespace
