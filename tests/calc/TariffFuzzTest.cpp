#include "tests/calc/TariffFuzz.h"

#include "platform/FormatSettings.h"
#include "tests/support/Mutator.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A short run of the fuzz loop (the long one is scripts/fuzz.sh): mutated
// tariff and holiday files load or are refused with the system's own
// exceptions, and what loads prices connections, without a crash.
TEST(TariffFuzz, MutatedFilesLoadOrAreRefused)
{
    const platform::FormatSettings saved = platform::formatSettings();
    platform::formatSettings().decimalSeparator = '.';
    const testsupport::TempDir dir;
    const calctest::TariffFuzzFigures f = calctest::fuzzTariffParsers(3000, 20261213, dir.path());
    platform::formatSettings() = saved;
    EXPECT_EQ(f.inputs, 3000);
    // The mutations reach both sides of both parsers.
    EXPECT_GT(f.tariffsLoaded, 100);
    EXPECT_GT(f.tariffsRefused, 100);
    EXPECT_GT(f.holidaysLoaded, 100);
    EXPECT_GT(f.holidaysRefused, 100);
}

TEST(Mutator, SameSeedSameInputs)
{
    testsupport::Mutator a(42, {"token"});
    testsupport::Mutator b(42, {"token"});
    testsupport::Mutator c(43, {"token"});
    int differ = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string x = a.mutate("names=a, b\na.date=01-01\n");
        EXPECT_EQ(x, b.mutate("names=a, b\na.date=01-01\n"));
        EXPECT_LE(x.size(), 4096u);
        differ += x != c.mutate("names=a, b\na.date=01-01\n");
    }
    EXPECT_GT(differ, 100);
}

} // namespace
