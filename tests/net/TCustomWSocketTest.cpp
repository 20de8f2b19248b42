/*
 * Tests TWSocket's plain TCP, UDP and DNS behaviour: the resolve helpers and error texts, refusals
 * with their exact messages, and connections between a listening TWSocket and its accepted socket
 * or a POSIX peer. TcpPairTest listens on a system-chosen loopback port. Its OnSessionAvailable
 * handler creates the accepted socket and attaches a Recorder before Dup, so that socket's
 * notifications are recorded from the start. Every test drives the sockets through pumpUntil,
 * which runs the message loop until a condition holds, and then checks what each Recorder saw.
 * Fault tests cover resets, refused connects, peer closes and sockets freed from inside their own
 * notifications.
 */
#include "tests/net/NetTestSupport.h"

#include "basis/Exceptions.h"

#include <sys/socket.h>

namespace {

using nettest::pumpUntil;
using nettest::Recorder;

// Returns the ESocketException text, or "(no error)" when nothing is raised; other exception types
// pass through.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ESocketException& e) {
        return e.message();
    }
    return "(no error)";
}

TEST(TCustomWSocketTest, DefaultsAndHelpers)
{
    TWSocket s;
    EXPECT_EQ("tcp", s.Proto());
    EXPECT_EQ("0.0.0.0", s.LocalAddr());
    EXPECT_EQ("0", s.LocalPort());
    EXPECT_EQ(wsClosed, s.State());
    EXPECT_EQ(60, s.FlushTimeout());
    EXPECT_EQ(wsLingerOn, s.LingerOnOff());
    EXPECT_EQ(wsSendNormal, s.SendFlags());
    // Before any connection, the peer and local address queries return the text "error" instead of
    // raising.
    EXPECT_EQ("error", s.PeerAddr());
    EXPECT_EQ("error", s.PeerPort());
    EXPECT_EQ("error", s.LocalAddrText());
    EXPECT_GE(WSocketGCount(), 1);

    EXPECT_EQ("Not a WinSock error", WinsockErrorText(12345));
    EXPECT_EQ("Connection reset by peer", WinsockErrorText(10054));
    EXPECT_EQ("Host not found", WinsockErrorText(11001));
    EXPECT_EQ("No Error", WinsockErrorText(0));

    EXPECT_EQ(0x0100007fu, WSocketResolveHost(" 127.0.0.1 "));
    EXPECT_EQ(0xffffffffu, WSocketResolveHost("255.255.255.255"));
    EXPECT_EQ(25, WSocketResolvePort("smtp", "tcp")); // the system's services database
    // The leading digits are taken and the trailing text is ignored.
    EXPECT_EQ(8080, WSocketResolvePort("8080x", "tcp"));
    EXPECT_EQ(6, WSocketResolveProto("tcp"));
    EXPECT_EQ(17, WSocketResolveProto(" udp "));
    EXPECT_FALSE(LocalHostName().empty());
    EXPECT_TRUE(WSocketIsDottedIP(" 1.2.3.4 "));
    // A dotted IP needs four parts, none empty and each within 0 to 255.
    EXPECT_FALSE(WSocketIsDottedIP(".1.2.3"));
    EXPECT_FALSE(WSocketIsDottedIP("1.2.3.256"));
}

struct RefusalCase {
    const char* name;
    std::function<void()> call;
    std::string message;
};

