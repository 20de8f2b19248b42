// The long fuzz run of the importers: ImportFuzz [INPUTS [SEED [READER]]]
// feeds INPUTS mutated inputs (default 100,000) to every reader (or to the
// one whose name starts with READER) and prints how many each met and how
// long it took. Exit status 0 when every check held;
// 1 with the failing input on standard error otherwise. Meant for the
// sanitizer build (scripts/fuzz.sh), where any memory fault or
// undefined behaviour ends the run with a report.
#include "tests/import/ImportFuzzing.h"

#include "basis/BasisModule.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const long long count = argc > 1 ? std::atoll(argv[1]) : 100000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::string only = argc > 3 ? argv[3] : "";
    startBasisModule();
    registerDebugEntryClasses();
    for (const importtest::FuzzTarget& target : importtest::fuzzTargets()) {
        if (std::string(target.name).rfind(only, 0) != 0)
            continue;
        const auto start = std::chrono::steady_clock::now();
        try {
            importtest::runFuzz(target, seed, count);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-14s %lld inputs in %.1f s\n", target.name, count, seconds);
        std::fflush(stdout);
    }
    return 0;
}
