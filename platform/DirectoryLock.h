#pragma once

#include <string>

namespace platform {

// Takes turns with other processes on the directory that holds a file.
//
// A connection log is changed by reading it whole, changing the list and
// storing it whole, and the store replaces the file; two programs doing so
// at once would keep only the later one's view. They therefore hold this
// lock on the log's directory while they do it (a lock on the file itself
// would stay behind with the replaced file). A symbolic link in the file's
// place is followed: the lock is on the directory of the file it names.
//
// Within one process the lock is re-entrant: a run that holds it may write
// a trace to a log in the same directory, and does so without waiting.
//
// Waiting is bounded, once per lock: the call blocks until the lock is free
// or the wait is over, whichever comes first. A wait that ends without the
// lock leaves it not held and timedOut() true; callers must then not touch
// the file, and say so with busyText(). A directory that cannot be opened
// (it does not exist, say) is not waited for: the lock is then not held
// and not timed out, and the file operation that follows fails on its own.
//
// The wait is 30 seconds unless the environment variable
// RAVELIN_LOCK_WAIT_MS holds another number of milliseconds (for tests of
// programs that must not wait that long), or setDefaultWait() changed it
// for this process.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& fileInDirectory, int timeoutMilliseconds = -1);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool held() const { return !directory_.empty(); }
    bool timedOut() const { return timedOut_; }
    // Names the file and says that another program holds it.
    std::string busyText() const;

    // The wait of a lock made without a time-out of its own; a negative
    // value goes back to the environment's or the built-in one.
    static int defaultWaitMilliseconds();
    static void setDefaultWait(int milliseconds);

    // Whether this process holds the lock of the directory of `file`.
    static bool heldByThisProcess(const std::string& file);

private:
    std::string file_;
    std::string directory_; // empty when not held
    int waited_ = 0;        // milliseconds
    bool timedOut_ = false;
};

} // namespace platform
