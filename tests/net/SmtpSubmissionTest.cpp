// Mail submission with TSmtpCli: EHLO, STARTTLS or implicit TLS, AUTH, and
// text over 127, against aiosmtpd (smtp_tls_server.py) with certificates of
// a test CA, and against a scripted peer for what no real server does.
#include "net/TSmtpCli.h"

#include "tests/net/SmtpTestSupport.h"
#include "tests/net/SocksServers.h"
#include "tests/net/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

using smtptest::SmtpServer;
using tlstest::Certificates;

// The server's options: a certificate given by name for STARTTLS or TLS.
std::vector<std::string> withCertificate(const char* mode, const std::string& certificate,
                                         std::vector<std::string> more = {})
{
    const Certificates& c = Certificates::get();
    // The mode comes first, then the certificate's PEM file and key file from the test CA,
    // followed by any extra options.
    std::vector<std::string> options = {mode, c.pem(certificate), c.key(certificate)};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

struct Outcome {
    // Holds each request-done notification in order, with its error code.
    std::vector<std::pair<TSmtpRequest, uint16_t>> done;
    std::string errorMessage;
    std::vector<std::string> display;
    std::vector<std::string> commands;
};

// Open, mail, quit, each from the request-done of the one before; the
// first failure ends it.
Outcome sendThrough(TSmtpCli& client)
{
    Outcome outcome;
    smtptest::ClientLog log;
    log.attach(client);
    // The next request is started only when the previous one succeeded, so the first error ends
    // the chain.
    client.OnRequestDone = [&](TCustomSmtpClient* c, TSmtpRequest request, uint16_t error) {
        outcome.done.emplace_back(request, error);
        if (error != 0)
            return;
        if (request == smtpRqOpen)
            c->RequestMail();
        else if (request == smtpRqMail)
            c->RequestQuit();
    };
    client.RequestOpen();
    // Waits until the last notification is either a failure or the quit. EXPECT reports a timeout
    // but still returns what was collected, so the callers' ASSERTs show the cause.
    EXPECT_TRUE(smtptest::pumpUntil([&] {
        return !outcome.done.empty() && (outcome.done.back().second != 0 || outcome.done.back().first == smtpRqQuit);
    }, std::chrono::seconds(60)));
    outcome.errorMessage = client.ErrorMessage();
    outcome.display = log.display;
    outcome.commands = log.commands;
    return outcome;
}

void address(TSmtpCli& client, const std::string& port)
{
    // Settings shared by the tests; each test then sets security, credentials or host on top of
    // these.
    client.SetHost("localhost");
    client.SetPort(port);
    client.SetSignOn("ravelin.test");
    client.SetFromName("ravelin@example.org");
    client.SetRcptName({"alice@example.org"});
    client.SetHdrFrom("Ravelin <ravelin@example.org>");
    client.SetHdrSubject("submission");
    client.SetMailMessage({"one line"});
}

bool has(const std::vector<std::string>& lines, const std::string& line)
{
    // Matches whole lines only, not parts of a line.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines)
{
    // Adds a newline after every line including the last, which matches the read-back format
    // compared further down.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// --- delivered ---------------------------------------------------------------

struct DeliveredCase {
    const char* name;
    std::vector<std::string> serverOptions;
    TSmtpSecurity security;
    bool throughSocks;
    bool allowPlainAuth;
    const char* tls;  // the envelope's "tls" line
    const char* sni;  // its "sni" line
    const char* auth; // its "auth" line
    std::vector<std::string> hello; // the commands before MAIL FROM
};

void PrintTo(const DeliveredCase& c, std::ostream* out)
{
    *out << c.name;
}

class SubmissionDeliveredTest : public ::testing::TestWithParam<DeliveredCase> {};

TEST_P(SubmissionDeliveredTest, DeliversWithTlsAndAuthAsAskedFor)
{
    // The macros skip the test when the certificates or the server process are not available.
    RAVELIN_CERTIFICATES_OR_SKIP();
    const DeliveredCase& c = GetParam();
    SmtpServer server(SmtpServer::Submission{c.serverOptions});
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    std::unique_ptr<testsupport::ServerProcess> socks;
    // The proxy is started only for the cases that go through SOCKS.
    if (c.throughSocks) {
        socks = sockstest::microsocks();
        RAVELIN_START_SERVER_OR_SKIP(*socks);
    }
    TSmtpCli client;
    address(client, server.portText());
    client.SetSecurity(c.security);
    client.SetUsername("alice");
    client.SetPassword("s3cret-pw");
    client.SetCaFile(Certificates::get().caFile());
    client.SetAllowPlainAuth(c.allowPlainAuth);
    if (socks) {
        // Sends the client's socket through a SOCKS5 proxy on loopback. The TLS name must still be
        // the SMTP host's.
        client.WSocket().SetSocksServer("127.0.0.1");
        client.WSocket().SetSocksPort(std::to_string(socks->port()));
        client.WSocket().SetSocksLevel("5");
    }
    const Outcome outcome = sendThrough(client);
    // Success means the chain reached QUIT with no error. The client's error message explains any
    // other result.
    ASSERT_EQ(outcome.done.back(), std::make_pair(smtpRqQuit, uint16_t(0))) << outcome.errorMessage;
    ASSERT_EQ(server.messageCount(), 1);
    // The server records an envelope for each message. The tls, sni, auth and helo lines show what
    // the session actually did.
    const std::vector<std::string> envelope = server.envelope(1);
    EXPECT_TRUE(has(envelope, c.tls)) << joined(envelope);
    EXPECT_TRUE(has(envelope, c.sni)) << joined(envelope);
    EXPECT_TRUE(has(envelope, c.auth)) << joined(envelope);
    EXPECT_TRUE(has(envelope, "helo ravelin.test")) << joined(envelope);
    // The hello, as the command notification tells it: secrets masked.
    const auto mail = std::find(outcome.commands.begin(), outcome.commands.end(), "MAIL FROM:<ravelin@example.org>");
    // The commands before MAIL FROM, as the command notification reports them, with credentials
    // masked or replaced by placeholders.
    EXPECT_EQ(std::vector<std::string>(outcome.commands.begin(), mail), c.hello);
    // The password, plain or in base64, is in no display line.
    for (const std::string& line : outcome.display) {
        EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
        EXPECT_EQ(line.find(smtp::authLoginResponse("s3cret-pw")), std::string::npos) << line;
        EXPECT_EQ(line.find(smtp::authPlainResponse("alice", "s3cret-pw")), std::string::npos) << line;
    }
}

// With STARTTLS, EHLO is sent again after the handshake, whereas implicit TLS sends it once. The
// last case sends AUTH without TLS only because both the client and the server allow it, and its
// envelope shows no TLS and no SNI.
INSTANTIATE_TEST_SUITE_P(
    Submission, SubmissionDeliveredTest,
    ::testing::Values(
        DeliveredCase{"StartTlsAuthPlain", withCertificate("--starttls", "server", {"--user", "alice", "s3cret-pw"}),
                      smtpSecurityStartTls, false, false, "tls yes", "sni localhost", "auth PLAIN alice",
                      {"EHLO ravelin.test", "STARTTLS", "EHLO ravelin.test", "AUTH PLAIN ****"}},
        DeliveredCase{"ImplicitTlsAuthLogin",
                      withCertificate("--tls", "server", {"--user", "alice", "s3cret-pw", "--mechanisms", "LOGIN"}),
                      smtpSecurityTls, false, false, "tls yes", "sni localhost", "auth LOGIN alice",
                      {"EHLO ravelin.test", "AUTH LOGIN", "(user name)", "(password)"}},
        // The name checked and sent is the SMTP host's, not the proxy's.
        DeliveredCase{"StartTlsThroughMicrosocks",
                      withCertificate("--starttls", "server", {"--user", "alice", "s3cret-pw"}), smtpSecurityStartTls,
                      true, false, "tls yes", "sni localhost", "auth PLAIN alice",
                      {"EHLO ravelin.test", "STARTTLS", "EHLO ravelin.test", "AUTH PLAIN ****"}},
        DeliveredCase{"ImplicitTlsThroughMicrosocks",
                      withCertificate("--tls", "server", {"--user", "alice", "s3cret-pw"}), smtpSecurityTls, true,
                      false, "tls yes", "sni localhost", "auth PLAIN alice", {"EHLO ravelin.test", "AUTH PLAIN ****"}},
        DeliveredCase{"PlainAuthToALocalRelayWhenAllowed", {"--user", "alice", "s3cret-pw", "--allow-plain-auth"},
                      smtpSecurityNone, false, true, "tls no", "sni -", "auth PLAIN alice",
                      {"EHLO ravelin.test", "AUTH PLAIN ****"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- failed ------------------------------------------------------------------

struct FailedCase {
    const char* name;
    std::vector<std::string> serverOptions;
    TSmtpSecurity security;
    const char* password;
    uint16_t error;
    const char* errorMessage;
};

void PrintTo(const FailedCase& c, std::ostream* out)
{
    *out << c.name;
}

class SubmissionFailedTest : public ::testing::TestWithParam<FailedCase> {};

// Each a failed request with its reason, the connection given up, nothing
// delivered; never a fall back to plain text.
TEST_P(SubmissionFailedTest, FailsWithItsReason)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    const FailedCase& c = GetParam();
    SmtpServer server(SmtpServer::Submission{c.serverOptions});
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TSmtpCli client;
    address(client, server.portText());
    client.SetSecurity(c.security);
    client.SetUsername("alice");
    client.SetPassword(c.password);
    client.SetCaFile(Certificates::get().caFile());
    const Outcome outcome = sendThrough(client);
    ASSERT_FALSE(outcome.done.empty());
    // The open request must be the last one reported, and it must carry the case's error code,
    // whether a server reply code or WSocketTlsFailed.
    EXPECT_EQ(outcome.done.back(), std::make_pair(smtpRqOpen, c.error));
    EXPECT_EQ(outcome.errorMessage, c.errorMessage);
    EXPECT_EQ(server.messageCount(), 0);
    for (const std::string& line : outcome.display) {
        // No display line may show MAIL FROM or the password, which shows that the client gave up
        // before sending mail.
        EXPECT_EQ(line.find("MAIL FROM"), std::string::npos) << line;
        EXPECT_EQ(line.find(c.password), std::string::npos) << line;
    }
}

// NoStartTlsOffered runs the server with no certificate, so STARTTLS is missing from its EHLO
// reply. AuthWithoutTls does not set AllowPlainAuth, so the client refuses to send AUTH even
// though the server would accept it. The four certificate cases fail during the TLS handshake,
// each with its own verify reason.
INSTANTIATE_TEST_SUITE_P(
    Submission, SubmissionFailedTest,
    ::testing::Values(
        FailedCase{"WrongPassword", withCertificate("--starttls", "server", {"--user", "alice", "s3cret-pw"}),
                   smtpSecurityStartTls, "wrong-pw", 535, "535 5.7.8 Authentication credentials invalid"},
        FailedCase{"NoStartTlsOffered", {"--user", "alice", "s3cret-pw"}, smtpSecurityStartTls, "s3cret-pw", 500,
                   "500 STARTTLS was asked for, but the server does not offer it"},
        FailedCase{"AuthWithoutTls", {"--user", "alice", "s3cret-pw", "--allow-plain-auth"}, smtpSecurityNone,
                   "s3cret-pw", 500, "500 AUTH refused: the connection is not encrypted"},
        FailedCase{"CertificateForAnotherName", withCertificate("--starttls", "wrongname"), smtpSecurityStartTls,
                   "s3cret-pw", WSocketTlsFailed,
                   "500 TLS failed: host name mismatch: the server's certificate is not for localhost"},
        FailedCase{"UntrustedCa", withCertificate("--tls", "untrusted"), smtpSecurityTls, "s3cret-pw",
                   WSocketTlsFailed, "500 TLS failed: certificate verify failed: unable to get local issuer certificate"},
        FailedCase{"ExpiredCertificate", withCertificate("--starttls", "expired"), smtpSecurityStartTls, "s3cret-pw",
                   WSocketTlsFailed, "500 TLS failed: certificate verify failed: certificate has expired"},
        FailedCase{"SelfSignedCertificate", withCertificate("--tls", "selfsigned"), smtpSecurityTls, "s3cret-pw",
                   WSocketTlsFailed, "500 TLS failed: certificate verify failed: self-signed certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer that agrees to STARTTLS (or is asked for TLS at once) and then
// sends a megabyte of garbage, or stops half-way through its first record:
// a failed request with the reason, never a crash or a hang.
TEST(SubmissionPeerTest, GarbageOrAStopInTheHandshakeFailsTheRequest)
{
    struct {
        const char* name;
        TSmtpSecurity security;
        std::string answer;
        bool closeAfterwards;
        const char* errorMessage;
    } cases[] = {
        {"STARTTLS, then a megabyte of garbage", smtpSecurityStartTls, std::string(1 << 20, 'g'), false,
         "500 TLS failed: the TLS handshake failed: wrong version number"},
        {"STARTTLS, then half a record", smtpSecurityStartTls, std::string("\x16\x03\x03\x01\x00", 5) + "abc", true,
         "500 TLS failed: the server closed the connection during the TLS handshake"},
        {"TLS, answered by a megabyte of garbage", smtpSecurityTls, std::string(1 << 20, '\x17'), false,
         "500 TLS failed: the TLS handshake failed: wrong version number"},
    };
    for (const auto& c : cases) {
        smtptest::ScriptedPeer peer;
        TSmtpCli client;
        address(client, peer.portText());
        // Replaces the "localhost" that address set.
        client.SetHost("127.0.0.1");
        client.SetSecurity(c.security);
        smtptest::ClientLog log;
        log.attach(client);
        client.RequestOpen();
        ASSERT_TRUE(peer.accept()) << c.name;
        // With STARTTLS, the peer plays the plain SMTP part by hand up to the go-ahead. With
        // implicit TLS, the client's hello comes first.
        if (c.security == smtpSecurityStartTls) {
            peer.send("220 peer ESMTP\r\n");
            std::string line;
            ASSERT_TRUE(peer.readLine(line)) << c.name;
            EXPECT_EQ(line, "EHLO ravelin.test");
            peer.send("250-peer\r\n250 STARTTLS\r\n");
            ASSERT_TRUE(peer.readLine(line)) << c.name;
            EXPECT_EQ(line, "STARTTLS");
            peer.send("220 go ahead\r\n");
        }
        // Waits for at least 5 bytes of the client's TLS hello before sending the answer.
        ASSERT_TRUE(peer.readAtLeast(5)) << c.name; // the client's hello
        peer.send(c.answer);
        if (c.closeAfterwards)
            peer.close();
        // Only the first notification is checked. The open request must fail with WSocketTlsFailed
        // and leave the socket closed.
        ASSERT_TRUE(log.waitForDone()) << c.name;
        EXPECT_EQ(log.done[0], std::make_pair(smtpRqOpen, WSocketTlsFailed)) << c.name;
        EXPECT_EQ(client.ErrorMessage(), c.errorMessage) << c.name;
        EXPECT_EQ(client.WSocket().State(), wsClosed) << c.name;
    }
}

// --- text over 127 -----------------------------------------------------------

// The message as Python's email parser reads it back.
std::string readBack(const std::string& file)
{
    // Runs read_mail.py on the stored file, with the path inside single quotes, and collects what
    // it prints.
    FILE* python = ::popen(("/usr/bin/python3 " RAVELIN_SMTP_HANDLERS_DIR "/read_mail.py '" + file + "'").c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t count;
    // If popen failed, the result is empty, so the comparison fails instead of crashing.
    while (python && (count = std::fread(buffer, 1, sizeof buffer, python)) > 0)
        text.append(buffer, count);
    if (python)
        ::pclose(python);
    return text;
}

struct TextCase {
    const char* name;
    std::vector<std::string> serverOptions;
    bool longLine;                // the body has a line over 998 octets
    const char* mailOption;       // the envelope's mail-option line, or ""
    const char* transferEncoding; // the header line
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class SubmissionTextTest : public ::testing::TestWithParam<TextCase> {};

// Subject, display name and body with text over 127 come back as they were
// written: 8bit where the server offers 8BITMIME, quoted-printable where
// not, and encoded words in the header either way.
TEST_P(SubmissionTextTest, ReadsBackAsTheOriginalText)
{
    RAVELIN_CERTIFICATES_OR_SKIP();
    const TextCase& c = GetParam();
    SmtpServer server(SmtpServer::Submission{c.serverOptions});
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TSmtpCli client;
    address(client, server.portText());
    client.SetSecurity(smtpSecurityStartTls);
    client.SetCaFile(Certificates::get().caFile());
    std::string subject = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 \xC2\xBD \xE2\x82\xAC \xF0\x9F\x98\x80";
    // The subject grows past 1100 bytes, which forces many folded encoded words.
    while (subject.size() < 1100)
        subject += " und noch ein \xC3\xA4";
    client.SetHdrSubject(subject);
    client.SetHdrFrom("J\xC3\xB6rg M\xC3\xBCller <ravelin@example.org>");
    std::string longLine;
    // 900 bytes stays under the limit of 998 octets a line, while 2500 goes over it and forces
    // quoted-printable.
    while (longLine.size() < (c.longLine ? 2500u : 900u))
        longLine += "\xC3\xA9t\xC3\xA9 = ";
    // The body includes a line that starts with a point, a trailing blank and an empty line, each
    // of which needs care in transfer.
    const std::vector<std::string> body = {"Verbindung \xC3\xBC" "ber Stra\xC3\x9F" "e", ".a line with a point",
                                           "a blank at the end ", "", longLine, "plain"};
    client.SetMailMessage(body);
    const Outcome outcome = sendThrough(client);
    ASSERT_EQ(outcome.done.back(), std::make_pair(smtpRqQuit, uint16_t(0))) << outcome.errorMessage;
    ASSERT_EQ(server.messageCount(), 1);
    const std::string raw = server.message(1);
    EXPECT_NE(raw.find("\r\nContent-Transfer-Encoding: " + std::string(c.transferEncoding) + "\r\n"),
              std::string::npos)
        << raw.substr(0, 2000);
    // No header line is longer than an encoded-word line may be.
    const std::string header = raw.substr(0, raw.find("\r\n\r\n"));
    // Splits the header at each CRLF and checks every line, including the last one, which has no
    // CRLF.
    for (size_t start = 0, end; start < header.size(); start = end + 2) {
        end = header.find("\r\n", start);
        if (end == std::string::npos)
            end = header.size();
        EXPECT_LE(end - start, 78u) << header.substr(start, end - start);
    }
    const std::vector<std::string> envelope = server.envelope(1);
    // When no mail option is expected, only the absence of BODY=8BITMIME is checked.
    if (*c.mailOption)
        EXPECT_TRUE(has(envelope, c.mailOption)) << joined(envelope);
    else
        EXPECT_FALSE(has(envelope, "mail-option BODY=8BITMIME")) << joined(envelope);
    // The reader prints the subject, the From display name and the body lines, each of them ending
    // in a newline.
    EXPECT_EQ(readBack(server.store() + "/1.eml"),
              "subject:\n" + subject + "\nfrom:\nJ\xC3\xB6rg M\xC3\xBCller\nbody:\n" + joined(body));
}

// The third case runs a server that offers 8BITMIME, but the line over 998 octets still makes the
// client use quoted-printable and send no BODY option.
INSTANTIATE_TEST_SUITE_P(
    Submission, SubmissionTextTest,
    ::testing::Values(TextCase{"EightBitMime", withCertificate("--starttls", "server"), false,
                               "mail-option BODY=8BITMIME", "8bit"},
                      TextCase{"QuotedPrintableWithout8BitMime",
                               withCertificate("--starttls", "server", {"--no-8bitmime"}), false, "",
                               "quoted-printable"},
                      // 8bit keeps the limit of 998 octets a line.
                      TextCase{"QuotedPrintableForALineOver998", withCertificate("--starttls", "server"), true, "",
                               "quoted-printable"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
