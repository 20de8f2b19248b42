// ravimport's connection import against a plain calculation run, on the
// calculation benchmarks' workspace (bench/CalcWorkspace.h):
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
#include "bench/CalcWorkspace.h"
#include "bench/MemoryUsage.h"
#include "calc/HeadlessView.h"
#include "calc/TMainForm.h"
#include "calc/TimeCheck.h"
#include "debug/TChannelPool.h"
#include "import/ConnectionSources.h"
#include "import/LogMerge.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using calcbench::workspace;
namespace fs = std::filesystem;

constexpr int importedConnections = 100'000;

// kppp's log of `count` connections from 2030-01-01 on (after the
// calculation benchmark's master logs end), ten minutes apart.
const std::string& kpppLog()
{
    static std::string text;
    if (text.empty())
        for (int i = 0; i < importedConnections; ++i) {
            const long long at = 1893456000LL + 600LL * i;
            text += std::to_string(at) + ":Dialup:EUR:" + std::to_string(at + 240 + i % 300) +
                    ":0.2:0.2:1000:2000\n";
        }
    return text;
}

fs::path mergedMaster(int entries)
{
    const fs::path path = workspace().dir() / ("merged-" + std::to_string(entries) + ".log");
    if (!fs::exists(path)) {
        fs::copy_file(workspace().master(entries, 0), path);
        imports::importIntoLog(
            path.string(),
            imports::readKpppLog(kpppLog(), "bench.log").connections, false);
    }
    return path;
}

void KpppLogImport(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const fs::path master = workspace().master(entries, 0);
    const std::string& text = kpppLog();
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
