#include "net/TCustomSmtpClient.h"

#include "basis/Exceptions.h"
#include "tests/net/SmtpTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/socket.h>
#include <memory>
#include <string>
#include <vector>

using namespace smtptest;

namespace {

using Done = std::pair<TSmtpRequest, uint16_t>;

// A client for `port` on 127.0.0.1 whose message text comes from `lines`
// through OnGetData.
void prepare(TCustomSmtpClient& client, const std::string& port, std::vector<std::string>* lines)
{
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetSignOn("client.test");
    client.SetFromName("from@test");
    client.SetRcptName({"one@test", " <two@test> "});
    client.SetHdrFrom("From Name <from@test>");
    client.SetHdrTo("one@test");
    client.SetHdrSubject("Subject");
    if (lines)
        client.OnGetData = [lines](TCustomSmtpClient*, int n, std::string& line, bool& more) {
            more = n <= static_cast<int>(lines->size());
            if (more)
                line = (*lines)[static_cast<size_t>(n - 1)];
        };
}

// The text of a stored message after its header.
std::string bodyOf(const std::string& message)
{
    const size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}

// Opens a session with the client prepared for `server`, then asks for the
// mail request; both requests done.
void openThenMail(TCustomSmtpClient& client, SmtpServer& server, ClientLog& log)
{
    log.attach(client);
    prepare(client, server.portText(), nullptr);
    client.RequestOpen();
    ASSERT_TRUE(log.waitForDone(1));
    client.RequestMail();
    ASSERT_TRUE(log.waitForDone(2));
}

} // namespace

// One whole conversation against a real server: the envelope, the body with
// its transparency points removed again, and lines longer than a server
// takes split instead of lost.
TEST(TCustomSmtpClientTest, DeliversOneMessageToARealServer)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());

    const std::string longLine = std::string(2100, 'x') + "end";
    // A line with line ends of its own must not end the message early.
    std::vector<std::string> lines = {"first line", ".", ".leading point", "",
                                      "embedded\r\n.\r\nQUIT", "last. line", longLine};
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    prepare(client, server.portText(), &lines);
    // A header line that starts with a point arrives as it was written.
    client.OnProcessHeader = [](TCustomSmtpClient*, std::vector<std::string>& header) {
        header.push_back(".X-Point: leading");
    };
    std::vector<TSmtpState> states;
    client.OnStateChanged = [&](TCustomSmtpClient* c) { states.push_back(c->State()); };

    client.RequestOpen();
    EXPECT_TRUE(log.done.empty()) << "request done fired inside the call";
    ASSERT_TRUE(log.waitForDone(1));
    EXPECT_EQ(log.done[0], Done(smtpRqOpen, 0));
    EXPECT_EQ(log.sessionConnected, 1);
    EXPECT_EQ(client.State(), smtpReady);

    client.RequestMail();
    EXPECT_EQ(log.done.size(), 1u);
    ASSERT_TRUE(log.waitForDone(2));
    EXPECT_EQ(log.done[1], Done(smtpRqMail, 0)) << client.ErrorMessage();
    EXPECT_EQ(client.ErrorMessage(), "");

    client.RequestQuit();
    ASSERT_TRUE(log.waitForDone(3));
    EXPECT_EQ(log.done[2], Done(smtpRqQuit, 0));
    ASSERT_TRUE(pumpUntil([&] { return log.sessionClosed == 1; }));

    EXPECT_EQ(log.commands, (std::vector<std::string>{"HELO client.test", "MAIL FROM:<from@test>",
                                                      "RCPT TO:<one@test>", "RCPT TO:<two@test>",
                                                      "DATA", ".", "QUIT"}));
    // The way through the states, from the lookup to the last reply.
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(std::vector<TSmtpState>(states.begin(), states.begin() + 5),
              (std::vector<TSmtpState>{smtpDnsLookup, smtpConnecting, smtpWaitingBanner,
                                       smtpConnected, smtpInternalReady}));
    EXPECT_EQ(states.back(), smtpReady);

    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_EQ(server.envelope(1), (std::vector<std::string>{"helo client.test", "mail-from from@test",
                                                            "rcpt-to one@test", "rcpt-to two@test"}));
    const std::string message = server.message(1);
    EXPECT_NE(message.find("\r\n.X-Point: leading\r\n\r\nfirst line"), std::string::npos);
    EXPECT_EQ(bodyOf(message),
              "first line\r\n.\r\n.leading point\r\n\r\nembedded\r\n.\r\nQUIT\r\nlast. line\r\n" +
                  std::string(998, 'x') +
                  "\r\n" + std::string(998, 'x') + "\r\n" + std::string(104, 'x') + "end\r\n");
    // On the wire the points were doubled.
    const std::vector<std::string>& shown = log.display;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "> .."), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "> ..leading point"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "> ..X-Point: leading"), shown.end());
}

