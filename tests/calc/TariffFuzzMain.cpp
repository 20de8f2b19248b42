// TariffFuzz [INPUTS [SEED]]: the fuzz loop of the tariff and holiday
// parsers for long runs (scripts/fuzz.sh runs it in the sanitizer build);
// the test suite runs a short one. Prints what the inputs did; a crash, a
// hang or a sanitizer report is the failure.
#include "tests/calc/TariffFuzz.h"
#include "tests/support/StartModules.h"
#include "tests/support/TestSupport.h"

#include "platform/FormatSettings.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    const long long inputs = argc > 1 ? std::atoll(argv[1]) : 100000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    testsupport::startLinkedModules();
    platform::formatSettings().decimalSeparator = '.';
    int status = 0;
    try {
        const testsupport::TempDir dir;
        const calctest::TariffFuzzFigures f = calctest::fuzzTariffParsers(inputs, seed, dir.path());
        std::printf("inputs %lld, seed %llu: tariffs loaded %lld, refused %lld; holiday files "
                    "loaded %lld, refused %lld; connections priced %lld\n",
                    static_cast<long long>(f.inputs), seed, static_cast<long long>(f.tariffsLoaded),
                    static_cast<long long>(f.tariffsRefused), static_cast<long long>(f.holidaysLoaded),
                    static_cast<long long>(f.holidaysRefused), static_cast<long long>(f.connections));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TariffFuzz: unexpected exception: %s\n", e.what());
        status = 1;
    }
    testsupport::stopLinkedModules();
    return status;
}
