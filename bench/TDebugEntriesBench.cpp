// Reading a connection log of a million entries into a TDebugEntries, and
// the binary writer's cost as a log grows (each write reads and rewrites
// the whole log).
#include "basis/TFile.h"
#include "bench/MemoryUsage.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugReader.h"
#include "debug/TDebugWriter.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using benchsupport::currentMemory;
using benchsupport::peakMemory;
using benchsupport::resetPeakMemory;

std::string benchPath(const std::string& name)
{
    // The process id keeps paths apart when several benchmark processes run at once.
    return "/tmp/ravelin-debug-bench-" + std::to_string(::getpid()) + "-" + name + ".log";
}

// Writes a log of `count` alternating open and close entries straight
// through the object file, so that making it does not hold the entries.
void writeConnectionLog(const std::string& path, int count)
{
    // Entries are one second apart: i × (1/86400) of a day is added to this start.
    const TDateTime start = platform::encodeDateTime(2026, 12, 1, 8, 0, 0, 0);
    // One entry object is reused, with only its message and time changed, so writing a million
    // entries never holds them all.
    TTraceEntry entry("", "net-log", 3, 0, 0, start);
    TFile file(path, true, TDebugEntries::header);
    file.beginWrite(true, false);
    // The count comes before the objects, in the same layout that the reader loops in these
    // benchmarks expect.
    file.writeInteger(count);
    for (int i = 0; i < count; ++i) {
        // The open/close choice follows i's parity and the suffix follows i % 3, so the messages
        // repeat every 6 entries.
        entry.message = (i % 2 == 0 ? "open connection @" : "close connection @")
                        + std::string(i % 3 == 0 ? "t-online" : "arcor");
        entry.time = start + i * (1.0 / 86400.0);
        file.writeTPObject(entry);
    }
    file.endWrite();
    file.commit();
}

int64_t fileSize(const std::string& path)
{
    // Opened at the end, so tellg gives the file's size in bytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<int64_t>(in.tellg());
}

void BM_ReadConnectionLog(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = benchPath("read");
    writeConnectionLog(path, count);
    const double size = static_cast<double>(fileSize(path));
    int64_t peak = 0;
    int64_t before = 0;
    for (auto _ : state) {
        // Timing pauses around the memory bookkeeping, so only the read is measured.
        state.PauseTiming();
        resetPeakMemory();
        before = currentMemory();
        state.ResumeTiming();
        std::unique_ptr<TDebugEntries> entries = TBinaryReader(path).read();
        state.PauseTiming();
        // The peak is kept across iterations, but before comes from the last iteration only.
        peak = std::max(peak, peakMemory());
        if (entries->size() != count)
            state.SkipWithError("wrong entry count");
        // Freed while timing is paused, so the cost of freeing stays out of the read time.
        entries.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["read_growth_MB"] = static_cast<double>(peak - before) / 1e6;
    // Bytes of peak RSS per byte of log file.
    state.counters["peak_per_file"] = static_cast<double>(peak) / size;
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadConnectionLog)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BinaryWriterWrite(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = benchPath("write-" + std::to_string(count));
    writeConnectionLog(path, count);
    std::string original;
    {
        std::ifstream in(path, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    // One writer serves every iteration; the file under it is restored before each timed write.
    TBinaryWriter writer(path);
    const TTraceEntry entry("close connection @arcor", "net-log", 3, 0, 0);
    for (auto _ : state) {
        // Every write starts from the same log of `count` entries.
        state.PauseTiming();
        {
            // Rewrites the saved bytes, so each timed write sees a log of exactly count entries.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(original.data(), static_cast<std::streamsize>(original.size()));
        }
        state.ResumeTiming();
        writer.write(entry);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["log_entries"] = count;
    std::remove(path.c_str());
}
// Sizes of 1,000 to 100,000 entries show how the cost of one write grows with the log.
BENCHMARK(BM_BinaryWriterWrite)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