TEST(TCustomWSocketTest, HelpersAndSettersRefuseWithTheirTexts)
{
    TWSocket s;
    // Each entry names the call, runs it, and gives the exact text of the exception it must raise.
    const std::vector<RefusalCase> cases = {
        {"empty host", [] { WSocketResolveHost(""); }, "WSocketResolveHost: '' Invalid Hostname."},
        {"long host", [] { WSocketResolveHost(std::string(257, 'a')); },
         "WSocketResolveHost: '" + std::string(257, 'a') + "' Invalid Hostname."},
        {"unknown host", [] { WSocketResolveHost("no-such-host.invalid"); },
         "WSocketResolveHost: Cannot convert host address 'no-such-host.invalid', Error #11001"},
        {"empty port", [] { WSocketResolvePort("", "tcp"); }, "WSocketResolvePort: Invalid Port."},
        {"long proto", [] { WSocketResolvePort("25", std::string(32, 't')); }, "WSocketResolvePort: Invalid Proto."},
        {"port beyond 16 bits", [] { WSocketResolvePort("65536", "tcp"); },
         "WSocketResolvePort: Port '65536' out of range (0 to 65535)."},
        {"unknown service", [] { WSocketResolvePort("no-such-service", "tcp"); },
         "WSocketResolvePort: Cannot convert port 'no-such-service', Error #11004"},
        {"empty proto", [] { WSocketResolveProto(""); }, "WSocketResolveProto: Invalid Protocol."},
        {"unknown proto", [] { WSocketResolveProto("nope"); },
         "WSocketResolveProto: Cannot convert protocol 'nope', Error #11004"},
        {"local address", [&] { s.SetLocalAddr("1.2.3"); }, "SetLocalAddr(): Invalid IP address"},
        {"send flags", [&] { s.SetSendFlags(static_cast<TSocketSendFlags>(7)); }, "Invalid SendFlags"},
        {"send unconnected", [&] { s.SendText("x"); }, "Error 10057 in function Send\r\nSocket is not connected"},
        {"no port", [&] { s.Connect(); }, "Connect: No Port Specified"},
        {"accept", [&] { s.Accept(); }, "Error 10022 in function not a listening socket\r\nInvalid argument"},
        {"dup", [&] { s.Dup(-1); }, "Error 10022 in function Dup\r\nInvalid argument"},
        {"listen", [&] { s.Listen(); }, "Error 10022 in function listen: port not assigned\r\nInvalid argument"},
        {"dns", [&] { s.LookupHost(""); }, "DNS lookup: invalid host name."},
        {"reverse", [&] { s.ReverseDnsLookup(""); }, "ReverseDnsLookup: Invalid host name."},
        {"linger", [&] { TWSocket t; t.SetAddr("127.0.0.1"); t.SetPort("1"); t.SetProto("udp");
                          // A linger setting on a UDP socket that is not open raises nothing.
                          t.SetLingerOnOff(wsLingerOn); }, "(no error)"},
    };
    for (const RefusalCase& c : cases)
        EXPECT_EQ(c.message, errorOf(c.call)) << c.name;

    // With OnError assigned the text goes nowhere and nothing is raised.
    int errors = 0;
    s.OnError = [&](TCustomWSocket*) { ++errors; };
    EXPECT_EQ(-1, s.SendText("x"));
    EXPECT_EQ(1, errors);
    // The failure code stays readable afterwards; an empty send returns 0 and raises nothing.
    EXPECT_EQ(10057, s.LastError());
    EXPECT_EQ(0, s.SendText(""));
}

// A listening socket of ours, and the connections it accepts.
class TcpPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.SetAddr("127.0.0.1");
        // Port 0 lets the system choose, and LocalPortText gives the chosen port after Listen.
        server.SetPort("0");
        server.OnSessionAvailable = [this](TCustomWSocket*, uint16_t) {
            // A fresh socket per connection; its Recorder is attached before Dup takes over the
            // accepted handle.
            accepted = std::make_unique<TWSocket>();
            acceptedLog.attach(*accepted);
            accepted->Dup(server.Accept());
        };
        server.Listen();
        ASSERT_EQ(wsListening, server.State());
        port = server.LocalPortText();
        clientLog.attach(client);
    }

    void connectClient()
    {
        nettest::connectTo(client, port);
        // Both sides are needed: the client's connect report and the server's accepted socket.
        ASSERT_TRUE(pumpUntil([&] { return clientLog.connected >= 0 && accepted; }));
        ASSERT_EQ(0, clientLog.connected);
    }

    TWSocket server;
    std::unique_ptr<TWSocket> accepted;
    Recorder acceptedLog;
    TWSocket client;
    Recorder clientLog;
    std::string port;
};