TEST(TCustomSmtpClientTest, AMultiLineGreetingConnectsOnItsLastLine)
{
    SmtpServer server("MultiLineGreeting");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    prepare(client, server.portText(), nullptr);

    client.RequestOpen();
    ASSERT_TRUE(log.waitForDone());
    EXPECT_EQ(log.done[0], Done(smtpRqOpen, 0));
    ASSERT_GE(log.responses.size(), 4u);
    EXPECT_EQ(log.responses[0], "220-first line of the greeting");
    EXPECT_EQ(log.responses[1], "220-second line of the greeting");
    EXPECT_EQ(log.responses[2].substr(0, 4), "220 ");
    EXPECT_EQ(log.sessionConnected, 1);
    EXPECT_EQ(log.commands, std::vector<std::string>{"HELO client.test"});
}

// A refusal ends the high-level request with the reply code; ErrorMessage
// keeps the first refused line.
TEST(TCustomSmtpClientTest, RefusedSenderAndRefusedFirstRecipient)
{
    {
        SmtpServer server("RefuseSender", {"from@test"});
        RAVELIN_START_SERVER_OR_SKIP(server.process());
        TCustomSmtpClient client;
        ClientLog log;
        ASSERT_NO_FATAL_FAILURE(openThenMail(client, server, log));
        EXPECT_EQ(log.done[1], Done(smtpRqMail, 550));
        EXPECT_EQ(client.ErrorMessage(), "550 Sender refused");
        EXPECT_EQ(log.commands.back(), "MAIL FROM:<from@test>"); // no RCPT, no DATA
        EXPECT_EQ(client.State(), smtpReady);
        EXPECT_EQ(server.messageCount(), 0);
    }
    {
        SmtpServer server("RefuseRecipient", {"one@test"});
        RAVELIN_START_SERVER_OR_SKIP(server.process());
        TCustomSmtpClient client;
        ClientLog log;
        ASSERT_NO_FATAL_FAILURE(openThenMail(client, server, log));
        // The last recipient decides: the message goes to the second one.
        EXPECT_EQ(log.done[1], Done(smtpRqMail, 0));
        EXPECT_EQ(client.ErrorMessage(), "550 Recipient refused");
        ASSERT_EQ(server.messageCount(), 1);
        EXPECT_EQ(server.envelope(1).back(), "rcpt-to two@test");
        EXPECT_EQ(server.envelope(1).size(), 3u);
    }
}

// Real servers answer 503 to MAIL FROM before HELO, and 501 to a recipient
// given with a display name: whoever drives the client must open with HELO
// and hand over bare addresses.
TEST(TCustomSmtpClientTest, RealServersWantHeloFirstAndBareAddresses)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    prepare(client, server.portText(), nullptr);

    client.RequestConnect();
    ASSERT_TRUE(log.waitForDone(1));
    EXPECT_EQ(log.done[0], Done(smtpRqConnect, 0));
    client.RequestMailFrom();
    ASSERT_TRUE(log.waitForDone(2));
    EXPECT_EQ(log.done[1], Done(smtpRqMailFrom, 503));

    client.RequestHello();
    ASSERT_TRUE(log.waitForDone(3));
    client.RequestMailFrom();
    ASSERT_TRUE(log.waitForDone(4));
    EXPECT_EQ(log.done[3], Done(smtpRqMailFrom, 0));
    client.SetRcptName({"\"Name\" <a@b>"});
    client.RequestRcptTo();
    ASSERT_TRUE(log.waitForDone(5));
    EXPECT_EQ(log.commands.back(), "RCPT TO:\"Name\" <a@b>");
    EXPECT_EQ(log.done[4], Done(smtpRqRcptTo, 501));

    // The single commands that are left: RSET is taken, VRFY is not.
    client.RequestReset();
    ASSERT_TRUE(log.waitForDone(6));
    EXPECT_EQ(log.done[5], Done(smtpRqReset, 0));
    client.RequestVerify();
    ASSERT_TRUE(log.waitForDone(7));
    EXPECT_EQ(log.commands.back(), "VRFY one@test");
    EXPECT_EQ(log.done[6].first, smtpRqVerify);
    EXPECT_EQ(log.done[6].second, 252);
}

