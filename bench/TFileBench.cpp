// Writes and reads 1,000,000 small framed objects (TString with class
// name, as a list stores its elements) through the binary object file.
#include "basis/TFile.h"
#include "basis/TString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr int objectCount = 1'000'000;

std::string benchPath()
{
    return "/tmp/ravelin-tfile-bench-" + std::to_string(::getpid()) + ".bin";
}

// Writes the count first and then the same TString a million times, in the layout that
// BM_ReadObjects reads back.
void writeObjects(const std::string& path)
{
    TFile file(path, true, "[Bench]");
    TString text("open connection @account");
    file.beginWrite(true, false);
    file.writeInteger(objectCount);
    for (int i = 0; i < objectCount; ++i)
        file.writeTPObject(text);
    file.endWrite();
    file.commit();
}

void BM_WriteObjects(benchmark::State& state)
{
    const std::string path = benchPath();
    // Each iteration makes the whole file again from the start.
    for (auto _ : state)
        writeObjects(path);
    state.SetItemsProcessed(state.iterations() * objectCount);
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteObjects)->Unit(benchmark::kMillisecond);

// The file is written once before the loop, and each iteration opens it and reads every object.
void BM_ReadObjects(benchmark::State& state)
{
    const std::string path = benchPath();
    writeObjects(path);
    for (auto _ : state) {
        TFile file(path, false, "[Bench]");
        file.beginRead(true);
        const int n = file.readInteger();
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(file.readTPObject());
        file.endRead();
    }
    state.SetItemsProcessed(state.iterations() * objectCount);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadObjects)->Unit(benchmark::kMillisecond);

} // namespace