TEST_F(TcpPairTest, ConnectSendReceiveAndCloseWithStatesInOrder)
{
    std::vector<std::string> states;
    client.OnChangeState = [&](TCustomWSocket*, TSocketState from, TSocketState to) {
        // States are recorded as their numeric values, written from>to.
        states.push_back(std::to_string(from) + ">" + std::to_string(to));
    };
    connectClient();
    EXPECT_EQ((std::vector<std::string>{"7>1", "1>3", "3>4"}), states);
    EXPECT_EQ(wsConnected, accepted->State());
    EXPECT_EQ("127.0.0.1", client.PeerAddr());
    EXPECT_EQ(port, client.PeerPort());
    EXPECT_EQ("127.0.0.1", client.LocalAddrText());

    // OnDataSent never fires inside Send, though everything left at once.
    const int sentBefore = clientLog.dataSent;
    EXPECT_EQ(5, client.SendText("hello"));
    EXPECT_EQ(sentBefore, clientLog.dataSent);
    // The data-sent notification arrives later, from the message loop.
    ASSERT_TRUE(pumpUntil([&] { return acceptedLog.received == "hello" && clientLog.dataSent > sentBefore; }));

    // More than one 1460-byte block, both ways.
    std::string big(100000, '\0');
    // i*7 cut to a char gives a repeating pattern, so lost or reordered blocks change the bytes.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    accepted->SendText(big);
    ASSERT_TRUE(pumpUntil([&] { return clientLog.received.size() == big.size(); }));
    EXPECT_EQ(big, clientLog.received);
    EXPECT_EQ(static_cast<int64_t>(big.size()), client.ReadCount());

    client.Close();
    EXPECT_EQ(wsClosed, client.State());
    // A local Close reports its close within the call, with code 0.
    EXPECT_EQ(0, clientLog.closed);
    ASSERT_TRUE(pumpUntil([&] { return acceptedLog.closedCount == 1; }));
    EXPECT_EQ(0, acceptedLog.closed);
    EXPECT_EQ(wsClosed, accepted->State());
    // Closing restored the defaults: Addr keeps its text but must be set again.
    EXPECT_EQ("127.0.0.1", client.Addr());
    // The port was reset, so it is the first setting missing; once it is back, the address is
    // next, even though Addr still shows its old text.
    EXPECT_EQ("Connect: No Port Specified", errorOf([&] { client.Connect(); }));
    client.SetPort(port);
    EXPECT_EQ("Connect: No IP Address Specified", errorOf([&] { client.Connect(); }));
}

TEST_F(TcpPairTest, SettersRefuseWhileConnectedButTakeTheSameValue)
{
    connectClient();
    // A value equal to the current one passes while connected; different values are refused below.
    client.SetPort(port); // the current value: nothing happens
    client.SetAddr("127.0.0.1");
    // A second listener on the same port cannot bind.
    TWSocket second;
    second.SetAddr("127.0.0.1");
    second.SetPort(port);
    // The bind failure leaves no handle behind and the socket closed.
    EXPECT_EQ("Error 10048 in function Bind\r\nAddress already in use", errorOf([&] { second.Listen(); }));
    EXPECT_EQ(INVALID_SOCKET, second.HSocket());
    EXPECT_EQ(wsClosed, second.State());

    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { client.SetAddr("localhost"); }, "Cannot change Addr if not closed"},
        {[&] { client.SetPort("1"); }, "Cannot change Port if not closed"},
        {[&] { client.SetProto("udp"); }, "Cannot change Proto if not closed"},
        {[&] { client.SetLocalPort("1"); }, "Cannot change LocalPort if not closed"},
        {[&] { client.SetLocalAddr("127.0.0.1"); }, "Cannot change LocalAddr if not closed"},
        {[&] { client.SetSocksLevel("4"); }, "Can't change socks level if not closed"},
        {[&] { client.SetSocksServer("x"); }, "Can't change socks server if not closed"},
        {[&] { client.SetSocksPort("1"); }, "Can't change socks port if not closed"},
        {[&] { client.Connect(); }, "Connect: Socket already in use"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EQ(message, errorOf(call));
}