TEST(TCustomSmtpClientTest, MisuseIsRefusedAtTheCall)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    prepare(client, server.portText(), nullptr);

    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestMailFrom(); }), "SMTP component not connected");
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestMail(); }), "SMTP component not connected");
    EXPECT_EQ(client.State(), smtpReady);

    // QUIT without a connection is done at once, but still reported later.
    client.RequestQuit();
    EXPECT_TRUE(log.done.empty());
    ASSERT_TRUE(log.waitForDone(1));
    EXPECT_EQ(log.done[0], Done(smtpRqQuit, 0));
    EXPECT_TRUE(log.commands.empty());

    client.RequestOpen();
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestHello(); }), "SMTP component not ready");
    ASSERT_TRUE(log.waitForDone(2));
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestConnect(); }), "SMTP component already connected");
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestOpen(); }), "SMTP component already connected");

    TCustomSmtpClient noRecipients;
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { noRecipients.RequestMail(); }), "RcptName list is empty");
    client.SetRcptName({});
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestRcptTo(); }), "RcptName list is empty");
    EXPECT_EQ(testsupport::messageOf<SmtpException>([&] { client.RequestMail(); }), "RcptName list is empty");
    EXPECT_EQ(client.State(), smtpReady);
}

// Failures before a server answers end the request with the socket's
// error number, or with 500 when the connection could not even start.
TEST(TCustomSmtpClientTest, ConnectionRefusedAndBadHostOrPort)
{
    struct Row {
        const char* name;
        std::string host, port;
        uint16_t error;
        std::string lastResponse; // its start
    };
    const Row rows[] = {
        {"refused", "127.0.0.1", std::to_string(testsupport::freeLoopbackPort()), 10061,
         "500 Connection refused (Winsock error #10061)"},
        {"unknown host", "no-such-host.invalid", "25", 11001,
         "500 Host not found (Winsock error #11001)"},
        {"no host", "", "25", 500, "500 ESocketException: DNS lookup: invalid host name."},
        {"unknown service", "127.0.0.1", "no-such-service", 500,
         "500 ESocketException: connect: WSocketResolvePort: Cannot convert port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TCustomSmtpClient client;
        ClientLog log;
        log.attach(client);
        client.SetHost(row.host);
        client.SetPort(row.port);
        client.RequestOpen();
        EXPECT_TRUE(log.done.empty());
        ASSERT_TRUE(log.waitForDone());
        EXPECT_EQ(log.done[0], Done(smtpRqOpen, row.error));
        EXPECT_EQ(client.LastResponse().substr(0, row.lastResponse.size()), row.lastResponse);
        EXPECT_EQ(client.ErrorMessage(), client.LastResponse());
        EXPECT_EQ(client.State(), smtpReady);
    }
}

TEST(TCustomSmtpClientTest, MayBeDestroyedInsideItsOwnRequestDone)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    auto* client = new TCustomSmtpClient;
    prepare(*client, server.portText(), nullptr);
    bool destroyed = false;
    // The handler lives in the client: it touches nothing of its own after
    // the delete either.
    client->OnRequestDone = [&destroyed](TCustomSmtpClient* sender, TSmtpRequest, uint16_t) {
        destroyed = true;
        delete sender;
    };
    client->RequestOpen();
    ASSERT_TRUE(pumpUntil([&] { return destroyed; }));
    // Whatever was still on its way for the client is dropped.
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
}

// --- replies no real server gives ---------------------------------------------------

