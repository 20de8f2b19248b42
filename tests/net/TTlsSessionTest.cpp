/*
 * Tests the client TLS session against a real openssl s_server on loopback, and against server
 * replies made by hand. The session never touches a socket: Connection::run moves ciphertext
 * between a socket and the session through takeAll, feed, endOfInput and handshake. talk builds on
 * run to finish the handshake, send one line and collect the server's reversed echo. The
 * parameterised suite pairs each certificate and client setting with either an open session or an
 * exact error text. The other tests cover one-byte input, unreadable CA files, and garbage or
 * truncated replies.
 */
#include "net/TTlsSession.h"

#include "basis/Exceptions.h"
#include "tests/net/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tlstest::Certificates;

// openssl s_server with one certificate, answering each line with the line
// reversed. It insists on the SNI "localhost" where one is sent.
std::vector<std::string> serverCommand(const std::string& certificate, std::vector<std::string> extra = {})
{
    const Certificates& c = Certificates::get();
    // The same certificate and key are given as the second pair, so the certificate under test is
    // served in every case. -servername_fatal ends the handshake when the hello names another
    // host.
    std::vector<std::string> command = {"openssl", "s_server", "-quiet", "-rev", "-accept", "127.0.0.1:{port}",
                                        "-cert", c.pem(certificate), "-key", c.key(certificate),
                                        "-servername", "localhost", "-servername_fatal",
                                        "-cert2", c.pem(certificate), "-key2", c.key(certificate)};
    // Extra options go last, so a case can add flags such as -tls1_2 or -tls1_1 that narrow the
    // protocol the server accepts.
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

// A blocking loopback connection that carries one session's ciphertext.
class Connection {
public:
    explicit Connection(int port)
    {
        // If socket fails, fd_ is -1 and connect fails as well, so connected() reports false
        // instead of the constructor throwing.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Moves bytes both ways until `done` holds or the session fails; input
    // is read `chunk` bytes at a time. False after 20 s without progress.
    bool run(TTlsSession& session, const std::function<bool()>& done, size_t chunk = 16384)
    {
        // With chunk set to 1, each recv returns at most one byte, so the session sees every
        // record split into single bytes.
        std::vector<char> buffer(chunk);
        for (;;) {
            // Pending output is sent before done is checked, so the last flight still reaches the
            // server after the state already satisfies done. A failed or short send is treated as
            // the end of input.
            const std::string out = session.takeAll();
            if (!out.empty() && ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                session.endOfInput();
            // The failed and closed states also return true, so callers judge the result by
            // session.state(), not by the return value.
            if (done() || session.state() == TTlsSession::tlsFailed || session.state() == TTlsSession::tlsClosed)
                return true;
            pollfd wait{fd_, POLLIN, 0};
            // A time-out (0) or an error (-1) from poll ends the exchange with false. A hang-up
            // still counts as readable, and its recv returns 0.
            if (::poll(&wait, 1, 20000) != 1)
                return false;
            const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
            // A return of 0 (orderly close) and a negative return (error) both become endOfInput.
            if (count <= 0)
                session.endOfInput();
            else
                session.feed(buffer.data(), static_cast<size_t>(count));
            // handshake runs after each input, so the session acts on it before the next pass
            // sends its reply and checks done.
            session.handshake();
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Runs the handshake to its end; a line is then sent and its answer read.
struct Outcome {
    TTlsSession::State state;
    std::string error;
    // This stays empty when the handshake did not reach tlsOpen.
    std::string answer;
};

// Opens the handshake, then sends one line and reads the answer. With the -rev server, "ravelin\n"
// comes back as "nilevar\n".
Outcome talk(int port, const TTlsSession::Settings& settings, size_t chunk = 16384)
{
    Connection connection(port);
    EXPECT_TRUE(connection.connected());
    TTlsSession session(settings);
    // This first call, made before any input, produces the client's hello, which the first pass of
    // run sends.
    session.handshake();
    EXPECT_TRUE(connection.run(session, [&] { return session.state() == TTlsSession::tlsOpen; }, chunk));
    // The state and errorText are taken right after the handshake, so a failure returns its reason
    // with an empty answer.
    Outcome outcome{session.state(), session.errorText(), ""};
    if (session.state() != TTlsSession::tlsOpen)
        return outcome;
    EXPECT_EQ(session.writePlain("ravelin\n", 8), 8);
    // The done check drains readPlain in 64-byte pieces until it returns 0 or less, because the
    // answer may arrive over several passes. It stops at the first newline.
    EXPECT_TRUE(connection.run(session, [&] {
        char bytes[64];
        int count;
        while ((count = session.readPlain(bytes, sizeof bytes)) > 0)
            outcome.answer.append(bytes, static_cast<size_t>(count));
        return outcome.answer.find('\n') != std::string::npos;
    }, chunk));
    // The state is read again, since the second exchange may have closed or failed the session.
    outcome.state = session.state();
    return outcome;
}

struct ServerCase {
    const char* name;
    const char* certificate;
    const char* host;
    bool withTestCa;
    std::vector<std::string> serverOptions;
    const char* error; // empty: the session opens
};

// gtest prints a parameter with this overload, so failure messages show the case name.
void PrintTo(const ServerCase& c, std::ostream* out)
{
    *out << c.name;
}

class TTlsSessionServerTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(TTlsSessionServerTest, OpensOrFailsInWords)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    const ServerCase& c = GetParam();
    testsupport::ServerProcess server("openssl s_server (Debian package openssl)",
                                      serverCommand(c.certificate, c.serverOptions));
    RAVELIN_START_SERVER_OR_SKIP(server);
    // An empty CA file means the test CA is not trusted, which gives "unable to get local issuer
    // certificate" in TestCaNotGiven.
    const Outcome outcome =
        talk(server.port(), {c.host, c.withTestCa ? Certificates::get().caFile() : std::string()});
    // An empty error text means the session must open and echo the line.
    if (*c.error == '\0') {
        EXPECT_EQ(outcome.state, TTlsSession::tlsOpen) << outcome.error;
        EXPECT_EQ(outcome.answer, "nilevar\n");
    } else {
        EXPECT_EQ(outcome.state, TTlsSession::tlsFailed);
        EXPECT_EQ(outcome.error, c.error);
    }
}

// Each instance is named after ServerCase::name through the last lambda, so a case can be picked
// by name with a gtest filter.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TTlsSessionServerTest,
    ::testing::Values(
        ServerCase{"TrustedByName", "server", "localhost", true, {}, ""},
        ServerCase{"TrustedByAddress", "server", "127.0.0.1", true, {}, ""},
        ServerCase{"TrustedOverTls12", "server", "localhost", true, {"-tls1_2"}, ""},
        ServerCase{"TestCaNotGiven", "server", "localhost", false, {},
                   "certificate verify failed: unable to get local issuer certificate"},
        ServerCase{"SelfSigned", "selfsigned", "localhost", true, {},
                   "certificate verify failed: self-signed certificate"},
        ServerCase{"UntrustedCa", "untrusted", "localhost", true, {},
                   "certificate verify failed: unable to get local issuer certificate"},
        ServerCase{"Expired", "expired", "localhost", true, {}, "certificate verify failed: certificate has expired"},
        ServerCase{"OtherName", "wrongname", "localhost", true, {},
                   "host name mismatch: the server's certificate is not for localhost"},
        ServerCase{"OtherAddress", "wrongname", "127.0.0.1", true, {},
                   "host name mismatch: the server's certificate is not for 127.0.0.1"},
        ServerCase{"OnlyTls11", "server", "localhost", true, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"},
                   "the TLS handshake failed: tlsv1 alert protocol version"}),
    [](const auto& info) { return std::string(info.param.name); });

// The record layer must reassemble records that arrive a byte at a time.
TEST(TTlsSessionTest, OpensWithInputOneByteAtATime)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    testsupport::ServerProcess server("openssl s_server (Debian package openssl)", serverCommand("server"));
    RAVELIN_START_SERVER_OR_SKIP(server);
    // The last argument of 1 makes run read one byte at a time through the whole handshake and the
    // echo.
    const Outcome outcome = talk(server.port(), {"localhost", Certificates::get().caFile()}, 1);
    EXPECT_EQ(outcome.state, TTlsSession::tlsOpen) << outcome.error;
    EXPECT_EQ(outcome.answer, "nilevar\n");
}

TEST(TTlsSessionTest, ACaFileThatCannotBeReadIsRefusedAtOnce)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    const Certificates& c = Certificates::get();
    // There are two files: a path that does not exist, and the CA's private key, which can be read
    // but holds no certificate. Both must be rejected, and the message must quote the path.
    for (const std::string& file : {c.caFile() + ".missing", c.key("ca")}) {
        const std::string message = testsupport::messageOf<ESocketException>(
            [&] { TTlsSession session({"localhost", file}); });
        EXPECT_NE(message.find("CA file '" + file + "'"), std::string::npos) << message;
    }
}

// The first flight of a client, taken out before anything came back.
std::string clientHello(TTlsSession& session)
{
    // Before any input the session must stay in the handshaking state while already holding output
    // to send.
    EXPECT_EQ(session.handshake(), TTlsSession::tlsHandshaking);
    const std::string hello = session.takeAll();
    EXPECT_GT(hello.size(), 5u);
    EXPECT_EQ(hello[0], '\x16'); // a handshake record
    return hello;
}

// A server that answers the hello with something that is no TLS, or ends in
// the middle of a record: the handshake fails at once with a reason, reads
// no more, and hands out no plaintext.
TEST(TTlsSessionTest, GarbageOrAnEarlyEndFailsTheHandshake)
{
    struct {
        const char* name;
        std::string input;
        bool endAfterwards;
        const char* error;
    } cases[] = {
        {"a megabyte of text", std::string(1 << 20, 'x'), false, "the TLS handshake failed: wrong version number"},
        {"a megabyte of zeros", std::string(1 << 20, '\0'), false, "the TLS handshake failed: wrong version number"},
        {"an SMTP reply", "220 mail.example.org ESMTP\r\n", false, "the TLS handshake failed: wrong version number"},
        {"half a record, then the end", std::string("\x16\x03\x03\x00\x50", 5) + std::string(10, 'a'), true,
         "the server closed the connection during the TLS handshake"},
        {"nothing, then the end", "", true, "the server closed the connection during the TLS handshake"},
    };
    for (const auto& c : cases) {
        TTlsSession session({"localhost", ""});
        clientHello(session);
        // The input goes in 4096-byte slices, and feeding stops once the state leaves handshaking.
        // A megabyte of garbage is at most 256 slices, but the failure is expected as soon as a
        // bad header is seen.
        for (size_t at = 0; at < c.input.size() && session.state() == TTlsSession::tlsHandshaking; at += 4096) {
            session.feed(c.input.data() + at, std::min<size_t>(4096, c.input.size() - at));
            session.handshake();
        }
        // Ending the input in the middle of a record, or before any reply, turns into the
        // closed-during-handshake error.
        if (c.endAfterwards)
            session.endOfInput();
        EXPECT_EQ(session.state(), TTlsSession::tlsFailed) << c.name;
        EXPECT_EQ(session.errorText(), c.error) << c.name;
        // After a failure, input fed earlier must have been dropped.
        EXPECT_FALSE(session.hasBufferedInput()) << c.name;
        char byte;
        // Both plaintext calls return -1 in the failed state instead of 0.
        EXPECT_EQ(session.readPlain(&byte, 1), -1) << c.name;
        EXPECT_EQ(session.writePlain("x", 1), -1) << c.name;
    }
}

} // namespace
