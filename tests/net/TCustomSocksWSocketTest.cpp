#include "tests/net/NetTestSupport.h"
#include "tests/net/SocksServers.h"

#include "basis/Exceptions.h"
#include "platform/Files.h"


namespace {

using nettest::pumpUntil;

// What one connection through a SOCKS server showed.
struct Outcome {
    int connected = -1;
    int closed = -1;
    int socksError = -1;
    std::string socksMessage;
    std::string received;
    std::vector<TSocksAuthState> authStates;
};

void attach(TWSocket& s, Outcome& o)
{
    s.OnSessionConnected = [&o](TCustomWSocket*, uint16_t e) { o.connected = e; };
    s.OnSessionClosed = [&o](TCustomWSocket*, uint16_t e) { o.closed = e; };
    s.OnSocksError = [&o](TCustomWSocket*, int e, const std::string& m) {
        o.socksError = e;
        o.socksMessage = m;
    };
    s.OnSocksAuthState = [&o](TCustomWSocket*, TSocksAuthState a) { o.authStates.push_back(a); };
    s.OnDataAvailable = [&o](TCustomWSocket* sender, uint16_t) { o.received += sender->ReceiveText(); };
}

void configure(TWSocket& s, const std::string& level, int proxyPort, const std::string& host, int port)
{
    s.SetSocksServer("127.0.0.1");
    s.SetSocksPort(std::to_string(proxyPort));
    s.SetSocksLevel(level);
    s.SetAddr(host);
    s.SetPort(std::to_string(port));
}

// Connects through a SOCKS server to the echo server and checks the echo.
void expectEchoThrough(const std::string& level, int proxyPort, const std::string& host,
                       const std::string& user = "", const std::string& password = "")
{
    nettest::EchoServer echo;
    TWSocket s;
    Outcome o;
    attach(s, o);
    configure(s, level, proxyPort, host, echo.port());
    if (!user.empty()) {
        s.SetSocksAuthentication(socksAuthenticateUsercode);
        s.SetSocksUsercode(user);
        s.SetSocksPassword(password);
    }
    s.Connect();
    ASSERT_TRUE(pumpUntil([&] { return o.connected >= 0; })) << "SOCKS " << level;
    ASSERT_EQ(0, o.connected) << o.socksMessage;
    EXPECT_EQ(socksIdle, s.NegotiationPhase());
    s.SendText("through the proxy");
    ASSERT_TRUE(pumpUntil([&] { return o.received.size() >= 17; })) << "SOCKS " << level;
    EXPECT_EQ("through the proxy", o.received);
    s.Close();
    // The SOCKS settings went back to their defaults with the close.
    EXPECT_EQ("5", s.SocksLevel());
    EXPECT_EQ("", s.SocksServer());
    EXPECT_EQ("", s.SocksPort());
}

TEST(TCustomSocksWSocketTest, SettingsAndRefusals)
{
    TWSocket s;
    EXPECT_EQ("5", s.SocksLevel());
    s.SetSocksLevel("4a");
    EXPECT_EQ("4A", s.SocksLevel());
    auto error = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const ESocketException& e) {
            return e.message();
        }
        return std::string("(no error)");
    };
    EXPECT_EQ("Invalid socks level. Must be 4, 4A or 5.", error([&] { s.SetSocksLevel("4b"); }));
    s.SetSocksServer(" 127.0.0.1 ");
    EXPECT_EQ("127.0.0.1", s.SocksServer());
    s.SetAddr("127.0.0.1");
    s.SetPort("1");
    EXPECT_EQ("Listening is not supported thru socks server", error([&] { s.Listen(); }));
    s.SetProto("udp");
    EXPECT_EQ("tcp is the only protocol supported thru socks server", error([&] { s.Connect(); }));
    s.SetProto("TCP");
    EXPECT_EQ("connect: WSocketResolvePort: Invalid Port.", error([&] { s.Connect(); }));
}

// --- real SOCKS servers -------------------------------------------------------------------

TEST(TCustomSocksWSocketTest, Socks5WithoutAuthenticationThroughMicrosocks)
{
    const auto proxy = sockstest::microsocks();
    RAVELIN_START_SERVER_OR_SKIP(*proxy);
    expectEchoThrough("5", proxy->port(), "127.0.0.1");
    expectEchoThrough("5", proxy->port(), "localhost");
}

TEST(TCustomSocksWSocketTest, Socks5WithUserAndPasswordThroughMicrosocks)
{
    const auto proxy = sockstest::microsocks("ravelin", "s3cret");
    RAVELIN_START_SERVER_OR_SKIP(*proxy);
    expectEchoThrough("5", proxy->port(), "127.0.0.1", "ravelin", "s3cret");

    // A wrong password fails the negotiation and closes with its code.
    nettest::EchoServer echo;
    TWSocket s;
    Outcome o;
    attach(s, o);
    configure(s, "5", proxy->port(), "127.0.0.1", echo.port());
    s.SetSocksAuthentication(socksAuthenticateUsercode);
    s.SetSocksUsercode("ravelin");
    s.SetSocksPassword("wrong");
    s.Connect();
    ASSERT_TRUE(pumpUntil([&] { return o.closed >= 0; }));
    EXPECT_EQ(20015, o.connected);
    EXPECT_EQ(20015, o.socksError);
    EXPECT_EQ("socks authentication failed", o.socksMessage);
    EXPECT_EQ(20015, o.closed);
    EXPECT_EQ((std::vector<TSocksAuthState>{socksAuthBegin}), o.authStates);
}

TEST(TCustomSocksWSocketTest, Socks4AndSocks5ThroughDanted)
{
    const auto proxy = sockstest::danted();
    RAVELIN_START_SERVER_OR_SKIP(*proxy);
    expectEchoThrough("4", proxy->port(), "127.0.0.1");
    expectEchoThrough("4", proxy->port(), "localhost"); // resolved by us for SOCKS 4
    expectEchoThrough("5", proxy->port(), "127.0.0.1");
}

TEST(TCustomSocksWSocketTest, Socks4AThroughSshDynamicForwarding)
{
    sockstest::SshDynamicForward forward;
    RAVELIN_START_SERVER_OR_SKIP(forward);
    expectEchoThrough("4A", forward.port(), "localhost"); // the proxy resolves the name
    expectEchoThrough("5", forward.port(), "localhost");
}

} // namespace
