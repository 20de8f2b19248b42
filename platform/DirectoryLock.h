#pragma once

#include <string>

namespace platform {

// Takes turns with other processes on the directory that holds a file.
//
// A connection log is changed by reading it whole, changing the list and
// storing it whole, and the store replaces the file; two programs doing so
// at once would keep only the later one's view. They therefore hold this
// lock on the log's directory while they do it (a lock on the file itself
// would stay behind with the replaced file).
//
// Within one process the lock is re-entrant: a run that holds it may write
// a trace to a log in the same directory. Waiting is bounded: when the lock
// cannot be had within the time-out (or the directory cannot be opened),
// the holder goes on without it rather than hang, and held() says so.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& fileInDirectory, int timeoutMilliseconds = 30000);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool held() const { return !directory_.empty(); }

private:
    std::string directory_; // empty when not held
};

} // namespace platform
