/*
 * Helpers for tests: a temporary directory removed with its contents, whole-file reading and
 * writing, exceptions caught as text, a scoped change of working directory, a forked child holding
 * a directory lock, and shell commands run under a time limit in their own process group. Child
 * processes report to the test process only through pipes and wait statuses; runInDirectory builds
 * on runWithWatchdog and reads back the files its shell redirection made.
 */
#include "tests/support/TestSupport.h"

#include "platform/DirectoryLock.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the six trailing X in place and creates the directory with mode 0700, so
    // afterwards the pattern holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "ravelin-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Files a test made read-only must not stop the clean-up.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // Errors go into `ignored`, so the destructor never throws; a directory that cannot be removed
    // is left behind.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const
{
    return path_ + "/" + name;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Binary mode returns every byte unchanged; an empty file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> bytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        // Only std::exception and its subclasses are caught here; anything else goes on to the
        // test.
        return platform::exceptionClassName(e) + ": " + platform::exceptionMessage(e);
    }
    return "no exception";
}

ChangeDirectory::ChangeDirectory(const std::string& dir)
    : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(dir);
}

ChangeDirectory::~ChangeDirectory()
{
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing when the old directory has vanished.
    std::filesystem::current_path(previous_, ignored);
}

OtherProcessHoldsLock::OtherProcessHoldsLock(const std::string& file)
{
    int ready[2];
    int go[2];
    // Not inherited by the programs a test starts meanwhile: the holder lets
    // go when the write end of `go` closes, in this process only.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The child closes the ends it does not use, takes the lock, answers 'y' or 'n' on `ready`,
    // then blocks on `go` until read returns 0, which happens when the parent closes the write end
    // or exits; EINTR is retried.
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        const platform::DirectoryLock lock(file, 0);
        char answer = lock.held() ? 'y' : 'n';
        // Holds until told so or until the test process is gone.
        if (::write(ready[1], &answer, 1) == 1)
            while (::read(go[0], &answer, 1) < 0 && errno == EINTR) {
            }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    releaseFd_ = go[1];
    char answer = 'n';
    // A read of 0 (the child ended before answering) counts as failure, just like 'n'.
    const bool answered = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!answered || answer != 'y') {
        // The destructor does not run for a constructor that throws, so the pipe is closed and the
        // child reaped here.
        release();
        throw std::runtime_error("the other process did not get the lock of " + file);
    }
}

OtherProcessHoldsLock::~OtherProcessHoldsLock()
{
    release();
}

void OtherProcessHoldsLock::release()
{
    // Closing comes before waitpid because the closed pipe is what lets the child exit; waiting
    // first would block forever. Resetting both to -1 makes a second call do nothing.
    if (releaseFd_ >= 0)
        ::close(releaseFd_);
    releaseFd_ = -1;
    if (child_ > 0)
        ::waitpid(child_, nullptr, 0);
    child_ = -1;
}

int runWithWatchdog(const std::string& command, std::chrono::seconds limit)
{
    // Flushing all stdio buffers before fork keeps pending output from being written twice, once
    // by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "cannot start: " << command;
        return -1;
    }
    // The child makes itself leader of its own group; 127 is the exit status when execl fails.
    if (child == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(child, child); // either side may come first
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // WNOHANG polling every 10 ms lets the deadline be checked; the raw wait status is
        // returned for the caller to decode.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "lost the process of: " << command;
            return -1;
        }
        // Past the deadline the loop ends; SIGKILL then goes to the negative pid, the whole group,
        // and the child is reaped so no zombie remains.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "stopped after " << limit.count() << " s without an end: " << command;
    return -1;
}

CommandResult runInDirectory(const std::string& dir, const std::string& command)
{
    // For dir "/tmp/x" and command "ls" this runs "cd '/tmp/x' && ls >stdout.txt 2>stderr.txt";
    // the redirection attaches only to the last simple command of `command`.
    const int raw = runWithWatchdog("cd '" + dir + "' && " + command + " >stdout.txt 2>stderr.txt");
    CommandResult result;
    // A killed or timed-out run (raw -1 or a signal) has no exit status and gives -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // When cd fails, && skips the rest, the files are never made and readFile throws.
    result.out = readFile(dir + "/stdout.txt");
    result.err = readFile(dir + "/stderr.txt");
    return result;
}

} // namespace testsupport