TEST(TCustomSmtpClientTest, AGreetingCutAtEveryByteCompletesOnItsLastLine)
{
    const std::string greeting = "220-first\r\n220 second\r\n";
    for (size_t cut = 0; cut <= greeting.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ScriptedPeer peer;
        TCustomSmtpClient client;
        ClientLog log;
        log.attach(client);
        client.SetHost("127.0.0.1");
        client.SetPort(peer.portText());
        client.RequestConnect();
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(pumpUntil([&] { return client.State() == smtpWaitingBanner; }));

        peer.send(greeting.substr(0, cut));
        ASSERT_TRUE(pumpUntil([&] { return client.WSocket().ReadCount() == static_cast<int64_t>(cut); }));
        if (cut < greeting.size()) {
            EXPECT_TRUE(log.done.empty());
        }
        peer.send(greeting.substr(cut));
        ASSERT_TRUE(log.waitForDone());
        EXPECT_EQ(log.done[0], Done(smtpRqConnect, 0));
        EXPECT_EQ(log.responses, (std::vector<std::string>{"220-first", "220 second"}));
        EXPECT_EQ(log.sessionConnected, 1);
    }
}

TEST(TCustomSmtpClientTest, AReplyLineLongerThanTheBufferEndsTheRequest)
{
    ScriptedPeer peer;
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    client.SetHost("127.0.0.1");
    client.SetPort(peer.portText());
    client.RequestConnect();
    ASSERT_TRUE(peer.accept());
    peer.send("220 " + std::string(5000, 'x') + "\r\n");
    ASSERT_TRUE(log.waitForDone());
    EXPECT_EQ(log.done[0], Done(smtpRqConnect, 10004));
    EXPECT_EQ(client.ErrorMessage().substr(0, 28), "500 Reply line too long (mor");
    EXPECT_TRUE(log.responses.empty());
    EXPECT_TRUE(peer.clientClosed());
    EXPECT_EQ(client.State(), smtpReady);
}

namespace {

// Takes the client through greeting, HELO, MAIL and RCPT on a scripted peer.
void openAndAcceptEnvelope(ScriptedPeer& peer, TCustomSmtpClient& client, ClientLog& log)
{
    client.SetHost("127.0.0.1");
    client.SetPort(peer.portText());
    client.SetSignOn("client.test");
    client.SetFromName("a@b");
    client.SetRcptName({"c@d"});
    client.RequestOpen();
    ASSERT_TRUE(peer.accept());
    peer.send("220 scripted\r\n");
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "HELO client.test");
    peer.send("250 hello\r\n");
    ASSERT_TRUE(log.waitForDone(1));
    ASSERT_EQ(log.done[0], Done(smtpRqOpen, 0));

    client.RequestMail();
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "MAIL FROM:<a@b>");
    // A reply of two lines completes the step once, on its last line.
    peer.send("250-sender\r\n250 ok\r\n");
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "RCPT TO:<c@d>");
    peer.send("250 ok\r\n");
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "DATA");
}

} // namespace

TEST(TCustomSmtpClientTest, ConnectionClosedInTheMiddleOfData)
{
    ScriptedPeer peer;
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    std::vector<std::string> lines(50, "a line of the message");
    client.OnGetData = [&](TCustomSmtpClient*, int n, std::string& line, bool& more) {
        more = n <= static_cast<int>(lines.size());
        if (more)
            line = lines[static_cast<size_t>(n - 1)];
    };
    ASSERT_NO_FATAL_FAILURE(openAndAcceptEnvelope(peer, client, log));
    peer.send("354 go ahead\r\n");
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line.substr(0, 6), "From: ");
    peer.close();
    ASSERT_TRUE(log.waitForDone(2));
    EXPECT_EQ(log.done[1], Done(smtpRqMail, 10004));
    EXPECT_EQ(log.sessionClosed, 1);
    EXPECT_EQ(client.State(), smtpReady);
}

// A server that refuses DATA would read the message text as commands: the
// request ends with the refusal and nothing of the message is sent. A reply
// without a code (no SMTP server's) accepts nothing either; it reads as 500.
TEST(TCustomSmtpClientTest, RefusedDataSendsNoMessageText)
{
    const struct {
        const char* reply;
        uint16_t error;
    } rows[] = {{"554 no thanks", 554}, {"go ahead", 500}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        ScriptedPeer peer;
        TCustomSmtpClient client;
        ClientLog log;
        log.attach(client);
        ASSERT_NO_FATAL_FAILURE(openAndAcceptEnvelope(peer, client, log));
        peer.send(std::string(row.reply) + "\r\n");
        ASSERT_TRUE(log.waitForDone(2));
        EXPECT_EQ(log.done[1], Done(smtpRqMail, row.error));
        EXPECT_EQ(client.ErrorMessage(), row.reply);
        client.RequestQuit();
        std::string line;
        ASSERT_TRUE(peer.readLine(line));
        EXPECT_EQ(line, "QUIT");
    }
}