TEST_F(TcpPairTest, DataWithoutSubscriberIsReadAndThrownAway)
{
    connectClient();
    // With no subscriber, the accepted socket still reads the incoming data.
    accepted->OnDataAvailable = nullptr;
    client.SendText(std::string(5000, 'a'));
    // The wait ends once the client's data is sent and acknowledged while both receive counts on
    // the accepted socket are still zero, so the dropped bytes are not counted.
    ASSERT_TRUE(pumpUntil([&] { return accepted->HSocket() != INVALID_SOCKET && clientLog.dataSent > 0 &&
                                       nettest::allAcknowledged(client.HSocket()) && accepted->RcvdCount() == 0 &&
                                       accepted->ReadCount() == 0; }));
    // Then a subscriber sees only what comes after.
    acceptedLog.attach(*accepted);
    // Lets any notification still queued for the old data run before the new send.
    nettest::pumpFor(50);
    client.SendText("after");
    ASSERT_TRUE(pumpUntil([&] { return acceptedLog.received.size() >= 5; }));
    EXPECT_EQ("after", acceptedLog.received);
}

TEST_F(TcpPairTest, LingerIsAppliedAndOneReadPerMessageStillGetsEverything)
{
    client.SetLingerOnOff(wsLingerOn);
    client.SetLingerTimeout(3);
    connectClient();
    // Reads the linger option back from the kernel to check that it took effect.
    linger l{};
    socklen_t length = sizeof l;
    ::getsockopt(client.HSocket(), SOL_SOCKET, SO_LINGER, &l, &length);
    EXPECT_EQ(1, l.l_onoff);
    EXPECT_EQ(3, l.l_linger);
    EXPECT_TRUE(platform::isWindowClassRegistered("XSocketWindowClass"));

    // With wsoNoReceiveLoop every message gives one pass; a subscriber that
    // reads a byte at a time still gets all.
    accepted->SetComponentOptions(wsoNoReceiveLoop);
    std::string got;
    accepted->OnDataAvailable = [&](TCustomWSocket* s, uint16_t) {
        char byte;
        // Reads one byte per notification, so the remaining bytes must bring further
        // notifications.
        if (s->Receive(&byte, 1) == 1)
            got += byte;
    };
    client.SendText("0123456789");
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 10; }));
    EXPECT_EQ("0123456789", got);
}

TEST_F(TcpPairTest, ShutdownOfSendingEndsThePeersSide)
{
    connectClient();
    // 1 shuts down the sending direction only.
    client.Shutdown(1);
    ASSERT_TRUE(pumpUntil([&] { return acceptedLog.closedCount == 1; }));
    EXPECT_EQ(0, acceptedLog.closed);
    // The peer answers the end with its own close, which then ends ours.
    ASSERT_TRUE(pumpUntil([&] { return clientLog.closedCount == 1; }));
    EXPECT_EQ(0, clientLog.closed);
}

TEST_F(TcpPairTest, PauseHoldsNotificationsUntilResume)
{
    connectClient();
    accepted->Pause();
    client.SendText("held");
    // 100 ms of message processing with nothing delivered shows that the pause held.
    nettest::pumpFor(100);
    EXPECT_EQ("", acceptedLog.received);
    accepted->Resume();
    ASSERT_TRUE(pumpUntil([&] { return acceptedLog.received == "held"; }));
}

TEST_F(TcpPairTest, UrgentFlagSendsOutOfBand)
{
    connectClient();
    // The socket's own reads are switched off; the test reads the out-of-band byte itself with
    // recv and MSG_OOB, retrying until it arrives.
    accepted->OnDataAvailable = nullptr;
    client.SetSendFlags(wsSendUrgent);
    client.SendText("!");
    char byte = 0;
    ASSERT_TRUE(pumpUntil([&] { return ::recv(accepted->HSocket(), &byte, 1, MSG_OOB) == 1; }));
    EXPECT_EQ('!', byte);
}

