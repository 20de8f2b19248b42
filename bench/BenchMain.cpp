// The main of every benchmark program: the modules it links are started
// before the first benchmark and stopped after the last, as in the programs.
#include "tests/support/StartModules.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    testsupport::startLinkedModules();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    testsupport::stopLinkedModules();
    return 0;
}
