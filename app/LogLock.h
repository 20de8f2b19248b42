#pragma once

// Keeps the programs that rewrite a connection log from losing each other's
// entries: each of them reads the whole log, changes it and stores it whole,
// so two at once would keep only the later one's view. The lock is taken on
// the directory that holds the log, because storing replaces the file (a
// lock on the file itself would stay with the old one).
//
// Waiting is bounded: after about 30 seconds the program goes on without the
// lock rather than hang a hook script behind a stuck process.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

class LogLock {
public:
    explicit LogLock(const std::string& logFile)
    {
        std::filesystem::path directory = std::filesystem::path(logFile).parent_path();
        if (directory.empty())
            directory = ".";
        fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd_);
        fd_ = -1;
    }
    ~LogLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    int fd_ = -1;
};
