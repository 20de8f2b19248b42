#include "tests/net/NetTestSupport.h"

#include "basis/Exceptions.h"
#include "platform/Files.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>

namespace {

using nettest::pumpUntil;
using testsupport::ServerProcess;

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
    ServerProcess proxy("microsocks (Debian package microsocks)",
                        {"microsocks", "-i", "127.0.0.1", "-p", "{port}"});
    RAVELIN_START_SERVER_OR_SKIP(proxy);
    expectEchoThrough("5", proxy.port(), "127.0.0.1");
    expectEchoThrough("5", proxy.port(), "localhost");
}

TEST(TCustomSocksWSocketTest, Socks5WithUserAndPasswordThroughMicrosocks)
{
    ServerProcess proxy("microsocks (Debian package microsocks)",
                        {"microsocks", "-i", "127.0.0.1", "-p", "{port}", "-u", "ravelin", "-P", "s3cret"});
    RAVELIN_START_SERVER_OR_SKIP(proxy);
    expectEchoThrough("5", proxy.port(), "127.0.0.1", "ravelin", "s3cret");

    // A wrong password fails the negotiation and closes with its code.
    nettest::EchoServer echo;
    TWSocket s;
    Outcome o;
    attach(s, o);
    configure(s, "5", proxy.port(), "127.0.0.1", echo.port());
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

std::vector<std::string> dantedFor(const ServerProcess& server, int port)
{
    testsupport::writeFile(server.directory() + "/danted.conf",
                           "logoutput: stderr\n"
                           "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                           "external: 127.0.0.1\n"
                           "socksmethod: none\n"
                           "clientmethod: none\n"
                           "user.unprivileged: nobody\n"
                           "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                           "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n  protocol: tcp\n}\n");
    return {"danted", "-f", server.directory() + "/danted.conf", "-p", server.directory() + "/danted.pid", "-N", "1"};
}

TEST(TCustomSocksWSocketTest, Socks4AndSocks5ThroughDanted)
{
    ServerProcess* self = nullptr;
    ServerProcess proxy("danted (Debian package dante-server)",
                        [&self](int port) { return dantedFor(*self, port); });
    self = &proxy;
    RAVELIN_START_SERVER_OR_SKIP(proxy);
    expectEchoThrough("4", proxy.port(), "127.0.0.1");
    expectEchoThrough("4", proxy.port(), "localhost"); // resolved by us for SOCKS 4
    expectEchoThrough("5", proxy.port(), "127.0.0.1");
}

std::string currentUser()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "root";
}

TEST(TCustomSocksWSocketTest, Socks4AThroughSshDynamicForwarding)
{
    ServerProcess* sshdSelf = nullptr;
    ServerProcess sshd("sshd (Debian package openssh-server)", [&sshdSelf](int port) {
        const std::string dir = sshdSelf->directory();
        if (!platform::fileExists(dir + "/host_key")) {
            const std::string keygen = "ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/host_key' && "
                                       "ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/user_key' && "
                                       "cp '" + dir + "/user_key.pub' '" + dir + "/authorized_keys'";
            if (std::system(keygen.c_str()) != 0)
                throw std::runtime_error("ssh-keygen could not make throwaway keys");
        }
        testsupport::writeFile(dir + "/sshd_config",
                               "Port " + std::to_string(port) + "\n"
                               "ListenAddress 127.0.0.1\n"
                               "HostKey " + dir + "/host_key\n"
                               "AuthorizedKeysFile " + dir + "/authorized_keys\n"
                               "PidFile " + dir + "/sshd.pid\n"
                               "StrictModes no\nUsePAM no\nPermitRootLogin yes\n"
                               "PasswordAuthentication no\nAllowTcpForwarding yes\n");
        const std::string sshdLine = "exec /usr/sbin/sshd -D -e -f '" + dir + "/sshd_config'";
        struct stat info{};
        if (::stat("/run/sshd", &info) == 0)
            return std::vector<std::string>{"/bin/sh", "-c", sshdLine};
        // Without the privilege separation directory /run/sshd (made when
        // the system's ssh service starts), give this sshd a private /run.
        return std::vector<std::string>{"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                        "mount -t tmpfs none /run && mkdir -p /run/sshd && " + sshdLine};
    });
    sshdSelf = &sshd;
    RAVELIN_START_SERVER_OR_SKIP(sshd);

    const std::string dir = sshd.directory();
    ServerProcess forward("ssh -D (Debian package openssh-client)",
                          {"ssh", "-N", "-F", "/dev/null", "-D", "127.0.0.1:{port}", "-p", std::to_string(sshd.port()),
                           "-i", dir + "/user_key", "-o", "StrictHostKeyChecking=no", "-o",
                           "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes",
                           currentUser() + "@127.0.0.1"});
    RAVELIN_START_SERVER_OR_SKIP(forward);
    expectEchoThrough("4A", forward.port(), "localhost"); // the proxy resolves the name
    expectEchoThrough("5", forward.port(), "localhost");
}

} // namespace
