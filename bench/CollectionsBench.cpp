// Hash tables with string keys and loading properties files.
#include "basis/TProperties.h"
#include "basis/TString.h"
#include "basis/TStringtable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void putAndGet(benchmark::State& state)
{
    // Each iteration puts count keys and then looks each one up, but the items processed count
    // only the keys.
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh table each iteration, so the timing includes growing it from empty and
        // destroying it with its values.
        TStringtable table;
        for (int i = 0; i < count; ++i)
            table.put("key." + std::to_string(i), new TString("value"));
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(table.get("key." + std::to_string(i)));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(putAndGet)->Arg(100)->Arg(10000);

void loadProperties(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    // The process id in the name keeps concurrent benchmark runs from sharing one file.
    const std::string name = "/tmp/ravelin-bench-" + std::to_string(::getpid()) + ".properties";
    {
        std::ofstream out(name, std::ios::binary);
        for (int i = 0; i < lines; ++i)
            out << "# comment " << i << "\r\ndebug.channel" << i << ".level = " << i << "\r\n";
    }
    // Only the loading is timed; the file is written once before the loop.
    for (auto _ : state) {
        TProperties properties(name);
        benchmark::DoNotOptimize(properties.size());
    }
    std::remove(name.c_str());
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(loadProperties)->Arg(100)->Arg(10000);

// Keys that are reorderings of the same letters share one hash code, and
// so one bucket: a properties file made of them is the worst case.
void loadCollidingProperties(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string name = "/tmp/ravelin-bench-c" + std::to_string(::getpid()) + ".properties";
    {
        std::ofstream out(name, std::ios::binary);
        std::string key = "abcdefgh";
        // Starting from the sorted key, the first call already yields the next ordering, so the
        // sorted key is never written; after the last of the 8! orderings next_permutation returns
        // false, so at most 40319 keys come out, enough for 40000 lines.
        for (int i = 0; i < lines && std::next_permutation(key.begin(), key.end()); ++i)
            out << key << "=" << i << "\n";
    }
    for (auto _ : state) {
        TProperties properties(name);
        benchmark::DoNotOptimize(properties.size());
    }
    std::remove(name.c_str());
    // Items are counted as the lines asked for, not the lines actually written.
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(loadCollidingProperties)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