TEST_F(TcpPairTest, ReleaseAndCloseLaterFromInsideANotificationAreSafe)
{
    connectClient();
    // The accepted socket destroys itself from inside its own notification.
    bool released = false;
    accepted->OnDataAvailable = [&](TCustomWSocket* s, uint16_t) {
        s->ReceiveText();
        // Release makes the socket free itself, so nothing may touch it after this call.
        s->Release();
        released = true;
    };
    client.OnDataAvailable = [&](TCustomWSocket* s, uint16_t) {
        s->ReceiveText();
        // CloseLater defers the close, so the client's close comes from the message loop and is
        // counted once.
        s->CloseLater();
    };
    client.SendText("bye");
    ASSERT_TRUE(pumpUntil([&] { return released; }));
    accepted.release(); // it deletes itself
    ASSERT_TRUE(pumpUntil([&] { return clientLog.closedCount == 1; }));
    EXPECT_EQ(wsClosed, client.State());
}

TEST_F(TcpPairTest, DeletingTheSocketInsideItsNotificationTouchesNothingFreed)
{
    connectClient();
    bool deleted = false;
    accepted->OnDataAvailable = [&](TCustomWSocket*, uint16_t) {
        // Frees the socket whose handler is running; the client must still see the close
        // afterwards.
        accepted.reset();
        deleted = true;
    };
    client.SendText("x");
    ASSERT_TRUE(pumpUntil([&] { return deleted; }));
    ASSERT_TRUE(pumpUntil([&] { return clientLog.closedCount == 1; }));
}

TEST_F(TcpPairTest, ABackgroundErrorGoesToOnBgExceptionThenAborts)
{
    connectClient();
    std::string seen;
    // canClose arrives true, and leaving it so lets the socket abort after the handler.
    accepted->OnBgException = [&](TCustomWSocket*, const std::exception& e, bool& canClose) {
        seen = e.what();
        EXPECT_TRUE(canClose);
    };
    // This message makes the socket raise a test exception inside its own message handling.
    accepted->PostMessage(WM_TRIGGER_EXCEPTION, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return accepted->State() == wsClosed; }));
    EXPECT_EQ("Test exception in WSocket", seen);
    // The abort resets the connection.
    ASSERT_TRUE(pumpUntil([&] { return clientLog.closedCount == 1; }));
}

TEST_F(TcpPairTest, FlushAndWaitUntilClosed)
{
    connectClient();
    accepted->Pause(); // nobody reads at first: the data waits in the queue
    // 4 << 20 is 4 MiB, more than the paused peer takes in, so part of it waits in our send queue.
    const std::string big(4 << 20, 'f');
    client.SendText(big);
    accepted->Resume();
    // Flush returns once the queue has gone out, which AllSent confirms.
    client.Flush();
    EXPECT_TRUE(client.AllSent());
    ASSERT_TRUE(pumpUntil([&] { return acceptedLog.received.size() == big.size(); }));
    accepted->CloseLater();
    // Waits until the peer's deferred close has also closed the client.
    client.WaitUntilClosed();
    EXPECT_EQ(wsClosed, client.State());
    EXPECT_EQ(1, clientLog.closedCount);
}

// A socket that connects to a plain POSIX peer, and what it reported.
struct ToPosixPeer {
    // Member order matters: the peer exists before s connects to its port in the constructor, and
    // the Recorder is attached before that connect.
    nettest::PosixPeer peer;
    TWSocket s;
    Recorder log{s};
    ToPosixPeer() { nettest::connectTo(s, peer.portText()); }
};

// A send while the connection is still being made closes the socket; a
// state handler that frees the socket on that close must leave nothing of
// it touched afterwards (the sanitizer build tells), and the failure still
// reaches the caller.
TEST(TCustomWSocketTcpFaults, AHandlerThatFreesTheSocketOnItsCloseFromASendTooEarly)
{
    nettest::PosixPeer peer; // never accepts: the connect stays under way
    auto s = std::make_unique<TWSocket>();
    nettest::connectTo(*s, peer.portText());
    ASSERT_NE(wsConnected, s->State());
    bool freed = false;
    s->OnChangeState = [&](TCustomWSocket*, TSocketState, TSocketState to) {
        if (to == wsClosed) {
            // Frees the socket from within its own state change; raw keeps the pointer for the
            // call below, since s is empty by then.
            s.reset();
            freed = true;
        }
    };
    TWSocket* raw = s.get();
    // The exception still reaches the caller after the socket is gone.
    EXPECT_THROW(raw->Send("x", 1), ESocketException);
    EXPECT_TRUE(freed);
}

