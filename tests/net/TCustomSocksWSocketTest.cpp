/*
 * Tests the SOCKS side of TWSocket three ways: against real proxy servers carrying an echo
 * exchange, against a scripted POSIX peer that reads each request at its exact length and answers
 * with hand-built replies, and through fault cases such as cut or oversized replies. Outcome
 * collects what the socket's notifications reported. attach fills it, and the tests read it after
 * pumpUntil has run the message loop. The scripted cases replay the last reply split at every byte
 * offset, so the socket must cope with replies that arrive in pieces. configure must run before
 * Connect, since the SOCKS settings cannot change while the socket is open.
 */
#include "tests/net/NetTestSupport.h"
#include "tests/net/SocksServers.h"

#include "basis/Exceptions.h"
#include "platform/Files.h"


namespace {

using nettest::pumpUntil;

// What one connection through a SOCKS server showed.
struct Outcome {
    // Each code starts at -1, meaning the notification has not fired yet; the pumpUntil conditions
    // test for >= 0.
    int connected = -1;
    int closed = -1;
    int socksError = -1;
    std::string socksMessage;
    std::string received;
    // Every OnSocksAuthState report in arrival order, compared whole with a case's expected list.
    std::vector<TSocksAuthState> authStates;
};

// The lambdas capture o by reference, so o must stay alive while s can still fire notifications.
void attach(TWSocket& s, Outcome& o)
{
    s.OnSessionConnected = [&o](TCustomWSocket*, uint16_t e) { o.connected = e; };
    s.OnSessionClosed = [&o](TCustomWSocket*, uint16_t e) { o.closed = e; };
    s.OnSocksError = [&o](TCustomWSocket*, int e, const std::string& m) {
        o.socksError = e;
        o.socksMessage = m;
    };
    s.OnSocksAuthState = [&o](TCustomWSocket*, TSocksAuthState a) { o.authStates.push_back(a); };
    // Appends every read, so data split over several notifications arrives joined.
    s.OnDataAvailable = [&o](TCustomWSocket* sender, uint16_t) { o.received += sender->ReceiveText(); };
}

// The proxy is always on loopback; host and port name the destination the proxy is asked to reach.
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
    // The echo server supplies the destination port, which the proxy connects to on the socket's
    // behalf.
    nettest::EchoServer echo;
    TWSocket s;
    Outcome o;
    attach(s, o);
    configure(s, level, proxyPort, host, echo.port());
    // An empty user leaves authentication at its default, so the proxy is reached without
    // credentials.
    if (!user.empty()) {
        s.SetSocksAuthentication(socksAuthenticateUsercode);
        s.SetSocksUsercode(user);
        s.SetSocksPassword(password);
    }
    s.Connect();
    // A nonzero connect code here comes with a SOCKS message, which the next assertion prints on
    // failure.
    ASSERT_TRUE(pumpUntil([&] { return o.connected >= 0; })) << "SOCKS " << level;
    ASSERT_EQ(0, o.connected) << o.socksMessage;
    EXPECT_EQ(socksIdle, s.NegotiationPhase());
    s.SendText("through the proxy");
    // 17 is the length of "through the proxy"; the echo may come back over more than one read.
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
    // The level is stored upper-cased, so "4a" reads back as "4A".
    EXPECT_EQ("4A", s.SocksLevel());
    // Returns the exception text, or a marker when the call raised nothing, so each refusal
    // compares as one string.
    auto error = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const ESocketException& e) {
            return e.message();
        }
        return std::string("(no error)");
    };
    EXPECT_EQ("Invalid socks level. Must be 4, 4A or 5.", error([&] { s.SetSocksLevel("4b"); }));
    // Surrounding spaces are trimmed from the server name.
    s.SetSocksServer(" 127.0.0.1 ");
    EXPECT_EQ("127.0.0.1", s.SocksServer());
    s.SetAddr("127.0.0.1");
    s.SetPort("1");
    EXPECT_EQ("Listening is not supported thru socks server", error([&] { s.Listen(); }));
    s.SetProto("udp");
    // The protocol is checked on Connect; "TCP" in capitals passes this check, as the next refusal
    // shows.
    EXPECT_EQ("tcp is the only protocol supported thru socks server", error([&] { s.Connect(); }));
    s.SetProto("TCP");
    // Port 1 is set, but the SOCKS port is still empty, and the refusal carries
    // WSocketResolvePort's text for an empty port.
    EXPECT_EQ("connect: WSocketResolvePort: Invalid Port.", error([&] { s.Connect(); }));
}

