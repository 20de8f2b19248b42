#include "platform/DirectoryLock.h"

#include "platform/Files.h"
#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr int builtInWaitMilliseconds = 30000;
int waitOverride = -1;

struct Held {
    int fd;
    int count;
    pid_t owner; // a forked child inherits the table, not the turn
};

// The directories this process holds, with how often each is held.
std::map<std::string, Held>& heldDirectories()
{
    static std::map<std::string, Held> held;
    return held;
}

std::string directoryOf(const std::string& file)
{
    std::string target = file;
    if (!followLinks(file, target))
        target = file; // a loop: the write fails on it anyway
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(target, error);
    if (error)
        return {};
    path = std::filesystem::weakly_canonical(path, error);
    if (error)
        return {};
    return path.parent_path().string();
}

// The signal that ends a wait: a real-time signal that nothing else in the
// process handles, given a handler that does nothing, installed without
// SA_RESTART so that a blocking flock() returns EINTR when it comes. 0
// when every real-time signal is taken.
int wakeSignal()
{
    static const int chosen = [] {
        for (int candidate = SIGRTMAX; candidate >= SIGRTMIN; --candidate) {
            struct sigaction current{};
            if (::sigaction(candidate, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
                || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action{};
            action.sa_handler = [](int) {};
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
            if (::sigaction(candidate, &action, nullptr) == 0)
                return candidate;
        }
        return 0;
    }();
    return chosen;
}

enum class Wait { taken, timedOut, failed };

timespec asTimespec(std::chrono::nanoseconds span)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((span - seconds).count())};
}

// Without a timer: tries again every 10 ms until the deadline.
Wait pollWithin(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Wait::taken;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Wait::failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return Wait::timedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Blocks on the lock for at most `milliseconds`. Linux has no timed flock:
// a timer of this thread sends the wake signal at the deadline, which ends
// the blocking call with EINTR. The timer repeats every 10 ms after the
// deadline, so that a signal that comes just before flock() starts to
// block is followed by one that ends the block.
Wait lockWithin(int fd, int milliseconds)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Wait::taken;
    if (errno != EWOULDBLOCK)
        return Wait::failed;
    if (milliseconds <= 0)
        return Wait::timedOut;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const int signal = wakeSignal();
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = ::gettid();
    timer_t timer{};
    if (signal == 0 || ::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return pollWithin(fd, deadline);
    sigset_t wake{};
    sigset_t previous{};
    sigemptyset(&wake);
    sigaddset(&wake, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &wake, &previous);
    itimerspec when{};
    when.it_value = asTimespec(deadline - std::chrono::steady_clock::now());
    when.it_interval = asTimespec(std::chrono::milliseconds(10));
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec <= 0)
        when.it_value.tv_nsec = 1;
    Wait result = Wait::failed;
    if (::timer_settime(timer, 0, &when, nullptr) != 0) {
        result = pollWithin(fd, deadline);
    } else {
        for (;;) {
            if (::flock(fd, LOCK_EX) == 0) {
                result = Wait::taken;
                break;
            }
            if (errno != EINTR) {
                result = Wait::failed;
                break;
            }
            // Our timer, or some other signal: wait on until the deadline.
            if (std::chrono::steady_clock::now() >= deadline) {
                result = Wait::timedOut;
                break;
            }
        }
    }
    ::timer_delete(timer);
    // A signal still pending from the timer only reaches the empty handler.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

} // namespace

int DirectoryLock::defaultWaitMilliseconds()
{
    if (waitOverride >= 0)
        return waitOverride;
    return environmentMilliseconds("RAVELIN_LOCK_WAIT_MS", builtInWaitMilliseconds);
}

void DirectoryLock::setDefaultWait(int milliseconds)
{
    waitOverride = milliseconds;
}

bool DirectoryLock::heldByThisProcess(const std::string& file)
{
    const auto& held = heldDirectories();
    const auto it = held.find(directoryOf(file));
    return it != held.end() && it->second.owner == ::getpid();
}

DirectoryLock::DirectoryLock(const std::string& fileInDirectory, int timeoutMilliseconds)
    : file_(fileInDirectory),
      waited_(timeoutMilliseconds >= 0 ? timeoutMilliseconds : defaultWaitMilliseconds())
{
    const std::string directory = directoryOf(fileInDirectory);
    if (directory.empty())
        return;
    auto& held = heldDirectories();
    if (const auto it = held.find(directory); it != held.end()) {
        if (it->second.owner == ::getpid()) {
            ++it->second.count;
            directory_ = directory;
            return;
        }
        // Inherited through fork: the descriptor still stands for the
        // parent's turn, so this process waits for a turn of its own.
        ::close(it->second.fd);
        held.erase(it);
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const Wait result = lockWithin(fd, waited_);
    if (result != Wait::taken) {
        ::close(fd);
        timedOut_ = result == Wait::timedOut;
        return;
    }
    held.emplace(directory, Held{fd, 1, ::getpid()});
    directory_ = directory;
}

DirectoryLock::~DirectoryLock()
{
    if (directory_.empty())
        return;
    auto& held = heldDirectories();
    const auto it = held.find(directory_);
    if (it == held.end() || --it->second.count > 0)
        return;
    ::close(it->second.fd); // releases the lock
    held.erase(it);
}

std::string DirectoryLock::busyText() const
{
    const std::string wait = waited_ % 1000 == 0 ? std::to_string(waited_ / 1000) + " s"
                                                 : std::to_string(waited_) + " ms";
    return "Another program holds the log '" + file_ + "': it gave no turn within " + wait + ".";
}

} // namespace platform
