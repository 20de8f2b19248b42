#include "platform/DirectoryLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using platform::DirectoryLock;
using testsupport::TempDir;

namespace {

// Whether another process gets the lock on dir within the time-out.
bool otherProcessGetsLock(const std::string& file, int timeoutMilliseconds)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const DirectoryLock lock(file, timeoutMilliseconds);
        ::_exit(lock.held() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DirectoryLockTest, OtherProcessesWaitUntilTheLastHolderLetsGo)
{
    TempDir dir;
    const std::string log = dir.file("connections.log");
    {
        const DirectoryLock outer(log);
        ASSERT_TRUE(outer.held());
        {
            // Re-entrant within the process: a trace to another log of
            // the same directory does not wait for the run that holds it.
            const DirectoryLock inner(dir.file("time-check.log"), 0);
            EXPECT_TRUE(inner.held());
        }
        EXPECT_FALSE(otherProcessGetsLock(log, 50));
    }
    EXPECT_TRUE(otherProcessGetsLock(log, 50));
}

TEST(DirectoryLockTest, MissingDirectoryGoesOnWithoutTheLock)
{
    TempDir dir;
    const DirectoryLock lock(dir.file("no/such/dir/connections.log"), 0);
    EXPECT_FALSE(lock.held());
}

} // namespace