TEST(TCustomWSocketTcpFaults, PeerResetWhileSendingClosesOnceWith10054)
{
    ToPosixPeer c;
    auto& [peer, s, log] = c;
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(pumpUntil([&] { return log.connected == 0; }));
    // A reset with nothing read; the loss shows only when our sends run into it.
    peer.reset();
    // Keep sending until the loss shows.
    ASSERT_TRUE(pumpUntil([&] {
        // Each pass sends another 1460 bytes while the socket is still connected.
        if (s.State() == wsConnected)
            s.SendText(std::string(1460, 's'));
        return log.closedCount > 0;
    }));
    // A further 50 ms shows that no second close follows.
    nettest::pumpFor(50);
    EXPECT_EQ(1, log.closedCount);
    EXPECT_EQ(10054, log.closed);
}

TEST(TCustomWSocketTcpFaults, MoreThanTheNetworkTakesAtOnceArrivesWholeWithoutFurtherSends)
{
    // The peer reads nothing until the send is queued and our side has a
    // small send buffer, so the network takes only part of it; the rest
    // must leave on the write notifications alone.
    ToPosixPeer c;
    auto& [peer, s, log] = c;
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(pumpUntil([&] { return log.connected == 0; }));
    // A 16 KiB send buffer is far less than the 1 MiB sent, so the first send cannot take it all.
    const int small = 16384;
    ::setsockopt(s.HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int sentBefore = log.dataSent;
    std::string big(1 << 20, '\0');
    // 251 divides no power-of-two size, so a block landing at the wrong offset would not match.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    s.SendText(big);
    ASSERT_FALSE(s.AllSent());
    const std::string got = peer.receive(big.size());
    ASSERT_EQ(big.size(), got.size());
    EXPECT_TRUE(got == big);
    // OnDataSent fires once the queue has drained through the write notifications.
    ASSERT_TRUE(pumpUntil([&] { return log.dataSent > sentBefore; }));
    EXPECT_TRUE(s.AllSent());
}

TEST(TCustomWSocketTcpFaults, ConnectionRefusedReports10061)
{
    // A free port with nothing listening, so the connect is refused.
    const int port = testsupport::freeLoopbackPort();
    TWSocket s;
    Recorder log(s);
    nettest::connectTo(s, std::to_string(port));
    ASSERT_TRUE(pumpUntil([&] { return log.connected >= 0; }));
    EXPECT_EQ(10061, log.connected);
    ASSERT_TRUE(pumpUntil([&] { return s.State() == wsClosed; }));
}

TEST(TCustomWSocketTcpFaults, PeerCloseDeliversRemainingDataThenOneClose)
{
    nettest::PosixPeer peer;
    TWSocket s;
    Recorder log(s);
    nettest::connectTo(s, peer.portText());
    ASSERT_TRUE(peer.accept());
    // The data is sent and the peer closed before our side reads anything, yet all of it must
    // arrive before the close.
    peer.send(std::string(300000, 'd'));
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return log.closedCount > 0; }));
    EXPECT_EQ(300000u, log.received.size());
    EXPECT_EQ(0, log.closed);
    // The close is the last event, after all the data.
    EXPECT_EQ("closed 0", log.events.back());
}

