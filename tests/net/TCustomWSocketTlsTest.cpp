/*
 * Runs a TWSocket through TLS and checks the results. It connects directly or through a SOCKS5
 * proxy to a local openssl s_server that reverses each line, and it also connects to a scripted
 * peer that is no TLS server. attach routes the socket's events into a SocketLog: a successful
 * connect starts TLS for localhost with the test CA, and the log records handshake results,
 * received bytes and closes. Each test pumps the message loop until the log shows the event it
 * waits for. The failure tests check that a handshake error is reported once, with readable text,
 * and that the text is still there after Close.
 */
#include "net/TCustomSyncWSocket.h"

#include "tests/net/SmtpTestSupport.h"
#include "tests/net/SocksServers.h"
#include "tests/net/TlsTestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using tlstest::Certificates;

// openssl s_server answering each line reversed; it insists on the SNI
// "localhost", so a session that sends the proxy's name or none fails.
std::unique_ptr<testsupport::ServerProcess> reversingServer(const std::string& certificate = "server")
{
    // The same certificate and key are given again as the second pair, so either context serves
    // the chosen certificate. -servername_fatal turns an SNI mismatch into a handshake abort
    // instead of a fallback.
    const Certificates& c = Certificates::get();
    return std::make_unique<testsupport::ServerProcess>(
        "openssl s_server (Debian package openssl)",
        std::vector<std::string>{"openssl", "s_server", "-quiet", "-rev", "-accept", "127.0.0.1:{port}", "-cert",
                                 c.pem(certificate), "-key", c.key(certificate), "-cert2", c.pem(certificate),
                                 "-key2", c.key(certificate), "-servername", "localhost", "-servername_fatal"});
}

// What the socket told.
struct SocketLog {
    // One entry per OnTlsDone call. The tests expect exactly one entry, so a repeated report shows
    // up as a longer vector.
    std::vector<uint16_t> tlsDone;
    std::string received;
    // Counts OnSessionClosed calls; the long wait below also stops on a close, so an early
    // disconnect fails at the comparison instead of running into the time-out.
    int closed = 0;
};

// A socket that starts TLS for "localhost" once connected and keeps what
// it receives, `readSize` bytes a read.
void attach(TWSocket& socket, SocketLog& log, int readSize)
{
    // StartTls runs only after a successful connect. On a connect error no handshake starts,
    // tlsDone stays empty and the test's wait times out.
    socket.OnSessionConnected = [](TCustomWSocket* s, uint16_t error) {
        if (error == 0)
            s->StartTls({"localhost", Certificates::get().caFile()});
    };
    socket.OnTlsDone = [&log](TCustomWSocket*, uint16_t error) { log.tlsDone.push_back(error); };
    // Each notification reads at most readSize bytes. With 7 and wsoNoReceiveLoop, the rest of the
    // buffered plaintext must come through later notifications.
    socket.OnDataAvailable = [&log, readSize](TCustomWSocket* s, uint16_t) {
        std::string bytes(static_cast<size_t>(readSize), '\0');
        // Zero or negative counts are dropped, so nothing is added for an empty or failed read.
        const int count = s->Receive(bytes.data(), readSize);
        if (count > 0)
            log.received.append(bytes.data(), static_cast<size_t>(count));
    };
    socket.OnSessionClosed = [&log](TCustomWSocket*, uint16_t) { ++log.closed; };
}

struct RouteCase {
    const char* name;
    bool throughSocks;
    bool noReceiveLoop;
    int readSize;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* out)
{
    *out << c.name;
}

class TlsSocketRouteTest : public ::testing::TestWithParam<RouteCase> {};