// --- real SOCKS servers -------------------------------------------------------------------

TEST(TCustomSocksWSocketTest, Socks5WithoutAuthenticationThroughMicrosocks)
{
    const auto proxy = sockstest::microsocks();
    RAVELIN_START_SERVER_OR_SKIP(*proxy);
    // Both a dotted address and a name are tried as the destination.
    expectEchoThrough("5", proxy->port(), "127.0.0.1");
    expectEchoThrough("5", proxy->port(), "localhost");
}

TEST(TCustomSocksWSocketTest, Socks5WithUserAndPasswordThroughMicrosocks)
{
    // This proxy instance requires the user and password given here.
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
    // Waits for the close rather than the connect, since a failed negotiation reports both.
    ASSERT_TRUE(pumpUntil([&] { return o.closed >= 0; }));
    // The same code reaches OnSessionConnected, OnSocksError and OnSessionClosed.
    EXPECT_EQ(20015, o.connected);
    EXPECT_EQ(20015, o.socksError);
    EXPECT_EQ("socks authentication failed", o.socksMessage);
    EXPECT_EQ(20015, o.closed);
    // Authentication began but never reached an OK state.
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

// --- a scripted SOCKS server for the replies real servers do not give ---------------------

namespace {

// Builds a byte string from ints, each cut to a char, so values up to 255 such as 0xff can be
// written directly.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// One exchange: the request the peer reads, and its answer.
struct Step {
    // The exact byte count the peer reads before it answers; it must match what the socket sends
    // for the exchanges to line up.
    size_t requestLength;
    std::string reply;
};

struct ScriptCase {
    const char* name;
    std::string level;
    bool authenticate;
    std::vector<Step> steps;    // the last reply is split at every byte offset
    int connected;              // the error OnSessionConnected reports
    std::string socksMessage;   // OnSocksError's text, empty when none
    std::string data;           // what arrives as data after the reply
    std::vector<TSocksAuthState> authStates;
    // When false, only the unsplit run (split 0) is played.
    bool splittable = true;
};

const std::string destination = "dest.example";
const int destinationPort = 2525;
const std::string user = "ravelin";
const std::string password = "s3cret";

// Request lengths: SOCKS 5 method selection, user and password, connect by
// name; SOCKS 4 and 4A connect with the user id.
const size_t methodRequest = 3;
// Version 1, user length, 7 user bytes, password length, 6 password bytes: 3 + 7 + 6 = 16, as the
// request test below checks.
const size_t authRequest = 3 + user.size() + password.size();
// The five bytes {5,1,0,3,12}, the 12-byte name and 2 port bytes: 7 + 12 = 19.
const size_t connect5Request = 7 + destination.size();
// Version and command, 2 port bytes, 4 address bytes, the user and its terminating zero: 2 + 2 + 4
// + 7 + 1 = 16.
const size_t connect4Request = 9 + user.size();
// The SOCKS 4 request plus the name and its own zero: 16 + 12 + 1 = 29.
const size_t connect4ARequest = 10 + user.size() + destination.size();

std::string reply5(int code, const std::string& tail = bytes({1, 127, 0, 0, 1, 0x12, 0x34}))
{
    return bytes({5, code, 0}) + tail;
}

// first fills the reply's leading byte, where 0 is expected; the port bytes 0x09 0xdd are 2525,
// the destination port.
std::string reply4(int first, int code)
{
    return bytes({first, code, 0x09, 0xdd, 127, 0, 0, 1});
}

std::vector<ScriptCase> scriptCases()
{
    // connected 0 with an empty message marks success; otherwise connected and socksMessage are
    // the code and text the socket must report for that reply.
    std::vector<ScriptCase> cases = {
        {"socks5_ipv4_reply_then_data", "5", false,
         {{methodRequest, bytes({5, 0})}, {connect5Request, reply5(0) + "hello"}}, 0, "", "hello", {}},
        {"socks5_name_reply", "5", false,
         {{methodRequest, bytes({5, 0})}, {connect5Request, reply5(0, bytes({3, 4, 'h', 'o', 's', 't', 0, 80}))}},
         0, "", "", {}},
        {"socks5_ipv6_address_type", "5", false,
         {{methodRequest, bytes({5, 0})}, {connect5Request, reply5(0, bytes({4}) + std::string(18, '\0'))}},
         20011, "address type not supported", "", {}},
        {"socks5_wrong_version_in_reply", "5", false,
         {{methodRequest, bytes({5, 0})}, {connect5Request, bytes({4, 0, 0, 1, 127, 0, 0, 1, 0, 1})}},
         20002, "socks version error", "", {}},
        {"socks5_unassigned_code", "5", false, {{methodRequest, bytes({5, 0})}, {connect5Request, reply5(9)}},
         20012, "unassigned error #9", "", {}},
        {"socks5_wrong_version_in_method_reply", "5", false, {{methodRequest, bytes({4, 0})}}, 20002,
         "socks version error", "", {}},
        {"socks5_no_acceptable_method", "5", false, {{methodRequest, bytes({5, 0xff})}}, 20003,
         "authentification method not acceptable", "", {}},
        {"socks5_authentication_skipped", "5", true,
         {{methodRequest, bytes({5, 0})}, {connect5Request, reply5(0)}}, 0, "", "", {socksAuthSkipped}},
        {"socks5_authenticated", "5", true,
         {{methodRequest, bytes({5, 2})}, {authRequest, bytes({1, 0})}, {connect5Request, reply5(0) + "hi"}}, 0,
         "", "hi", {socksAuthBegin, socksAuthOk}},
        {"socks5_authentication_refused", "5", true,
         {{methodRequest, bytes({5, 2})}, {authRequest, bytes({1, 1})}}, 20015, "socks authentication failed", "",
         {socksAuthBegin}},
        {"socks5_authentication_wrong_version", "5", true,
         {{methodRequest, bytes({5, 2})}, {authRequest, bytes({2, 0})}}, 20002, "socks version error", "",
         {socksAuthBegin}},
        {"socks5_authentication_too_long", "5", true,
         {{methodRequest, bytes({5, 2})}, {authRequest, bytes({1, 0, 0})}}, 20001, "too much data availaible", "",
         {socksAuthBegin}, false},
        {"socks4_granted_then_data", "4", true, {{connect4Request, reply4(0, 90) + "extra"}}, 0, "", "extra", {}},
        {"socks4_rejected", "4", true, {{connect4Request, reply4(0, 91)}}, 20016, "request rejected or failed", "",
         {}},
        {"socks4_refused", "4", true, {{connect4Request, reply4(0, 92)}}, 20008, "connection refused", "", {}},
        {"socks4_identd_failed", "4", true, {{connect4Request, reply4(0, 93)}}, 20015, "authentification failed",
         "", {}},
        {"socks4_unassigned", "4", true, {{connect4Request, reply4(0, 94)}}, 20012, "unassigned error #94", "", {}},
        {"socks4_wrong_version", "4", true, {{connect4Request, reply4(1, 90)}}, 20002, "socks version error", "",
         {}},
        {"socks4a_granted", "4A", true, {{connect4ARequest, reply4(0, 90)}}, 0, "", "", {}},
    };
    // Texts for SOCKS 5 reply codes 1 to 8, indexed by code - 1.
    static const char* const texts[] = {"general SOCKS server failure", "connection not allowed by ruleset",
                                        "network unreachable",          "host unreachable",
                                        "connection refused",           "time to live expired",
                                        "command not supported",        "address type not supported"};
    // Each code maps to 20003 + code, so code 1 gives 20004 and code 8 gives 20011, the same as
    // the IPv6 address-type case above.
    for (int code = 1; code <= 8; ++code)
        cases.push_back({"socks5_reply_code", "5", false,
                         {{methodRequest, bytes({5, 0})}, {connect5Request, reply5(code)}}, 20003 + code,
                         texts[code - 1], "", {}});
    return cases;
}

// Besides the notifications, keeps each request exactly as the peer read it, and the proxy-bound
// address and port read back after the run.
struct ScriptRun {
    Outcome outcome;
    std::vector<std::string> requests;
    std::string boundAddr, boundPort;
};

// Plays one script against a socket, the last reply split after `split`
// bytes (0: in one piece): the second part goes only after the socket has
// read the first.
ScriptRun play(const ScriptCase& c, size_t split)
{
    ScriptRun run;
    nettest::PosixPeer peer;
    TWSocket s;
    attach(s, run.outcome);
    // SOCKS 4 carries only an address, so its case uses dotted loopback; 4A and 5 send the name
    // for the proxy to resolve.
    configure(s, c.level, peer.port(), c.level == "4" ? "127.0.0.1" : destination, destinationPort);
    s.SetSocksUsercode(user);
    if (c.authenticate) {
        s.SetSocksAuthentication(socksAuthenticateUsercode);
        s.SetSocksPassword(password);
    }
    s.Connect();
    // If the peer never accepts, the run returns with its -1 codes and the expectations fail on
    // them.
    if (!peer.accept())
        return run;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        run.requests.push_back(peer.receive(c.steps[i].requestLength));
        const std::string& reply = c.steps[i].reply;
        // Only the last reply is split, and only at offsets strictly inside it; split 0 sends it
        // whole.
        if (i + 1 == c.steps.size() && split > 0 && split < reply.size()) {
            peer.send(reply.substr(0, split));
            // Waits until our side has taken in the first part, meaning the peer's data is
            // acknowledged and nothing waits unread in the socket, or until the socket has closed.
            // Sending the rest sooner could let both parts arrive in one read.
            pumpUntil([&] {
                return s.HSocket() == INVALID_SOCKET ||
                       (nettest::allAcknowledged(peer.connection()) && platform::socketBytesWaiting(s.HSocket()) == 0);
            });
            peer.send(reply.substr(split));
        } else {
            peer.send(reply);
        }
    }
    // Waits for the connect report and for as much data as the case expects; failing cases expect
    // no data, so the connect report alone ends the wait.
    pumpUntil([&] { return run.outcome.connected >= 0 && run.outcome.received.size() >= c.data.size(); });
    run.boundAddr = s.ProxyBoundAddr();
    run.boundPort = s.ProxyBoundPort();
    return run;
}

class SocksScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SocksScriptTest, EveryReplySplitAtEveryByteOffset)
{
    const ScriptCase& c = GetParam();
    // For a 10-byte reply, offsets 0 to 9 run, and 0 is the unsplit reply.
    const size_t last = c.splittable ? c.steps.back().reply.size() : 1;
    for (size_t split = 0; split < last; ++split) {
        const ScriptRun run = play(c, split);
        const Outcome& o = run.outcome;
        EXPECT_EQ(c.connected, o.connected) << "split " << split;
        EXPECT_EQ(c.socksMessage, o.socksMessage) << "split " << split;
        // OnSocksError fires only in cases with a message, and then with the same code as the
        // connect report.
        EXPECT_EQ(c.socksMessage.empty() ? -1 : c.connected, o.socksError) << "split " << split;
        EXPECT_EQ(c.data, o.received) << "split " << split;
        EXPECT_EQ(c.authStates, o.authStates) << "split " << split;
        if (c.connected != 0) {
            // A failed negotiation closes the connection with its code.
            EXPECT_EQ(c.connected, o.closed) << "split " << split;
        }
    }
}

