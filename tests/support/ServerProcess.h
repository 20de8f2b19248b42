#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "tests/support/TestSupport.h"

namespace testsupport {

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int freeLoopbackPort();

// True when a TCP connection to 127.0.0.1:port is accepted.
bool loopbackPortAnswers(int port);

// The full path of a program: a name with a slash is taken as it is,
// otherwise it is looked for on PATH and then in /usr/sbin and /sbin (where
// Debian puts daemons). Empty when it is not there or cannot be run.
std::string findProgram(const std::string& name);

// A server process for one test: started on a free port of 127.0.0.1 in a
// process group of its own, with its standard output and error kept in a
// file, and stopped (the whole group) when the object goes, also when the
// test failed. A watchdog kills the group once the time limit has passed,
// so that a client waiting on the server sees the connection end instead of
// hanging.
//
//     ServerProcess socks("microsocks (Debian package microsocks)",
//                         {"microsocks", "-i", "127.0.0.1", "-p", "{port}"});
//     RAVELIN_START_SERVER_OR_SKIP(socks);
//     ... connect to socks.port() ...
class ServerProcess {
public:
    // The command line for a given port. It may also write configuration
    // files into directory(); it is called again for every start attempt.
    using CommandForPort = std::function<std::vector<std::string>(int port)>;

    // `what` names the server in messages, best with the Debian package
    // that provides it. In the plain command line every "{port}" inside an
    // argument is replaced by the port.
    ServerProcess(std::string what, std::vector<std::string> command);
    ServerProcess(std::string what, CommandForPort command);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // How long start() waits for the port to answer (default 15 s), and how
    // long the server may run before the watchdog kills it (default 120 s).
    void setStartupLimit(std::chrono::milliseconds limit) { startupLimit_ = limit; }
    void setWatchdogLimit(std::chrono::milliseconds limit) { watchdogLimit_ = limit; }

    // Starts the server and waits until its port answers. Returns an empty
    // text when it runs, otherwise why it cannot run here (program missing,
    // exited at once with its output, port never answered); the server is
    // then stopped. A server that exits before it answers is tried again
    // on another port, in case another process took the port meanwhile.
    std::string start();

    // Stops the whole process group: SIGTERM, then SIGKILL after 5 s.
    // Safe to call more than once.
    void stop();

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // A private directory for configuration files; also the server's
    // working directory. Removed with the object.
    const std::string& directory() const { return dir_.path(); }
    // What the server wrote to standard output and error so far.
    std::string output() const;
    const std::string& what() const { return what_; }

private:
    std::string launch(const std::vector<std::string>& argv);
    bool exitedEarly(std::string& status);
    void startWatchdog();
    void stopWatchdog();

    std::string what_;
    CommandForPort command_;
    TempDir dir_;
    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::chrono::milliseconds startupLimit_{15000};
    std::chrono::milliseconds watchdogLimit_{120000};

    std::thread watchdog_;
    std::mutex watchdogMutex_;
    std::condition_variable watchdogWake_;
    bool watchdogDone_ = false;
};

} // namespace testsupport

// Starts the server, or skips the current test with the reason it cannot
// run here. For use in a test body or in SetUp().
#define RAVELIN_START_SERVER_OR_SKIP(server)                                   \
    do {                                                                       \
        const std::string ravelinWhyNot_ = (server).start();                   \
        if (!ravelinWhyNot_.empty())                                           \
            GTEST_SKIP() << ravelinWhyNot_;                                    \
    } while (0)
