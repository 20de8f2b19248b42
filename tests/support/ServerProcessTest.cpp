/*
 * Runs ServerProcess against a small Python listener: start on a free port, stop of the whole
 * process group, a command function that writes configuration before the line is built, the
 * reasons start() gives when a server cannot run, and the watchdog that ends a server after its
 * limit. Cases that need the listener skip through RAVELIN_START_SERVER_OR_SKIP when it cannot
 * start here.
 */
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testsupport::ServerProcess;

// A small TCP server from Debian's own Python that accepts and holds.
std::vector<std::string> pythonListener(const std::string& extra = "")
{
    // The script takes its port from its first argument, which the plain command form fills by
    // replacing "{port}"; `extra` goes in as lines right after the import, and SO_REUSEADDR lets
    // the bind succeed while earlier connections on the port are still in TIME_WAIT.
    return {"/usr/bin/python3", "-c",
            "import socket,sys,time\n" + extra +
                "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(5)\n"
                "while True: c,_=s.accept()\n",
            "{port}"};
}

TEST(ServerProcessTest, StartsOnAFreePortAndStopsTheWholeGroup)
{
    ServerProcess server("python3 listener", pythonListener());
    RAVELIN_START_SERVER_OR_SKIP(server);
    EXPECT_TRUE(server.running());
    EXPECT_GT(server.port(), 0);
    EXPECT_TRUE(testsupport::loopbackPortAnswers(server.port()));
    const pid_t group = server.pid();
    server.stop();
    EXPECT_FALSE(server.running());
    // Once stopped, the port must no longer accept connections.
    EXPECT_FALSE(testsupport::loopbackPortAnswers(server.port()));
    // Signal 0 with a negative pid only checks whether any process of the group is left; a nonzero
    // result means none is.
    EXPECT_NE(0, ::kill(-group, 0));
    server.stop(); // a second stop does nothing
}

TEST(ServerProcessTest, CommandForPortMayWriteConfigurationFirst)
{
    int seen = 0;
    // The lambda reads `server` by reference; that works because start() calls it after
    // construction, when directory() exists.
    ServerProcess server("python3 listener", [&](int port) {
        seen = port;
        testsupport::writeFile(server.directory() + "/port.txt", std::to_string(port));
        // This form replaces no "{port}": the function builds the line itself.
        std::vector<std::string> argv = pythonListener();
        // The last element of pythonListener() is "{port}", which this form never replaces, so it
        // is overwritten with the number.
        argv.back() = std::to_string(port);
        return argv;
    });
    RAVELIN_START_SERVER_OR_SKIP(server);
    EXPECT_EQ(seen, server.port());
    EXPECT_EQ(std::to_string(seen), testsupport::readFile(server.directory() + "/port.txt"));
}

TEST(ServerProcessTest, SaysWhyAServerCannotRun)
{
    ServerProcess missing("frobd (Debian package frob)", {"no-such-daemon-here", "{port}"});
    const std::string why = missing.start();
    EXPECT_NE(std::string::npos, why.find("frobd (Debian package frob) is not installed here")) << why;
    EXPECT_NE(std::string::npos, why.find("no-such-daemon-here")) << why;
    EXPECT_FALSE(missing.running());

    // Exits at once with status 3 without listening; the reason must carry both the status and
    // what the script printed.
    ServerProcess failing("python3 failing", {"/usr/bin/python3", "-c", "import sys; print('no config'); sys.exit(3)"});
    const std::string because = failing.start();
    EXPECT_NE(std::string::npos, because.find("exited with status 3")) << because;
    EXPECT_NE(std::string::npos, because.find("no config")) << because;
    EXPECT_FALSE(failing.running());

    ServerProcess silent("python3 sleeper", {"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
    // The sleeper never listens, so start() must give up after 300 ms and leave the process
    // stopped.
    silent.setStartupLimit(std::chrono::milliseconds(300));
    const std::string never = silent.start();
    EXPECT_NE(std::string::npos, never.find("did not answer within 300 ms")) << never;
    EXPECT_FALSE(silent.running());
}

TEST(ServerProcessTest, WatchdogKillsAServerThatOutlivesItsLimit)
{
    ServerProcess server("python3 listener", pythonListener());
    // With a 200 ms limit the watchdog kills the listener soon after start.
    server.setWatchdogLimit(std::chrono::milliseconds(200));
    RAVELIN_START_SERVER_OR_SKIP(server);
    // Wait (bounded) until the watchdog has taken the listener down.
    for (int i = 0; i < 500 && testsupport::loopbackPortAnswers(server.port()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Polled up to 500 times 20 ms, about 10 s, before the port must be closed.
    EXPECT_FALSE(testsupport::loopbackPortAnswers(server.port()));
}

} // namespace
