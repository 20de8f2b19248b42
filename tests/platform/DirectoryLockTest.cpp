#include "platform/DirectoryLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <string>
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

// What another process finds when it asks for the lock: "held", or
// "timed out" followed by the text it would give, or "neither".
std::string otherProcessFinds(const std::string& file, int timeoutMilliseconds)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const DirectoryLock lock(file, timeoutMilliseconds);
        const std::string found = lock.held()       ? "held"
                                  : lock.timedOut() ? "timed out: " + lock.busyText()
                                                    : "neither";
        const ssize_t written = ::write(channel[1], found.data(), found.size());
        ::_exit(written == static_cast<ssize_t>(found.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string found;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        found.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return found;
}

TEST(DirectoryLockTest, AWaitThatEndsWithoutTheLockSaysWhoHoldsTheLog)
{
    TempDir dir;
    const std::string log = dir.file("connections.log");
    const DirectoryLock holder(log);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(holder.timedOut());
    EXPECT_EQ(otherProcessFinds(log, 0),
              "timed out: Another program holds the log '" + log + "': it gave no turn within 0 s.");
    // A blocking wait, ended by its timer.
    EXPECT_EQ(otherProcessFinds(log, 120),
              "timed out: Another program holds the log '" + log + "': it gave no turn within 120 ms.");

    // The wait of a lock made without one of its own: the process's
    // setting, else the environment's, else 30 s.
    DirectoryLock::setDefaultWait(-1);
    ::setenv("RAVELIN_LOCK_WAIT_MS", "80", 1);
    EXPECT_EQ(DirectoryLock::defaultWaitMilliseconds(), 80);
    EXPECT_EQ(otherProcessFinds(log, -1),
              "timed out: Another program holds the log '" + log + "': it gave no turn within 80 ms.");
    for (const char* unusable : {"", "soon", "-5", "12x"}) {
        ::setenv("RAVELIN_LOCK_WAIT_MS", unusable, 1);
        EXPECT_EQ(DirectoryLock::defaultWaitMilliseconds(), 30000) << unusable;
    }
    ::unsetenv("RAVELIN_LOCK_WAIT_MS");
    DirectoryLock::setDefaultWait(50);
    EXPECT_EQ(DirectoryLock::defaultWaitMilliseconds(), 50);
    DirectoryLock::setDefaultWait(-1);
    EXPECT_EQ(DirectoryLock::defaultWaitMilliseconds(), 30000);
}

TEST(DirectoryLockTest, ALockFreedDuringTheWaitIsTaken)
{
    TempDir dir;
    const std::string log = dir.file("connections.log");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const DirectoryLock lock(log);
        char byte = lock.held() ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    // The holder lets go once the waiter has started; the waiter, blocked
    // with a wait far longer than the test, takes the lock then.
    const pid_t releaser = ::fork();
    if (releaser == 0) {
        ::usleep(100 * 1000);
        ::_exit(::write(release[1], "x", 1) == 1 ? 0 : 1);
    }
    EXPECT_EQ(otherProcessFinds(log, 600000), "held");
    ::waitpid(releaser, nullptr, 0);
    ::waitpid(holder, nullptr, 0);
}

TEST(DirectoryLockTest, ALinkIsLockedInTheDirectoryOfItsTarget)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("logs")));
    const std::string link = dir.file("connections.log");
    // The target need not exist yet: the first event creates it there.
    ASSERT_EQ(::symlink("logs/connections.log", link.c_str()), 0);
    const DirectoryLock lock(link);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(DirectoryLock::heldByThisProcess(dir.file("logs/other.log")));
    EXPECT_FALSE(DirectoryLock::heldByThisProcess(dir.file("other.log")));
    EXPECT_EQ(otherProcessFinds(dir.file("logs/connections.log"), 0).substr(0, 9), "timed out");
    EXPECT_EQ(otherProcessFinds(dir.file("other.log"), 0), "held");
}

TEST(DirectoryLockTest, MissingDirectoryGoesOnWithoutTheLock)
{
    TempDir dir;
    const DirectoryLock lock(dir.file("no/such/dir/connections.log"), 0);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.timedOut());
}

} // namespace
