/*
 * Exercises the platform socket layer's asynchronous select. Each watched socket posts its
 * notifications to a HiddenWindow, and the tests pump the message loop and check which
 * notifications arrive, how often, and with which error numbers. Connection sets up a listener, a
 * client and an accepted server, all watched, in the order the notifications need. The last test
 * checks the translation of errno and resolver codes into Winsock numbers, and name lookups.
 */
#include "platform/Sockets.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <netdb.h>
#include <vector>

namespace {

using namespace platform;

// The events a window received for one socket: (event, error) pairs.
struct Events {
    std::vector<std::pair<int, int>> list;
    // The message's last parameter packs the event into its low 16 bits and the error above them.
    HiddenWindow window{[this](unsigned, uintptr_t, intptr_t l) {
        list.emplace_back(static_cast<int>(l & 0xffff), static_cast<int>(l >> 16));
    }};
    int count(int event) const
    {
        int n = 0;
        for (const auto& e : list)
            n += e.first == event;
        return n;
    }
};

using testsupport::pumpFor;
using testsupport::pumpUntil;

// Every socket selects all five notifications, so an unexpected extra one shows up in the lists.
const uint16_t allEvents = notifyRead | notifyWrite | notifyAccept | notifyConnect | notifyClose;

// A listening socket and a connection to it, both watched.
struct Connection {
    Events listenerEvents, clientEvents, serverEvents;
    // Members are initialised in declaration order, so the Events windows exist before any socket
    // is selected onto them.
    SocketHandle listener = socketOpen(SocketType::Stream, 0);
    SocketHandle client = socketOpen(SocketType::Stream, 0);
    SocketHandle server = invalidSocket;

    Connection()
    {
        SocketAddress local;
        textToAddress("127.0.0.1", local.address);
        EXPECT_EQ(0, socketBind(listener, local));
        EXPECT_EQ(0, socketAsyncSelect(listener, listenerEvents.window, 1025, allEvents));
        EXPECT_EQ(0, socketListen(listener, 5));
        // This reads back the port the listener got, which the client then connects to.
        EXPECT_EQ(0, socketLocalAddress(listener, local));
        EXPECT_EQ(0, socketAsyncSelect(client, clientEvents.window, 1025, allEvents));
        // A nonblocking connect either finishes at once or reports 10035, the would-block number.
        // Anything else fails the test.
        if (socketConnect(client, local) != 0) {
            EXPECT_EQ(10035, lastSocketError());
        }
        EXPECT_TRUE(pumpUntil([&] { return listenerEvents.count(notifyAccept) == 1; }));
        // Accepting only after the accept notification means the connection is already waiting.
        server = socketAccept(listener, nullptr);
        EXPECT_NE(invalidSocket, server);
        // The server is selected when it is already connected, so it gets one write notification
        // without any send.
        EXPECT_EQ(0, socketAsyncSelect(server, serverEvents.window, 1025, allEvents));
        EXPECT_TRUE(pumpUntil([&] { return clientEvents.count(notifyConnect) == 1; }));
    }
    ~Connection()
    {
        for (SocketHandle s : {client, server, listener})
            if (s != invalidSocket)
                socketClose(s);
    }
};

TEST(SocketsTest, ConnectAcceptWriteOnceReadUntilReceivedCloseAfterData)
{
    Connection c;
    pumpFor(30);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{notifyConnect, 0}, {notifyWrite, 0}}), c.clientEvents.list);
    EXPECT_EQ(1, c.serverEvents.count(notifyWrite)); // selected when already connected
    EXPECT_EQ(1, c.listenerEvents.count(notifyAccept));

    // Read is signalled once, however much comes, until a receive.
    ASSERT_EQ(3, socketSend(c.client, "abc", 3, false));
    ASSERT_TRUE(pumpUntil([&] { return c.serverEvents.count(notifyRead) == 1; }));
    ASSERT_EQ(3, socketSend(c.client, "def", 3, false));
    pumpFor(30);
    EXPECT_EQ(1, c.serverEvents.count(notifyRead));
    char buffer[2];
    // Reading 2 of the 6 waiting bytes re-arms read, so a second notification follows for the 4
    // left.
    ASSERT_EQ(2, socketRecv(c.server, buffer, 2));
    ASSERT_TRUE(pumpUntil([&] { return c.serverEvents.count(notifyRead) == 2; }));

    // The peer closes: close comes only after the data waiting was read.
    socketShutdown(c.client, 1);
    pumpFor(30);
    EXPECT_EQ(0, c.serverEvents.count(notifyClose));
    char rest[16];
    EXPECT_EQ(4, socketRecv(c.server, rest, sizeof rest));
    ASSERT_TRUE(pumpUntil([&] { return c.serverEvents.count(notifyClose) == 1; }));
    // A graceful close carries error 0, unlike the reset case below.
    EXPECT_EQ(0, c.serverEvents.list.back().second);
    pumpFor(30);
    EXPECT_EQ(1, c.serverEvents.count(notifyClose)); // once
    EXPECT_EQ(1, c.clientEvents.count(notifyWrite)); // no send blocked meanwhile
}