// The index is appended because the eight reply-code cases share one name, and test names must be
// unique.
INSTANTIATE_TEST_SUITE_P(Replies, SocksScriptTest, ::testing::ValuesIn(scriptCases()),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

TEST(SocksScriptRequests, RequestsGoOutByteForByte)
{
    const std::vector<ScriptCase> cases = scriptCases();
    // Dereferences the match without a check, so each name asked for must exist in scriptCases.
    auto find = [&](const std::string& name) {
        return *std::find_if(cases.begin(), cases.end(), [&](const ScriptCase& c) { return c.name == name; });
    };
    // 2525 as two bytes, high byte first.
    const std::string port = bytes({0x09, 0xdd});

    ScriptRun plain = play(find("socks5_ipv4_reply_then_data"), 0);
    ASSERT_EQ(2u, plain.requests.size());
    EXPECT_EQ(bytes({5, 1, 0}), plain.requests[0]);
    // Version 5, the connect command, zero, address type 3 for a name, name length 12, then the
    // name and the port.
    EXPECT_EQ(bytes({5, 1, 0, 3, 12}) + destination + port, plain.requests[1]);
    EXPECT_EQ("127.0.0.1", plain.boundAddr);
    // The reply's port bytes 0x12 0x34 give 4660.
    EXPECT_EQ("4660", plain.boundPort);

    // This reply's tail carries address type 3, length 4, "host" and port bytes 0, 80.
    ScriptRun named = play(find("socks5_name_reply"), 0);
    EXPECT_EQ("host", named.boundAddr);
    EXPECT_EQ("80", named.boundPort);

    ScriptRun authenticated = play(find("socks5_authenticated"), 0);
    ASSERT_EQ(3u, authenticated.requests.size());
    EXPECT_EQ(bytes({5, 1, 2}), authenticated.requests[0]);
    // With user authentication set, the method selection offers method 2 instead of 0.
    EXPECT_EQ(bytes({1, 7}) + user + bytes({6}) + password, authenticated.requests[1]);

    ScriptRun four = play(find("socks4_granted_then_data"), 0);
    EXPECT_EQ(bytes({4, 1}) + port + bytes({127, 0, 0, 1}) + user + bytes({0}), four.requests.at(0));

    ScriptRun fourA = play(find("socks4a_granted"), 0);
    EXPECT_EQ(bytes({4, 1}) + port + bytes({0, 0, 0, 1}) + user + bytes({0}) + destination + bytes({0}),
              fourA.requests.at(0));
}

// A SOCKS 5 negotiation with the scripted peer, brought to the point where
// the peer has read the connect request.
struct SocksToScriptedPeer {
    nettest::PosixPeer peer;
    TWSocket s;
    Outcome o;

    // Stops once the peer holds the whole connect request, and the caller sends the reply. Returns
    // false if the peer never accepted or read fewer bytes than the request.
    bool awaitConnectRequest()
    {
        attach(s, o);
        configure(s, "5", peer.port(), destination, destinationPort);
        s.Connect();
        if (!peer.accept())
            return false;
        peer.receive(methodRequest);
        peer.send(bytes({5, 0}));
        return peer.receive(connect5Request).size() == connect5Request;
    }
};

TEST(SocksScriptFaults, AReplyCutAtAnyByteEndsWithTheClose)
{
    const std::string reply = reply5(0);
    // Every cut shorter than the whole reply, from no bytes at all to one byte short.
    for (size_t cut = 0; cut < reply.size(); ++cut) {
        SocksToScriptedPeer c;
        ASSERT_TRUE(c.awaitConnectRequest());
        nettest::PosixPeer& peer = c.peer;
        TWSocket& s = c.s;
        Outcome& o = c.o;
        peer.send(reply.substr(0, cut));
        peer.close();
        ASSERT_TRUE(pumpUntil([&] { return o.closed >= 0; })) << "cut " << cut;
        // The negotiation never finished, so no connect report came, only the close.
        EXPECT_EQ(-1, o.connected) << "cut " << cut;
        EXPECT_EQ(wsClosed, s.State());
    }
}

TEST(SocksScriptFaults, TheLongestNameReplyIsReadWholeAndTheRestIsData)
{
    SocksToScriptedPeer c;
    ASSERT_TRUE(c.awaitConnectRequest());
    nettest::PosixPeer& peer = c.peer;
    TWSocket& s = c.s;
    Outcome& o = c.o;
    // A name reply with the longest name, followed by a flood.
    peer.send(bytes({5, 0, 0, 3, 255}) + std::string(20000, 'n'));
    // Of the 20000 'n' bytes, 255 form the name and 2 form the port, which leaves 19743 as data.
    ASSERT_TRUE(pumpUntil([&] { return o.received.size() >= 20000 - 257; }));
    // 262 bytes made the reply; the rest is data.
    EXPECT_EQ(0, o.connected);
    EXPECT_EQ(std::string(255, 'n'), s.ProxyBoundAddr());
    // The two bytes after the name are both 'n', read high byte first.
    EXPECT_EQ(std::to_string('n' << 8 | 'n'), s.ProxyBoundPort());
    EXPECT_EQ(std::string(20000 - 257, 'n'), o.received);
}

} // namespace

namespace {

TEST(SocksScriptFaults, ARefusedSecondConnectLeavesTheConnectionAsItWas)
{
    SocksToScriptedPeer c;
    ASSERT_TRUE(c.awaitConnectRequest());
    c.peer.send(reply5(0));
    ASSERT_TRUE(pumpUntil([&] { return c.o.connected >= 0; }));
    ASSERT_EQ(0, c.o.connected);

    std::string refusal;
    try {
        c.s.Connect();
    } catch (const ESocketException& e) {
        refusal = e.message();
    }
    // The second Connect is refused and leaves the negotiation idle, so the established link is
    // untouched.
    EXPECT_EQ("Connect: Socket already in use", refusal);
    EXPECT_EQ(socksIdle, c.s.NegotiationPhase());

    // The connection carries on: what the peer sends is data, not a reply.
    c.peer.send("still here");
    // The wait also ends on a close, so an unexpected close fails the checks below instead of
    // running out the wait.
    ASSERT_TRUE(pumpUntil([&] { return c.o.received.size() >= 10 || c.o.closed >= 0; }));
    EXPECT_EQ("still here", c.o.received);
    EXPECT_EQ(-1, c.o.closed);
    EXPECT_EQ(wsConnected, c.s.State());
}

} // namespace
