#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

enum class PipeRead { data, nothingNow, end };

// Reads what the pipe holds now into out, keeping no more than limit bytes
// of all it read. An error counts as the end of the pipe.
PipeRead readAvailable(int fd, std::string& out, size_t limit)
{
    char buffer[16384];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? PipeRead::nothingNow : PipeRead::end;
    if (n == 0)
        return PipeRead::end;
    const size_t room = limit > out.size() ? limit - out.size() : 0;
    out.append(buffer, std::min(room, static_cast<size_t>(n)));
    return PipeRead::data;
}

void waitForEnd(pid_t child, int& status)
{
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs the program; with `output` its standard output is read into it (at
// most outputLimit bytes kept), else it goes to /dev/null.
ProgramRun runWithPipes(const std::string& path, const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                        int timeoutMilliseconds, size_t errorOutputLimit, std::string* output,
                        size_t outputLimit)
{
    ProgramRun run;
    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string entry = *variable;
        bool replaced = false;
        for (const auto& [name, value] : extraEnvironment)
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    for (const auto& [name, value] : extraEnvironment)
        environment.push_back(name + "=" + value);

    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child's standard error comes through a pipe that only we read:
    // what it says is kept up to the limit, the rest is read and dropped,
    // so that it can neither fill the caller's output nor stall on it.
    // Its standard output, when asked for, comes through a second pipe
    // read the same way.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return run;
    int outputPipe[2] = {-1, -1};
    if (output && ::pipe2(outputPipe, O_CLOEXEC) != 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (output)
        ::close(outputPipe[1]);
    int errorFd = errorPipe[0];
    int outputFd = outputPipe[0];
    if (started != 0) {
        ::close(errorFd);
        if (outputFd >= 0)
            ::close(outputFd);
        return run;
    }
    ::fcntl(errorFd, F_SETFL, ::fcntl(errorFd, F_GETFL) | O_NONBLOCK);
    if (outputFd >= 0)
        ::fcntl(outputFd, F_SETFL, ::fcntl(outputFd, F_GETFL) | O_NONBLOCK);

    // A process descriptor becomes readable when the child ends, so the
    // wait sleeps until the child ends, writes or runs out of time. Where
    // the kernel has none, the child is looked at every 10 ms.
    const int childFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMilliseconds, 0));
    int status = 0;
    bool ended = false;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        int wait = -1;
        if (timeoutMilliseconds >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(child, SIGKILL);
                waitForEnd(child, status);
                run.timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<int64_t>(left.count(), 60000));
        }
        if (childFd < 0)
            wait = wait < 0 ? 10 : std::min(wait, 10);
        pollfd watched[3];
        nfds_t count = 0;
        const int errorSlot = errorFd >= 0 ? static_cast<int>(count) : -1;
        if (errorFd >= 0)
            watched[count++] = pollfd{errorFd, POLLIN, 0};
        const int outputSlot = outputFd >= 0 ? static_cast<int>(count) : -1;
        if (outputFd >= 0)
            watched[count++] = pollfd{outputFd, POLLIN, 0};
        if (childFd >= 0)
            watched[count++] = pollfd{childFd, POLLIN, 0};
        ::poll(watched, count, wait);
        if (errorSlot >= 0 && watched[errorSlot].revents != 0 &&
            readAvailable(errorFd, run.errorOutput, errorOutputLimit) == PipeRead::end) {
            ::close(errorFd);
            errorFd = -1;
        }
        if (outputSlot >= 0 && watched[outputSlot].revents != 0 &&
            readAvailable(outputFd, *output, outputLimit) == PipeRead::end) {
            ::close(outputFd);
            outputFd = -1;
        }
    }
    // What the child wrote just before it ended is still in the pipe; a
    // process it left behind may write on, so only what is there now.
    if (errorFd >= 0) {
        for (int reads = 0; reads < 64; ++reads)
            if (readAvailable(errorFd, run.errorOutput, errorOutputLimit) != PipeRead::data)
                break;
        ::close(errorFd);
    }
    if (outputFd >= 0) {
        for (;;)
            if (readAvailable(outputFd, *output, outputLimit) != PipeRead::data)
                break;
        ::close(outputFd);
    }
    if (childFd >= 0)
        ::close(childFd);
    if (ended && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

} // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                      int timeoutMilliseconds, size_t errorOutputLimit)
{
    return runWithPipes(path, arguments, extraEnvironment, timeoutMilliseconds, errorOutputLimit,
                        nullptr, 0);
}

ProgramRun runProgramForOutput(const std::string& path, const std::vector<std::string>& arguments,
                               std::string& output, size_t outputLimit, int timeoutMilliseconds)
{
    output.clear();
    ProgramRun run = runWithPipes(path, arguments, {}, timeoutMilliseconds, 64 * 1024, &output,
                                  outputLimit);
    run.outputCut = output.size() >= outputLimit;
    return run;
}

int environmentMilliseconds(const char* name, int fallback)
{
    if (const char* text = std::getenv(name)) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && errno == 0 && value >= 0 && value <= 24L * 3600 * 1000)
            return static_cast<int>(value);
    }
    return fallback;
}

int currentProcessId()
{
    return static_cast<int>(::getpid());
}

bool processRuns(int pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace platform