TEST(TCustomSmtpClientTest, AbortingASilentServer)
{
    struct Row {
        const char* name;
        bool highLevel;
        bool duringLookup; // abort before the host name is looked up
        Done done;
    };
    const Row rows[] = {
        {"open", true, false, Done(smtpRqOpen, 426)},
        {"connect", false, false, Done(smtpRqConnect, 10004)},
        {"open, looking up", true, true, Done(smtpRqOpen, 426)},
        {"connect, looking up", false, true, Done(smtpRqConnect, 10004)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer;
        TCustomSmtpClient client;
        ClientLog log;
        log.attach(client);
        client.SetHost(row.duringLookup ? "localhost" : "127.0.0.1");
        client.SetPort(peer.portText());
        if (row.highLevel)
            client.RequestOpen();
        else
            client.RequestConnect();
        if (row.duringLookup) {
            EXPECT_EQ(client.State(), smtpDnsLookup);
        } else {
            ASSERT_TRUE(peer.accept());
            ASSERT_TRUE(pumpUntil([&] { return client.State() == smtpWaitingBanner; }));
        }

        client.RequestAbort();
        EXPECT_EQ(client.State(), smtpReady);
        EXPECT_TRUE(log.done.empty());
        ASSERT_TRUE(log.waitForDone());
        EXPECT_EQ(log.done[0], row.done);
        if (row.highLevel) {
            EXPECT_EQ(client.ErrorMessage(), "426 Operation aborted.");
        }
        if (!row.duringLookup) {
            EXPECT_TRUE(peer.clientClosed());
        }
        // Nothing further is reported.
        pumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(log.done.size(), 1u);
    }
}

// The whole conversation through a SOCKS 5 proxy with user and password:
// the socket's SOCKS settings are set before each connection.
TEST(TCustomSmtpClientTest, DeliversThroughASocks5Proxy)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    testsupport::ServerProcess proxy(
        "microsocks (Debian package microsocks)",
        {"microsocks", "-i", "127.0.0.1", "-p", "{port}", "-u", "ravelin", "-P", "s3cret"});
    RAVELIN_START_SERVER_OR_SKIP(proxy);

    std::vector<std::string> lines = {"through the proxy"};
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    prepare(client, server.portText(), &lines);
    TWSocket& socket = client.WSocket();
    socket.SetSocksServer("127.0.0.1");
    socket.SetSocksPort(std::to_string(proxy.port()));
    socket.SetSocksAuthentication(socksAuthenticateUsercode);
    socket.SetSocksUsercode("ravelin");
    socket.SetSocksPassword("s3cret");
    std::vector<TSocksAuthState> authStates;
    socket.OnSocksAuthState = [&](TCustomWSocket*, TSocksAuthState state) { authStates.push_back(state); };

    client.RequestOpen();
    ASSERT_TRUE(log.waitForDone(1));
    ASSERT_EQ(log.done[0], Done(smtpRqOpen, 0)) << client.ErrorMessage();
    client.RequestMail();
    ASSERT_TRUE(log.waitForDone(2));
    EXPECT_EQ(log.done[1], Done(smtpRqMail, 0)) << client.ErrorMessage();
    EXPECT_EQ(authStates, (std::vector<TSocksAuthState>{socksAuthBegin, socksAuthOk}));
    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_EQ(bodyOf(server.message(1)), "through the proxy\r\n");

    // A wrong password ends the connect with the SOCKS code.
    TCustomSmtpClient refused;
    ClientLog refusedLog;
    refusedLog.attach(refused);
    prepare(refused, server.portText(), nullptr);
    refused.WSocket().SetSocksServer("127.0.0.1");
    refused.WSocket().SetSocksPort(std::to_string(proxy.port()));
    refused.WSocket().SetSocksAuthentication(socksAuthenticateUsercode);
    refused.WSocket().SetSocksUsercode("ravelin");
    refused.WSocket().SetSocksPassword("wrong");
    refused.RequestOpen();
    ASSERT_TRUE(refusedLog.waitForDone(1));
    EXPECT_EQ(refusedLog.done[0].first, smtpRqOpen);
    EXPECT_EQ(refusedLog.done[0].second, 20015) << refused.LastResponse();
    EXPECT_EQ(refused.State(), smtpReady);
}

