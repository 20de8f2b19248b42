#include "tests/import/ImportFuzzing.h"

#include <gtest/gtest.h>

namespace {

// A short run per reader, so that the suite stays quick; the long run
// (100,000 inputs and more per reader) is scripts/fuzz.sh.
class ImportFuzzTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ImportFuzzTest, MutatedInputsAreReadOrRefusedCleanly)
{
    const importtest::FuzzTarget target = importtest::fuzzTargets()[GetParam()];
    EXPECT_NO_THROW(importtest::runFuzz(target, 1, 2000)) << target.name;
}

std::string readerName(const ::testing::TestParamInfo<size_t>& info)
{
    static const char* const names[] = {"KpppRules", "KpppLog", "PppdSyslog",
                                        "PppdJournal", "IsdnLog", "HolidayXml"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Readers, ImportFuzzTest, ::testing::Range<size_t>(0, 6), readerName);

} // namespace
