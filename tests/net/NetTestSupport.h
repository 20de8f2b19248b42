#pragma once

#include "net/TCustomSyncWSocket.h"
#include "platform/MessageLoop.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nettest {

using testsupport::pumpFor;
using testsupport::pumpUntil;

inline sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// True once the other end of a TCP connection has acknowledged every byte
// sent on `fd`: they wait in its receive queue, or were read. Unlike the
// moment a send returns, this does not depend on how fast the machine
// passes loopback packets on.
inline bool allAcknowledged(int fd)
{
    int unacknowledged = 0;
    return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

// A blocking listening socket on a free loopback port; `port` tells which.
inline int listenOnLoopback(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return fd;
}

// A plain blocking POSIX peer, driven from the test's own thread: a
// listening socket on a free loopback port and the one connection it takes.
// Every wait is bounded.
class PosixPeer {
public:
    PosixPeer() : listener_(listenOnLoopback(5, port_)) {}
    ~PosixPeer()
    {
        if (connection_ >= 0)
            ::close(connection_);
        ::close(listener_);
    }
    PosixPeer(const PosixPeer&) = delete;
    PosixPeer& operator=(const PosixPeer&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    int connection() const { return connection_; }

    // Pumps the message loop until a connection comes in.
    bool accept()
    {
        return pumpUntil([this] {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                return false;
            connection_ = ::accept(listener_, nullptr, nullptr);
            const int on = 1;
            ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return connection_ >= 0;
        });
    }

    void send(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(connection_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Pumps the message loop until `count` bytes came (or the peer closed).
    std::string receive(size_t count)
    {
        std::string got;
        pumpUntil([&] {
            char buffer[4096];
            pollfd p{connection_, POLLIN, 0};
            while (got.size() < count && ::poll(&p, 1, 0) > 0) {
                const ssize_t n = ::recv(connection_, buffer, std::min(sizeof buffer, count - got.size()), 0);
                if (n <= 0)
                    return true;
                got.append(buffer, static_cast<size_t>(n));
            }
            return got.size() >= count;
        });
        return got;
    }

    // Closes with a reset instead of the orderly end.
    void reset()
    {
        linger l{1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(connection_);
        connection_ = -1;
    }

    void close()
    {
        ::close(connection_);
        connection_ = -1;
    }

private:
    int port_ = 0;
    int listener_ = -1;
    int connection_ = -1;
};

// An echo server on its own thread: every connection gets back what it
// sends, until it closes. Stops with the object.
class EchoServer {
public:
    EchoServer() : listener_(listenOnLoopback(16, port_)) { thread_ = std::thread([this] { run(); }); }
    ~EchoServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }

private:
    void run()
    {
        std::vector<int> connections;
        while (!stop_) {
            std::vector<pollfd> polls{{listener_, POLLIN, 0}};
            for (int c : connections)
                polls.push_back({c, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 20) <= 0)
                continue;
            if (polls[0].revents & POLLIN) {
                const int c = ::accept(listener_, nullptr, nullptr);
                if (c >= 0)
                    connections.push_back(c);
            }
            for (size_t i = 1; i < polls.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const int c = polls[i].fd;
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(c);
                    connections.erase(std::find(connections.begin(), connections.end(), c));
                    break;
                }
                for (ssize_t done = 0; done < n;) {
                    const ssize_t m = ::send(c, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                    if (m <= 0)
                        break;
                    done += m;
                }
            }
        }
        for (int c : connections)
            ::close(c);
    }

    int port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What a socket's notifications reported, in order.
struct Recorder {
    std::vector<std::string> events;
    std::string received;
    int connected = -1;
    int closed = -1;
    int closedCount = 0;
    int dnsDone = -1;
    int dataSent = 0;

    Recorder() = default;
    explicit Recorder(TCustomWSocket& s) { attach(s); }

    void attach(TCustomWSocket& s)
    {
        s.OnSessionConnected = [this](TCustomWSocket*, uint16_t e) {
            connected = e;
            events.push_back("connected " + std::to_string(e));
        };
        s.OnSessionClosed = [this](TCustomWSocket*, uint16_t e) {
            closed = e;
            ++closedCount;
            events.push_back("closed " + std::to_string(e));
        };
        s.OnDataAvailable = [this](TCustomWSocket* sender, uint16_t) {
            char buffer[8192];
            const int n = sender->Receive(buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<size_t>(n));
        };
        s.OnDataSent = [this](TCustomWSocket*, uint16_t) { ++dataSent; };
        s.OnDnsLookupDone = [this](TCustomWSocket*, uint16_t e) { dnsDone = e; };
    }
};

// Connects a socket to 127.0.0.1:port; the connection completes later.
inline void connectTo(TCustomWSocket& s, const std::string& port)
{
    s.SetAddr("127.0.0.1");
    s.SetPort(port);
    s.Connect();
}

} // namespace nettest
