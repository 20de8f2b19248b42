/*
 * Installs the build into a temporary prefix with cmake --install. It then checks the installed
 * programs, man pages and desktop entry, and runs one installed program.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// runWithWatchdog answers a raw wait status, which becomes the exit code, or -1 when the command
// did not exit normally, such as when a signal ended it.
int run(const std::string& command)
{
    const int raw = testsupport::runWithWatchdog(command);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// cmake --install puts the programs, the window's desktop entry and a man
// page per program where Debian expects them under the prefix given.
TEST(InstallTest, InstallsProgramsDesktopEntryAndManPagesUnderThePrefix)
{
    testsupport::TempDir dir;
    const std::string prefix = dir.file("prefix");
    // The install output goes to install.txt and is printed only if the install fails.
    ASSERT_EQ(run("cmake --install '" RAVELIN_BINARY_DIR "' --prefix '" + prefix + "' >'" + dir.file("install.txt") +
                  "' 2>&1"),
              0)
        << testsupport::readFile(dir.file("install.txt"));
    namespace fs = std::filesystem;
    for (const char* program : {"ravcount", "ravreport", "ravchart", "ravlog", "ravdemo"}) {
        const fs::path installed = fs::path(prefix) / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
        // The program must be executable by others, not just by its owner.
        EXPECT_NE(fs::status(installed).permissions() & fs::perms::others_exec, fs::perms::none) << installed;
        // The man-page checks run only when RAVELIN_MAN_PAGES is true.
        if (RAVELIN_MAN_PAGES) {
            const std::string page =
                testsupport::readFile(prefix + "/share/man/man1/" + program + ".1");
            // The title macro carries the name in capitals, so "ravlog" must appear as ".TH
            // RAVLOG".
            EXPECT_NE(page.find(".TH " + [&] {
                          std::string upper = program;
                          for (char& c : upper)
                              c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                          return upper;
                      }()),
                      std::string::npos)
                << program;
            EXPECT_NE(page.find("version"), std::string::npos) << program;
        }
    }
    // The entry starts the window from where it was installed.
    const std::string entry = testsupport::readFile(prefix + "/share/applications/ravelin.desktop");
    // rfind from position 0 matches only at the start, so the file must begin with the group
    // header.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    // Exec must name the absolute installed path under this prefix.
    EXPECT_NE(entry.find("\nExec=" + prefix + "/bin/ravcount\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Ravelin\n"), std::string::npos) << entry;
    // The installed programs run from there.
    EXPECT_EQ(run("'" + prefix + "/bin/ravreport' --version >'" + dir.file("version.txt") + "'"), 0);
    // The version line is compared exactly, including its newline.
    EXPECT_EQ(testsupport::readFile(dir.file("version.txt")), "ravreport (Ravelin) 1.0\n");
    if (RAVELIN_MAN_PAGES) {
        const std::string page = testsupport::readFile(prefix + "/share/man/man1/ravreport.1");
        EXPECT_NE(page.find("look for the account tariffs (ACCOUNT.properties)"), std::string::npos);
    }
}

} // namespace
