#include "platform/DirectoryLock.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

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
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(file, error);
    if (error)
        return {};
    path = std::filesystem::weakly_canonical(path, error);
    if (error)
        return {};
    return path.parent_path().string();
}

} // namespace

DirectoryLock::DirectoryLock(const std::string& fileInDirectory, int timeoutMilliseconds)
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
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

} // namespace platform
