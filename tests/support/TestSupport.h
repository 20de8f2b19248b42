#pragma once

#include "tests/support/Bytes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::vector<unsigned char> bytesOf(const std::string& text);

// What a call raised, as "<class name>: <message>" (the class name an
// exception of the system gives itself, or the standard library's), or
// "no exception" when it returned.
std::string failureOf(const std::function<void()>& call);

// The message of the E that a call raised, or "no exception" when it
// returned; an exception of another class goes on to the test.
template <class E>
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.message();
    }
    return "no exception";
}

// Runs the current working directory in `dir` for the life of the object.
class ChangeDirectory {
public:
    explicit ChangeDirectory(const std::string& dir);
    ~ChangeDirectory();

private:
    std::string previous_;
};

// Another process that holds the directory lock of `file` (as a long
// calculation run would) from construction until release() or the end of
// the object. Raises std::runtime_error when it cannot get the lock.
class OtherProcessHoldsLock {
public:
    explicit OtherProcessHoldsLock(const std::string& file);
    ~OtherProcessHoldsLock();
    OtherProcessHoldsLock(const OtherProcessHoldsLock&) = delete;
    OtherProcessHoldsLock& operator=(const OtherProcessHoldsLock&) = delete;

    void release();

private:
    pid_t child_ = -1;
    int releaseFd_ = -1;
};

// The longest a program run of the tests may take; a sanitizer build on a
// busy machine needs a good part of it.
constexpr auto runLimit = std::chrono::seconds(120);

// Runs a shell command in a process group of its own and returns its wait
// status. When it has not ended within the limit, the whole group (the
// programs it started in the background too) is killed and the case fails.
int runWithWatchdog(const std::string& command, std::chrono::seconds limit = runLimit);

// How a command line ran: its exit status (-1 when it did not end by
// itself) and what it wrote on standard output and standard error.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a command line in dir with the watchdog; its output goes through
// the files stdout.txt and stderr.txt there.
CommandResult runInDirectory(const std::string& dir, const std::string& command);

} // namespace testsupport