// 300 lines of 1,000 characters each way: the send queue, the ciphertext
// the network has not taken yet and the plaintext not yet read all fill
// up and drain, and every byte arrives in order.
TEST_P(TlsSocketRouteTest, CarriesLinesBothWays)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    const RouteCase& c = GetParam();
    auto server = reversingServer();
    RAVELIN_START_SERVER_OR_SKIP(*server);
    std::unique_ptr<testsupport::ServerProcess> socks;
    if (c.throughSocks) {
        socks = sockstest::microsocks();
        RAVELIN_START_SERVER_OR_SKIP(*socks);
    }
    TWSocket socket;
    SocketLog log;
    attach(socket, log, c.readSize);
    if (c.noReceiveLoop)
        socket.SetComponentOptions(wsoNoReceiveLoop);
    socket.SetAddr("127.0.0.1");
    socket.SetPort(std::to_string(server->port()));
    if (socks) {
        socket.SetSocksServer("127.0.0.1");
        socket.SetSocksPort(std::to_string(socks->port()));
        socket.SetSocksLevel("5");
    }
    std::string sent, expected;
    for (int i = 0; i < 300; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(1000, static_cast<char>('a' + i % 26));
        sent += line + "\n";
        std::reverse(line.begin(), line.end());
        expected += line + "\n";
    }
    socket.Connect();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !log.tlsDone.empty(); }, 30000));
    ASSERT_EQ(log.tlsDone, std::vector<uint16_t>{0}) << socket.TlsErrorText();
    EXPECT_TRUE(socket.TlsOpen());
    socket.SendStr(sent);
    // Stops once enough bytes arrived or the peer closed, whichever comes first, with a 60 s
    // limit.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.received.size() >= expected.size() || log.closed; }, 60000));
    // Comparing with == keeps a failure report down to the two sizes instead of printing both 300
    // KB strings.
    EXPECT_TRUE(log.received == expected) << log.received.size() << " bytes of " << expected.size();
    socket.Close();
    // Close also ends the TLS state.
    EXPECT_FALSE(socket.TlsStarted());
}

// The third argument names each instance after RouteCase::name.
INSTANTIATE_TEST_SUITE_P(Routes, TlsSocketRouteTest,
                         ::testing::Values(RouteCase{"Direct", false, false, 4096},
                                           RouteCase{"DirectSmallReadsOnePerNotification", false, true, 7},
                                           RouteCase{"ThroughMicrosocks", true, false, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsSocketTest, ACertificateForAnotherNameFailsTheHandshakeInWords)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    auto server = reversingServer("wrongname");
    RAVELIN_START_SERVER_OR_SKIP(*server);
    TWSocket socket;
    SocketLog log;
    attach(socket, log, 4096);
    socket.SetAddr("127.0.0.1");
    socket.SetPort(std::to_string(server->port()));
    socket.Connect();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !log.tlsDone.empty(); }, 30000));
    // The certificate is valid but issued for another name, so the handshake ends with the single
    // generic code WSocketTlsFailed.
    EXPECT_EQ(log.tlsDone, std::vector<uint16_t>{WSocketTlsFailed});
    EXPECT_EQ(socket.TlsErrorText(), "host name mismatch: the server's certificate is not for localhost");
    socket.Close();
    // The error text survives Close.
    EXPECT_EQ(socket.TlsErrorText(), "host name mismatch: the server's certificate is not for localhost");
    EXPECT_EQ(WinsockErrorText(WSocketTlsFailed), "TLS failed");
}

// A peer that is no TLS server: it answers the hello with a megabyte of
// text, or ends the connection half-way through a record. The handshake
// fails with its reason, once, and nothing reaches the data subscriber.
TEST(TlsSocketTest, GarbageOrAnEndInTheHandshakeFailsOnce)
{
    struct {
        const char* name;
        std::string answer;
        bool closeAfterwards;
        const char* error;
    } cases[] = {
        {"a megabyte of text", std::string(1 << 20, 'x'), false, "the TLS handshake failed: wrong version number"},
        {"half a record", std::string("\x16\x03\x03\x00\x50", 5) + "abc", true,
         "the server closed the connection during the TLS handshake"},
    };
    for (const auto& c : cases) {
        smtptest::ScriptedPeer peer;
        TWSocket socket;
        SocketLog log;
        attach(socket, log, 4096);
        socket.SetAddr("127.0.0.1");
        socket.SetPort(peer.portText());
        socket.Connect();
        ASSERT_TRUE(peer.accept()) << c.name;
        // Waiting for the client's first bytes makes the answer arrive after the handshake has
        // begun.
        ASSERT_TRUE(peer.readAtLeast(5)) << c.name; // the hello
        peer.send(c.answer);
        if (c.closeAfterwards)
            peer.close();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !log.tlsDone.empty(); }, 30000)) << c.name;
        // Gives a second, unwanted OnTlsDone a moment to show up before the count is checked.
        testsupport::pumpFor(50);
        EXPECT_EQ(log.tlsDone, std::vector<uint16_t>{WSocketTlsFailed}) << c.name;
        EXPECT_EQ(socket.TlsErrorText(), c.error) << c.name;
        // None of the peer's bytes may be delivered as application data.
        EXPECT_EQ(log.received, "") << c.name;
        socket.Close();
    }
}

} // namespace
