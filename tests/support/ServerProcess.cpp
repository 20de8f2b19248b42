/*
 * Starts and stops server programs for tests on a free loopback port. start picks a port and
 * builds the command line for it; the list form replaces each "{port}" in the arguments. It finds
 * the program, spawns it in a process group of its own with its output in a log file, and waits
 * until the port accepts a connection. It tries again with a new port, up to three times, when the
 * program exits first. Once the server is up, a watchdog thread kills the group after
 * watchdogLimit_ unless stop() ends it first; stop() terminates the group, waits, then kills
 * whatever is left.
 */
#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0, as freeLoopbackPort uses it, lets bind choose any free port.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool isExecutable(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> withPort(const std::vector<std::string>& command, int port)
{
    std::vector<std::string> argv = command;
    const std::string mark = "{port}";
    for (std::string& argument : argv)
        for (size_t at = argument.find(mark); at != std::string::npos; at = argument.find(mark, at))
            argument.replace(at, mark.size(), std::to_string(port));
    return argv;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

} // namespace

// Binding port 0 and reading the address back gives a port that is free at this moment; 0 comes
// back when no socket or bind is possible.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool loopbackPortAnswers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopback(port);
    // A blocking connect that succeeds only when something listens on the port.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

std::string findProgram(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return isExecutable(name) ? name : std::string();
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The sbin directories are searched after PATH, so a server installed there is found even when
    // PATH lacks them.
    dirs += ":/usr/sbin:/sbin:/usr/local/sbin";
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && isExecutable(dir + "/" + name))
            return dir + "/" + name;
    return {};
}

ServerProcess::ServerProcess(std::string what, std::vector<std::string> command)
    : ServerProcess(std::move(what), [command](int port) { return withPort(command, port); })
{
}

ServerProcess::ServerProcess(std::string what, CommandForPort command)
    : what_(std::move(what)), command_(std::move(command)), logPath_(dir_.file("server-output.txt"))
{
}

ServerProcess::~ServerProcess()
{
    stop();
}

std::string ServerProcess::output() const
{
    try {
        // A failed read gives an empty string, so error messages can still be built.
        return readFile(logPath_);
    } catch (const std::exception&) {
        return {};
    }
}

std::string ServerProcess::launch(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    // The child reads /dev/null, runs in dir_, and appends both standard output and standard error
    // to the log file.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addchdir_np(&files, dir_.path().c_str());
    // A group of its own, so that stop() reaches the children a daemon forks,
    // and default signal handling whatever the test program set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, and strerror turns that
    // number into the message.
    const int failed = ::posix_spawn(&pid, args[0], &files, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed)
        return what_ + " cannot be started here: " + argv[0] + ": " + std::strerror(failed);
    pid_ = pid;
    return {};
}

bool ServerProcess::exitedEarly(std::string& status)
{
    int raw = 0;
    // With WNOHANG, waitpid returns 0 while the process still runs, so false means it is running
    // or was never started.
    if (pid_ <= 0 || ::waitpid(pid_, &raw, WNOHANG) != pid_)
        return false;
    status = describeStatus(raw);
    // Children it forked before it went stay in its group.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    return true;
}

std::string ServerProcess::start()
{
    stop();
    std::string why;
    // Only an early exit leads to another attempt with a new port; every other failure returns at
    // once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        if (port_ == 0)
            return what_ + " cannot run here: no free port on 127.0.0.1";
        std::vector<std::string> argv;
        try {
            argv = command_(port_);
        } catch (const std::exception& e) {
            return what_ + " cannot be set up here: " + e.what();
        }
        if (argv.empty())
            return what_ + ": empty command line";
        const std::string path = findProgram(argv[0]);
        if (path.empty())
            return what_ + " is not installed here (no program '" + argv[0] + "' on PATH or in /usr/sbin)";
        argv[0] = path;
        // launch gives an empty string on success, and the reason otherwise.
        if (!(why = launch(argv)).empty())
            return why;

        const auto deadline = std::chrono::steady_clock::now() + startupLimit_;
        std::string status;
        // Polls every 20 ms. The port answering is success, passing startupLimit_ is failure with
        // the log attached, and an early exit moves on to the next attempt.
        while (!exitedEarly(status)) {
            if (loopbackPortAnswers(port_)) {
                startWatchdog();
                return {};
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                return what_ + " cannot run here: port " + std::to_string(port_) + " did not answer within " +
                       std::to_string(startupLimit_.count()) + " ms; its output: " + output();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After three early exits, this holds the reason for the last one.
        why = what_ + " cannot run here: it " + status + " before port " + std::to_string(port_) +
              " answered; its output: " + output();
    }
    return why;
}

void ServerProcess::startWatchdog()
{
    watchdogDone_ = false;
    // Copying the pid means the thread kills the group it was started for, even after pid_ is
    // reset.
    const pid_t group = pid_;
    const auto limit = watchdogLimit_;
    const std::string what = what_;
    watchdog_ = std::thread([this, group, limit, what] {
        std::unique_lock<std::mutex> lock(watchdogMutex_);
        // wait_for returns false only when the limit passes with watchdogDone_ still false, and
        // then the whole group is killed.
        if (!watchdogWake_.wait_for(lock, limit, [this] { return watchdogDone_; })) {
            std::cerr << "watchdog: " << what << " still ran after " << limit.count()
                      << " ms; killed so that the test cannot hang" << std::endl;
            ::kill(-group, SIGKILL);
        }
    });
}

void ServerProcess::stopWatchdog()
{
    if (!watchdog_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(watchdogMutex_);
        // Setting the flag under the mutex before notifying means a thread that has not begun
        // waiting still sees it in the predicate.
        watchdogDone_ = true;
    }
    watchdogWake_.notify_all();
    watchdog_.join();
}

void ServerProcess::stop()
{
    // The watchdog is ended first, so it cannot kill the group while stop() waits on it.
    stopWatchdog();
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    // The group gets 5 seconds after SIGTERM, checked every 10 ms, before SIGKILL and a blocking
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int raw = 0;
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever the server forked and left behind goes too.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

} // namespace testsupport