// A server that does not read holds the message back: the client asks for
// no further lines than the network has taken, and nothing piles up in its
// send queue. Once the server reads, every line arrives.
TEST(TCustomSmtpClientTest, AServerThatDoesNotReadHoldsTheMessageBack)
{
    ScriptedPeer peer;
    peer.setReceiveBuffer(4096);
    TCustomSmtpClient client;
    ClientLog log;
    log.attach(client);
    client.OnDisplay = nullptr; // 2000 lines are not worth recording
    const int total = 2000;
    const std::string text(900, 'm');
    int asked = 0;
    client.OnGetData = [&](TCustomSmtpClient*, int n, std::string& line, bool& more) {
        asked = n;
        more = n <= total;
        if (more)
            line = text;
    };
    ASSERT_NO_FATAL_FAILURE(openAndAcceptEnvelope(peer, client, log));
    const int small = 4096;
    ::setsockopt(client.WSocket().HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    peer.send("354 go ahead\r\n");

    // Pump until the client has stopped asking for lines.
    int seen = -1, quietRounds = 0;
    ASSERT_TRUE(pumpUntil([&] {
        quietRounds = asked == seen ? quietRounds + 1 : 0;
        seen = asked;
        return quietRounds >= 50;
    }));
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, total / 4) << "the client went on while the network was full";
    EXPECT_EQ(log.done.size(), 1u);

    size_t lines = 0;
    ASSERT_TRUE(peer.readMessage(lines));
    EXPECT_EQ(lines, 6u + 1u + static_cast<size_t>(total)); // header, empty line, text
    peer.send("250 taken\r\n");
    ASSERT_TRUE(log.waitForDone(2));
    EXPECT_EQ(log.done[1], Done(smtpRqMail, 0));
}

TEST(TCustomSmtpClientTest, RequestNames)
{
    const char* names[] = {"connect", "hello", "mail-from", "verify", "rcpt-to", "data",
                           "quit",    "reset", "open",      "mail",   "custom"};
    for (int request = smtpRqConnect; request <= smtpRqCustom; ++request)
        EXPECT_STREQ(SmtpRequestName(static_cast<TSmtpRequest>(request)), names[request]);
    EXPECT_EQ(smtpRqCustom, 10);
}

// Every change of the conversation's phase is told to the trace, in the
// order the conversation takes: the high-level requests run their steps
// through "between-steps", and the published state follows the phases.
TEST(TCustomSmtpClientTest, EveryPhaseChangeIsTracedInOrder)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    std::vector<std::string> trace;
    TCustomSmtpClient::SetPhaseTrace([&](const std::string& text) { trace.push_back(text); });
    {
        TCustomSmtpClient client;
        ClientLog log;
        openThenMail(client, server, log);
        EXPECT_EQ(log.done[1], Done(smtpRqMail, 0)) << client.ErrorMessage();
        EXPECT_EQ(client.Phase(), smtpPhaseReady);
        EXPECT_EQ(client.State(), smtpReady);
    }
    TCustomSmtpClient::SetPhaseTrace(nullptr);
    std::vector<std::string> steps;
    for (const std::string& line : trace) {
        EXPECT_EQ(line.rfind("SMTP 127.0.0.1: ", 0), 0u) << line;
        steps.push_back(line.substr(line.rfind(" -> ") + 4));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"lookup", "connecting", "greeting", "greeted", "between-steps",
                                               "helo", "between-steps", "ready", "mail-from", "between-steps",
                                               "rcpt-to", "between-steps", "rcpt-to", "between-steps", "data",
                                               "message", "data-end", "between-steps", "ready"}));
    EXPECT_STREQ(SmtpPhase(smtpPhaseRcptTo).name, "rcpt-to");
    EXPECT_EQ(SmtpPhase(smtpPhaseRcptTo).state, smtpWaitingResponse);
    EXPECT_STREQ(SmtpRequestName(11), "unknown");
}
