/*
 * Tests the project's shell scripts through bash. That helper writes a script that sources
 * scripts/common.sh under strict options into a temporary directory, runs it there under
 * runWithWatchdog, and returns its exit status with its combined output. The tests cover the
 * package lists the run and test commands install, the finder for the services to disable, the
 * skipped-test report parsed from CTest's LastTest.log, and the demo workspace, which keeps user
 * edits unless --fresh is given.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Result {
    int status = -1;
    std::string out;
};

// Runs a bash script with scripts/common.sh sourced, in a directory of its
// own; standard error joins standard output.
Result bash(const testsupport::TempDir& dir, const std::string& script)
{
    // With set -euo pipefail, a failed command, an unset variable or a failed pipe stage ends the
    // script with a nonzero status, which the tests check.
    testsupport::writeFile(dir.file("script.sh"),
                           "set -euo pipefail\nsource '" RAVELIN_SOURCE_DIR "/scripts/common.sh'\n" + script);
    // Both streams go to out.txt in the test's directory, so they are read back in the order they
    // were written.
    const int raw = testsupport::runWithWatchdog("cd '" + dir.path() + "' && bash script.sh >out.txt 2>&1");
    Result result;
    // A script ended by a signal gets status -1, so it never passes a check for 0.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = testsupport::readFile(dir.file("out.txt"));
    return result;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> list;
    // The text is split on any whitespace, so printf's one-item-per-line output becomes a list of
    // package names.
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The run command installs what the programs need: no test server, no test
// framework. The test command adds them.
TEST(ScriptsTest, TheRunListHoldsNoTestServer)
{
    testsupport::TempDir dir;
    const Result run = bash(dir, "printf '%s\\n' \"${RAVELIN_RUN_PACKAGES[@]}\"");
    ASSERT_EQ(run.status, 0) << run.out;
    const Result test = bash(dir, "printf '%s\\n' \"${RAVELIN_TEST_PACKAGES[@]}\" \"${RAVELIN_TEST_SERVER_PACKAGES[@]}\"");
    ASSERT_EQ(test.status, 0) << test.out;
    const std::vector<std::string> runList = words(run.out);
    const std::vector<std::string> testList = words(test.out);
    // The run list must hold the build tools and the libraries the programs use.
    for (const char* package : {"g++", "cmake", "qt6-base-dev", "qt6-charts-dev", "libxerces-c-dev"})
        EXPECT_TRUE(contains(runList, package)) << package;
    // Each test-only package must be absent from the run list and present in the test or
    // test-server lists.
    for (const char* package : {"microsocks", "dante-server", "openssh-server", "python3-aiosmtpd", "libgtest-dev",
                                "libgmock-dev", "libbenchmark-dev", "libxml2-utils"}) {
        EXPECT_FALSE(contains(runList, package)) << package;
        EXPECT_TRUE(contains(testList, package)) << package;
    }
    // The run command installs the run list alone, the test command both.
    const std::string runScript = testsupport::readFile(RAVELIN_SOURCE_DIR "/scripts/run.sh");
    const std::string testScript = testsupport::readFile(RAVELIN_SOURCE_DIR "/scripts/test.sh");
    // The call must stand on a line of its own in run.sh, while the test install must not appear
    // in it at all.
    EXPECT_NE(runScript.find("\nravelin_install_packages\n"), std::string::npos);
    EXPECT_EQ(runScript.find("ravelin_install_test_packages"), std::string::npos);
    EXPECT_NE(testScript.find("\nravelin_install_test_packages\n"), std::string::npos);
}

// What is disabled after the test servers are installed: the systemd units
// and init scripts the packages bring.
TEST(ScriptsTest, TheTestServersServicesAreFoundForDisabling)
{
    testsupport::TempDir dir;
    const Result installed = bash(dir, "ravelin_missing_packages openssh-server dante-server");
    ASSERT_EQ(installed.status, 0) << installed.out;
    // ravelin_missing_packages prints the packages that are not installed. Any output means the
    // check below cannot run on this machine, so the test is skipped.
    if (!installed.out.empty())
        GTEST_SKIP() << "openssh-server and dante-server are not both installed (" << installed.out << ")";
    const Result services = bash(dir, "ravelin_package_services openssh-server dante-server");
    ASSERT_EQ(services.status, 0) << services.out;
    // Each service found comes out as a line "unit NAME" or "initscript NAME".
    for (const char* line : {"unit ssh.service\n", "unit ssh.socket\n", "unit danted.service\n", "initscript ssh\n",
                             "initscript danted\n"})
        EXPECT_NE(services.out.find(line), std::string::npos) << line << services.out;
    // Packages that bring no services must give empty output.
    const Result none = bash(dir, "ravelin_package_services python3-aiosmtpd microsocks");
    EXPECT_EQ(none.out, "");
}

// The test command lists every skipped test with the reason it printed.
TEST(ScriptsTest, SkippedTestsAreListedWithTheirReasons)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("build/Testing/Temporary"));
    // The log holds three tests: one skipped with a reason over two lines, one that passed, and
    // one skipped with no reason lines at all.
    testsupport::writeFile(dir.file("build/Testing/Temporary/LastTest.log"),
                           "1/3 Testing: Suite.Skips\n1/3 Test: Suite.Skips\nOutput:\n"
                           "-------\n[ RUN      ] Suite.Skips\n/src/x.cpp:12: Skipped\nneeds root, to give the log\n"
                           "to one user\n\n[  SKIPPED ] Suite.Skips (0 ms)\n<end of output>\nTest time = 0.01 sec\n"
                           "Test Pass Reason:\nSkip regular expression found in output. Regex=[x]\n"
                           "2/3 Testing: Suite.Passes\n2/3 Test: Suite.Passes\nOutput:\n-------\nok\n<end of output>\n"
                           "Test Passed.\n"
                           "3/3 Testing: Rows/Fixture.Case/quietRow\n3/3 Test: Rows/Fixture.Case/quietRow\nOutput:\n"
                           "[  SKIPPED ] Rows/Fixture.Case/quietRow (0 ms)\n<end of output>\n"
                           "Skip regular expression found in output. Regex=[x]\n");
    const Result listed = bash(dir, "ravelin_skipped_tests build");
    EXPECT_EQ(listed.status, 0);
    // The two reason lines are joined by a space, and a skip without a reason shows "(no reason
    // given)". The passing test is left out, and the count is 2.
    EXPECT_EQ(listed.out, "  Suite.Skips: needs root, to give the log to one user\n"
                          "  Rows/Fixture.Case/quietRow: (no reason given)\n"
                          "2 test(s) skipped.\n");
}

// The run command keeps a demo workspace laid out before, with the user's
// edits and recorded events; --fresh lays it out anew.
TEST(ScriptsTest, TheDemoWorkspaceIsKeptUnlessFreshIsAsked)
{
    testsupport::TempDir dir;
    // layout.sh gets the build directory and the workspace name. Every run uses the same temporary
    // directory, so later runs find the workspace laid out before.
    const std::string layout = "'" RAVELIN_SOURCE_DIR "/demo/layout.sh' '" RAVELIN_BINARY_DIR "' workspace";
    ASSERT_EQ(bash(dir, layout).status, 0);
    const std::string log = testsupport::readFile(dir.file("workspace/connections.log"));
    testsupport::writeFile(dir.file("workspace/dialup.properties"), "names=edited\n");
    testsupport::writeFile(dir.file("workspace/connections.log"), log + "recorded");
    const Result kept = bash(dir, layout);
    ASSERT_EQ(kept.status, 0) << kept.out;
    // The second run must mention --fresh, which tells how to lay the workspace out anew.
    EXPECT_NE(kept.out.find("--fresh"), std::string::npos) << kept.out;
    EXPECT_EQ(testsupport::readFile(dir.file("workspace/dialup.properties")), "names=edited\n");
    EXPECT_EQ(testsupport::readFile(dir.file("workspace/connections.log")), log + "recorded");
    const std::string fresh = "'" RAVELIN_SOURCE_DIR "/demo/layout.sh' --fresh '" RAVELIN_BINARY_DIR "' workspace";
    ASSERT_EQ(bash(dir, fresh).status, 0);
    EXPECT_NE(testsupport::readFile(dir.file("workspace/dialup.properties")), "names=edited\n");
    // After --fresh the log has the length of the first layout's log again, so the appended
    // "recorded" is gone.
    EXPECT_EQ(testsupport::readFile(dir.file("workspace/connections.log")).size(), log.size());
}

} // namespace
