// The main of every test program: the modules it links are started before
// the first case and stopped after the last, as in the programs.
#include "tests/support/StartModules.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testsupport::startLinkedModules();
    const int status = RUN_ALL_TESTS();
    testsupport::stopLinkedModules();
    return status;
}