TEST(TCustomWSocketLookup, DottedAtOnceNamesLaterUnknownAndCancelled)
{
    TWSocket s;
    Recorder log(s);
    s.OnError = [](TCustomWSocket*) {};

    // A dotted address is answered inside the call, with leading zeros dropped.
    s.LookupHost("127.000.0.1");
    EXPECT_EQ(0, log.dnsDone); // inside the call
    EXPECT_EQ("127.0.0.1", s.DnsResult());

    log.dnsDone = -1;
    s.LookupHost("");
    // An empty name fails at once, and because OnError is set, no exception is raised.
    EXPECT_EQ(10022, log.dnsDone);

    log.dnsDone = -1;
    s.LookupHost("localhost");
    // A name is resolved in the background, so nothing is reported before the message loop runs.
    EXPECT_EQ(-1, log.dnsDone);
    ASSERT_TRUE(pumpUntil([&] { return log.dnsDone >= 0; }));
    EXPECT_EQ(0, log.dnsDone);
    EXPECT_EQ("127.0.0.1", s.DnsResult());
    EXPECT_FALSE(s.DnsResultList().empty());

    log.dnsDone = -1;
    s.LookupHost("no-such-host.invalid");
    ASSERT_TRUE(pumpUntil([&] { return log.dnsDone >= 0; }));
    EXPECT_EQ(11001, log.dnsDone);
    EXPECT_EQ("", s.DnsResult());

    log.dnsDone = -1;
    s.LookupHost("localhost");
    s.CancelLookup();
    // Cancelling reports at once, with its own code.
    EXPECT_EQ(10004, log.dnsDone);
    nettest::pumpFor(100); // the cancelled answer never arrives
    EXPECT_EQ(10004, log.dnsDone);

    log.dnsDone = -1;
    s.ReverseDnsLookup("127.0.0.1");
    ASSERT_TRUE(pumpUntil([&] { return log.dnsDone >= 0; }));
    // The result is checked only when the reverse lookup succeeded.
    if (log.dnsDone == 0) {
        EXPECT_EQ(s.DnsResult(), s.DnsResultList().at(0));
    }
}

TEST(TCustomWSocketLookup, UnknownHostInConnectIsReported)
{
    TWSocket s;
    s.SetAddr("no-such-host.invalid");
    // Connect resolves the name itself and puts "connect: " in front of the resolver's text.
    s.SetPort("25");
    EXPECT_EQ("connect: WSocketResolveHost: Cannot convert host address 'no-such-host.invalid', Error #11001",
              errorOf([&] { s.Connect(); }));
}

TEST(TCustomWSocketUdp, ListenAndConnectExchangeDatagrams)
{
    TWSocket receiver;
    Recorder receiverLog;
    std::string got;
    receiver.SetProto("udp");
    receiver.SetAddr("127.0.0.1");
    receiver.SetPort(std::to_string(testsupport::freeLoopbackPort()));
    receiverLog.attach(receiver);
    receiver.OnDataAvailable = [&](TCustomWSocket* s, uint16_t) {
        char buffer[100];
        platform::SocketAddress from;
        // Reads one datagram together with the sender's address.
        const int n = s->ReceiveDatagram(buffer, sizeof buffer, from);
        if (n > 0)
            got.assign(buffer, static_cast<size_t>(n));
    };
    // A UDP listen binds and reports itself connected at once, without any peer.
    receiver.Listen();
    EXPECT_EQ(wsConnected, receiver.State());
    EXPECT_EQ(0, receiverLog.connected);

    TWSocket sender;
    Recorder senderLog;
    senderLog.attach(sender);
    sender.SetProto("udp");
    // A UDP connect needs no answer, so the state is connected as soon as the call returns.
    nettest::connectTo(sender, receiver.Port());
    EXPECT_EQ(wsConnected, sender.State());
    EXPECT_EQ(0, senderLog.connected);
    EXPECT_NE("0", sender.LocalPort()); // the port really used
    sender.SendText("datagram");
    ASSERT_TRUE(pumpUntil([&] { return got == "datagram"; }));

    // A broadcast address makes a socket that may broadcast.
    TWSocket broadcaster;
    broadcaster.SetProto("udp");
    broadcaster.SetAddr("255.255.255.255");
    broadcaster.SetPort("9");
    // Connecting to the broadcast address turns SO_BROADCAST on, which is checked below.
    broadcaster.Connect();
    int on = 0;
    socklen_t length = sizeof on;
    ::getsockopt(broadcaster.HSocket(), SOL_SOCKET, SO_BROADCAST, &on, &length);
    EXPECT_EQ(1, on);
}

} // namespace
