// ravimport's connection import against a plain calculation run, on the
// same workspace:
//
//   KpppLogImport/1000000   100,000 connections of a kppp log (read from
//                           its text) merged into a log of 1,000,000
//                           entries: the log is read, merged in one pass
//                           and stored once, under its lock, as ravimport
//                           does
//   CalculationRun/1000000  the calculation run of the main window (read,
//                           repair walk, pricing, report) on the merged
//                           log of 1,200,000 entries
//
// Both run on a fresh copy of their master log each time. Counters: the
// connections added, the log's entries, and run_peak_MB, the peak resident
// memory of the benchmark's runs alone (the high-water mark is reset
// before them).
#include "bench/MemoryUsage.h"
#include "calc/HeadlessView.h"
#include "calc/TMainForm.h"
#include "calc/TimeCheck.h"
#include "debug/ConnectionEvents.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "import/ConnectionSources.h"
#include "import/LogMerge.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int importedConnections = 100'000;

// A workspace with a default tariff, a master log of 2025 and a kppp log
// of 2026.
class Workspace {
public:
    Workspace()
    {
        char pattern[] = "/tmp/ravelin-import-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::ofstream(dir_ / "debug.properties")
            << "system.debug.tracesystemout=false\nsystem.debug.errorsystemout=false\n"
               "time-check.debug.tracelevel=0\nnet-log.debug.binary-tracefile=connections.log\n";
        std::ofstream(dir_ / "default.properties")
            << "names=all\nall.startTime=00:00\nall.endTime=23:59:59\nall.startDay=Monday\n"
               "all.endDay=Sunday\nall.isTacted=true\nall.tactDuration=60\nall.costs=0.05\n";
        fs::current_path(dir_);
        startDebugModule(dir_.string() + "/");
        startCalcModule((dir_ / "default.properties").string());
    }
    ~Workspace()
    {
        stopCalcModule();
        stopDebugModule();
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(dir_, ignored);
    }

    // `entries` entries: connections of 5 to 50 seconds, a minute apart,
    // from 2025-01-01 on (so 1,000,000 entries end in 2025).
    fs::path master(int entries)
    {
        const fs::path path = dir_ / ("master-" + std::to_string(entries) + ".log");
        if (fs::exists(path))
            return path;
        TDebugEntries log;
        const TDateTime start = platform::encodeDate(2025, 1, 1);
        for (int i = 0; i < entries / 2; ++i) {
            const TDateTime open = start + i / 1440.0;
            const TDateTime close = open + (5 + (i * 7919) % 46) / 86400.0;
            log.add(connectionLogEntry("open connection @Base", open).release());
            log.add(connectionLogEntry("close connection @Base", close).release());
        }
        log.store(path.string());
        return path;
    }

    // kppp's log of `count` connections from 2026-01-01 on, ten minutes apart.
    const std::string& kpppLog(int count)
    {
        if (kpppLog_.empty())
            for (int i = 0; i < count; ++i) {
                const long long at = 1767225600LL + 600LL * i;
                kpppLog_ += std::to_string(at) + ":Dialup:EUR:" + std::to_string(at + 240 + i % 300) +
                            ":0.2:0.2:1000:2000\n";
            }
        return kpppLog_;
    }

    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    std::string kpppLog_;
};

Workspace& workspace()
{
    static Workspace w;
    return w;
}

fs::path mergedMaster(int entries)
{
    const fs::path path = workspace().dir() / ("merged-" + std::to_string(entries) + ".log");
    if (!fs::exists(path)) {
        fs::copy_file(workspace().master(entries), path);
        imports::importIntoLog(
            path.string(),
            imports::readKpppLog(workspace().kpppLog(importedConnections), "bench.log").connections, false);
    }
    return path;
}

void KpppLogImport(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const fs::path master = workspace().master(entries);
    const std::string& text = workspace().kpppLog(importedConnections);
    const fs::path log = workspace().dir() / "connections.log";
    int64_t added = 0;
    benchsupport::resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(master, log, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const imports::ConnectionImport found = imports::readKpppLog(text, "bench.log");
        added = imports::importIntoLog(log.string(), found.connections, false).added;
    }
    state.counters["run_peak_MB"] = static_cast<double>(benchsupport::peakMemory()) / 1e6;
    state.counters["added"] = static_cast<double>(added);
    state.counters["log_entries"] = entries;
}

void CalculationRun(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const fs::path master = mergedMaster(entries);
    const fs::path log = workspace().dir() / "connections.log";
    HeadlessView view;
    TMainForm form(view);
    form.FormCreate();
    benchsupport::resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(master, log, fs::copy_options::overwrite_existing);
        view.from = platform::encodeDate(2019, 1, 1);
        view.to = platform::encodeDate(2039, 12, 31);
        view.selected = 0;
        state.ResumeTiming();
        if (!form.calculateActionExecute())
            state.SkipWithError("the run failed");
    }
    state.counters["run_peak_MB"] = static_cast<double>(benchsupport::peakMemory()) / 1e6;
    state.counters["log_entries"] = entries + 2 * importedConnections;
    form.netLogChannel = nullptr;
}

BENCHMARK(KpppLogImport)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CalculationRun)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