TEST(SocketsTest, WriteIsSignalledAgainOnlyAfterASendWouldBlock)
{
    Connection c;
    const std::string block(65536, 'w');
    int sent = 0;
    // Sends of 64 KiB continue until the buffers fill and a send fails with 10035.
    while (socketSend(c.client, block.data(), block.size(), false) > 0)
        ++sent;
    EXPECT_EQ(10035, lastSocketError());
    EXPECT_EQ(1, c.clientEvents.count(notifyWrite));
    // The reader drains; room to send is signalled once more.
    std::string sink(1 << 20, '\0');
    ASSERT_TRUE(pumpUntil([&] {
        // Each pump round drains up to 1 MiB on the server side, which gives the client room to
        // send again.
        socketRecv(c.server, sink.data(), sink.size());
        return c.clientEvents.count(notifyWrite) == 2;
    }));
}

TEST(SocketsTest, AResetIsSignalledAsCloseWith10054AndARefusalAsConnectWith10061)
{
    {
        Connection c;
        // Linger on with a timeout of 0 makes the close reset the connection.
        socketSetLinger(c.client, true, 0);
        socketClose(c.client);
        // Marking the client invalid keeps the Connection destructor from closing it a second
        // time.
        c.client = invalidSocket;
        ASSERT_TRUE(pumpUntil([&] { return c.serverEvents.count(notifyClose) == 1; }));
        EXPECT_EQ(10054, c.serverEvents.list.back().second);
    }
    Events events;
    SocketHandle s = socketOpen(SocketType::Stream, 0);
    SocketHandle unused = socketOpen(SocketType::Stream, 0);
    SocketAddress nowhere;
    textToAddress("127.0.0.1", nowhere.address);
    // Binding a second socket and reading back its address gives a loopback port that is bound but
    // not listening.
    socketBind(unused, nowhere); // a port nobody listens on
    socketLocalAddress(unused, nowhere);
    socketAsyncSelect(s, events.window, 1025, allEvents);
    // The refusal may come straight from connect, or later as a connect notification that carries
    // 10061.
    if (socketConnect(s, nowhere) != 0 && lastSocketError() != 10035) {
        EXPECT_EQ(10061, lastSocketError());
    } else {
        ASSERT_TRUE(pumpUntil([&] { return events.count(notifyConnect) == 1; }));
        EXPECT_EQ(10061, events.list.front().second);
        pumpFor(30);
        EXPECT_EQ(1u, events.list.size()); // nothing more for a failed connection
    }
    socketClose(s);
    socketClose(unused);
}

TEST(SocketsTest, ErrorNumbersReadAsWinsockNumbers)
{
    const std::vector<std::pair<int, int>> errnoCases = {
        {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {ECONNRESET, 10054}, {EPIPE, 10054},
        {ECONNREFUSED, 10061}, {ENOTCONN, 10057}, {EADDRINUSE, 10048}, {ETIMEDOUT, 10060},
        {EINVAL, 10022}, {EHOSTUNREACH, 10065}, {0, 0}};
    for (const auto& [e, winsock] : errnoCases)
        EXPECT_EQ(winsock, winsockErrorFromErrno(e)) << e;
    EXPECT_EQ(11001, winsockErrorFromResolver(EAI_NONAME));
    EXPECT_EQ(11002, winsockErrorFromResolver(EAI_AGAIN));
    EXPECT_EQ(11003, winsockErrorFromResolver(EAI_FAIL));

    uint16_t port = 0;
    EXPECT_EQ(0, resolveServiceName("smtp", "tcp", port));
    EXPECT_EQ(25, port);
    int protocol = 0;
    EXPECT_EQ(0, resolveProtocolName("udp", protocol));
    EXPECT_EQ(17, protocol);
    EXPECT_EQ(11004, resolveServiceName("no-such-service", "tcp", port));
    // A -1 handle makes the select fail with socketError and leaves 10038 as the last error.
    EXPECT_EQ(socketError, socketAsyncSelect(-1, HiddenWindow([](unsigned, uintptr_t, intptr_t) {}), 1025, 1));
    EXPECT_EQ(10038, lastSocketError());
}

} // namespace
