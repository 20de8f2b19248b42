/*
 * Tests sending single mail messages to local servers started by the SMTP test support. It checks
 * the envelope and headers sent, the report of each kind of failure, TLS and AUTH settings, busy
 * and disabled messages, time limits and folding of long subjects. Each case writes
 * "system.properties" through pointAt before creating its message, because message() reads the
 * settings as they are at that moment. send() only starts the exchange; pumpUntil drives it until
 * the Outcome callbacks report.
 */
#include "mail/TMailMessage.h"

#include "tests/mail/MailTestSupport.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using mailtest::MailWorkspace;
using smtptest::pumpUntil;

// What a message reported.
struct Outcome {
    // sent counts onMailSend calls, and errors keeps the message of each onMailError call. Tests
    // can then see that exactly one report arrived.
    int sent = 0;
    std::vector<std::string> errors;

    // Both callbacks hold a pointer to this Outcome and write into it.
    void attach(TMailMessage& message)
    {
        message.onMailSend = [this](TMailMessage*) { ++sent; };
        message.onMailError = [this](TMailMessage*, const MailTransportException& e) {
            errors.push_back(e.message());
        };
    }
    // Serves as the pumpUntil condition: it becomes true at the first report of either kind.
    bool reported() const { return sent > 0 || !errors.empty(); }
};

class TMailMessageTest : public MailWorkspace {};

std::string localHostName()
{
    // The buffer is zeroed and gethostname gets one byte less than its size. The last byte
    // therefore stays a terminator even if the name is cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(TMailMessageTest, SaysHeloAndGivesTheServerBareAddresses)
{
    // A "Raw" server keeps each envelope and stored text, which are read back below by number from
    // 1.
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());

    // The first recipient carries a display name, so the envelope check below shows the name is
    // stripped.
    const auto message = this->message("disk full", {"Ops Team <ops@ravelin.test>", "dev@ravelin.test"});
    message->addEmptyLine();
    // A body line that starts with '.' must be stored with its single dot, so the transfer has to
    // undo any dot-stuffing.
    message->addLine(".hidden");
    Outcome outcome;
    outcome.attach(*message);
    message->send();
    // send returns before the exchange ends, so the message stays busy until a callback fires.
    EXPECT_TRUE(message->isBusy());
    ASSERT_TRUE(pumpUntil([&] { return outcome.reported(); }));
    EXPECT_EQ(outcome.sent, 1) << (outcome.errors.empty() ? "" : outcome.errors[0]);
    EXPECT_FALSE(message->isBusy());

    ASSERT_EQ(server.messageCount(), 1);
    // HELO carries the local host name, the reverse path is empty, and each recipient appears as a
    // bare address.
    EXPECT_EQ(server.envelope(1), (std::vector<std::string>{"helo " + localHostName(), "mail-from <>",
                                                            "rcpt-to ops@ravelin.test",
                                                            "rcpt-to dev@ravelin.test"}));
    const std::string stored = server.message(1);
    // From and Reply-To both come from system.from-header, rewritten with the name in double
    // quotes.
    EXPECT_EQ(header(stored, "From"), "\"Ravelin Errors\" <errors@ravelin.test>");
    EXPECT_EQ(header(stored, "Reply-To"), "\"Ravelin Errors\" <errors@ravelin.test>");
    // The To header is present but empty; the recipients appear only in the envelope.
    EXPECT_EQ(header(stored, "To"), "");
    EXPECT_EQ(header(stored, "Subject"), "disk full");
    // The body holds the line added by message(), then the empty line, then ".hidden", each ending
    // in CRLF.
    EXPECT_EQ(bodyOf(stored), "line of disk full\r\n\r\n.hidden\r\n");
}

// Every failure is reported once, with the operation that failed, and
// leaves the message idle.
TEST_F(TMailMessageTest, FailuresAreReportedOnceByTheirOperation)
{
    // This server refuses the one recipient listed and is the only server started. Several cases
    // share it.
    smtptest::SmtpServer refusing("RefuseRecipient", {"nobody@ravelin.test"});
    RAVELIN_START_SERVER_OR_SKIP(refusing.process());
    // Nothing listens on this port, so connecting to it is refused.
    const int closedPort = testsupport::freeLoopbackPort();
    const struct {
        const char* name;
        int port;
        std::string settings;
        std::vector<std::string> recipients;
        std::string error;
    } cases[] = {
        {"no recipients", refusing.port(), "", {}, "TMailMessage.assembleRecipients: No recipients."},
        {"connection refused", closedPort, "", {"ops@ravelin.test"},
         "TMailMessage.requestDone: Error 10061 @request open (127.0.0.1 port " + std::to_string(closedPort) +
             ": connection refused)."},
        {"recipient refused", refusing.port(), "", {"nobody@ravelin.test"},
         "TMailMessage.requestDone: Error 550 @request mail (127.0.0.1 port " + refusing.portText() +
             ": the server answered \"550 Recipient refused\")."},
        {"bad SOCKS level", refusing.port(), "system.socks-host.address=127.0.0.1\nsystem.socks-host.level=6\n",
         {"ops@ravelin.test"}, "TMailMessage.send: Invalid socks level. Must be 4, 4A or 5.."},
        {"port beyond 16 bits", 99999, "", {"ops@ravelin.test"},
         "TMailMessage.send: system.smtp-host.port=99999 in " + dir.file("system.properties") +
             " is no port (1 to 65535)."},
        {"line break in the sender", refusing.port(), "", {"ops@ravelin.test"}, "CR"},
    };
    for (const auto& c : cases) {
        pointAt(c.port, c.settings);
        std::string error = c.error;
        // The expected text for this case needs the file path, so it is built here rather than in
        // the table.
        if (error == "CR") {
            // The first value of a key counts: this sender comes before the
            // one pointAt writes.
            testsupport::writeFile(dir.file("system.properties"),
                                   "system.from-header=errors@ravelin.test\rBcc: all@ravelin.test\n" +
                                       testsupport::readFile(dir.file("system.properties")));
            // A lone carriage return counts as a line break. send refuses the message before
            // connecting, so the Bcc text never reaches a server.
            error = "TMailMessage.send: system.from-header in " + dir.file("system.properties") +
                    " holds a line break.";
        }
        // The message is created after the settings are written, so each case sends with its own
        // settings.
        const auto message = this->message(c.name, c.recipients);
        Outcome outcome;
        outcome.attach(*message);
        message->send();
        ASSERT_TRUE(pumpUntil([&] { return outcome.reported(); })) << c.name;
        // A further 50 ms of pumping would catch a second report of the same failure, which the
        // one-element comparison below rejects.
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(outcome.sent, 0) << c.name;
        EXPECT_EQ(outcome.errors, std::vector<std::string>{error}) << c.name;
        EXPECT_FALSE(message->isBusy()) << c.name;
    }
    // No case delivered a mail: the refused recipient stops the exchange, and the other cases
    // never reach the server.
    EXPECT_EQ(refusing.messageCount(), 0);
}

// The system.smtp-host keys of mail submission: STARTTLS or TLS from the
// first byte, AUTH with the user and password, a private CA. A failure is
// reported with its reason, never with the password.
TEST_F(TMailMessageTest, SubmitsWithTlsAndAuthFromTheSettings)
{
    // Skips the test when the test certificates cannot be had.
    RAVELIN_CERTIFICATES_OR_SKIP();
    const tlstest::Certificates& c = tlstest::Certificates::get();
    // One server offers STARTTLS and the other TLS from the first byte with only the LOGIN
    // mechanism. Both require the same user and password.
    smtptest::SmtpServer starttls(smtptest::SmtpServer::Submission{
        {"--starttls", c.pem("server"), c.key("server"), "--user", "ravelin", "pw-of-ravelin"}});
    smtptest::SmtpServer implicit(smtptest::SmtpServer::Submission{
        {"--tls", c.pem("server"), c.key("server"), "--user", "ravelin", "pw-of-ravelin", "--mechanisms", "LOGIN"}});
    RAVELIN_START_SERVER_OR_SKIP(starttls.process());
    RAVELIN_START_SERVER_OR_SKIP(implicit.process());
    const std::string credentials = "system.smtp-host.user=ravelin\nsystem.smtp-host.password=pw-of-ravelin\n";
    const std::string ca = "system.smtp-host.ca-file=" + c.caFile() + "\n";
    // Every failing case uses the STARTTLS server, so one port prefix serves all their expected
    // texts.
    const std::string where = "(127.0.0.1 port " + std::to_string(starttls.port()) + ": ";
    const struct {
        const char* name;
        const smtptest::SmtpServer& server;
        std::string settings;
        std::string error; // empty: delivered
    } cases[] = {
        {"starttls", starttls, "system.smtp-host.security=starttls\n" + credentials + ca, ""},
        {"tls", implicit, "system.smtp-host.security=tls\n" + credentials + ca, ""},
        {"wrong password", starttls,
         "system.smtp-host.security=starttls\nsystem.smtp-host.user=ravelin\nsystem.smtp-host.password=wrong\n" + ca,
         "TMailMessage.requestDone: Error 535 @request open " + where +
             "the server answered \"535 5.7.8 Authentication credentials invalid\")."},
        {"private CA not given", starttls, "system.smtp-host.security=starttls\n" + credentials,
         "TMailMessage.requestDone: Error 20100 @request open " + where +
             "TLS failed: certificate verify failed: unable to get local issuer certificate)."},
        {"no TLS asked for", starttls, credentials + ca,
         "TMailMessage.requestDone: Error 500 @request open " + where +
             "AUTH refused: the connection is not encrypted)."},
        {"a security no one knows", starttls, "system.smtp-host.security=ssl\n" + credentials + ca,
         "TMailMessage.send: system.smtp-host.security=ssl in " + dir.file("system.properties") +
             " is none of none, starttls, tls."},
    };
    // Only the first two cases deliver, one mail to each server. The checks after the loop rely on
    // that count.
    for (const auto& k : cases) {
        pointAt(k.server.port(), k.settings);
        // A subject with non-ASCII UTF-8 bytes checks how the Subject header is encoded.
        const auto message = this->message("Verbindung \xC3\xBC" "ber K\xC3\xB6ln fehlgeschlagen");
        Outcome outcome;
        outcome.attach(*message);
        message->send();
        ASSERT_TRUE(pumpUntil([&] { return outcome.reported(); })) << k.name;
        if (k.error.empty()) {
            EXPECT_EQ(outcome.sent, 1) << k.name << (outcome.errors.empty() ? "" : outcome.errors[0]);
        } else {
            EXPECT_EQ(outcome.errors, std::vector<std::string>{k.error}) << k.name;
        }
    }
    // The failing cases left nothing stored on the STARTTLS server, so it holds just the one mail.
    ASSERT_EQ(starttls.messageCount(), 1);
    ASSERT_EQ(implicit.messageCount(), 1);
    const std::vector<std::string> envelope = starttls.envelope(1);
    // The envelope records the mechanism and user used and whether TLS was in force.
    EXPECT_NE(std::find(envelope.begin(), envelope.end(), "auth PLAIN ravelin"), envelope.end());
    EXPECT_NE(std::find(envelope.begin(), envelope.end(), "tls yes"), envelope.end());
    const std::vector<std::string> secondEnvelope = implicit.envelope(1);
    // The server that offers only LOGIN must see the message authenticate with LOGIN.
    EXPECT_NE(std::find(secondEnvelope.begin(), secondEnvelope.end(), "auth LOGIN ravelin"), secondEnvelope.end());
    // The non-ASCII subject must arrive as a UTF-8 "B" encoded-word, so the header bytes stay
    // ASCII.
    EXPECT_EQ(header(starttls.message(1), "Subject"), "=?UTF-8?B?VmVyYmluZHVuZyDDvGJlciBLw7ZsbiBmZWhsZ2VzY2hsYWdlbg==?=");
}

TEST_F(TMailMessageTest, SendingABusyMessageEndsTheSendInProgress)
{
    nettest::PosixPeer silent; // takes connections into its backlog, never answers
    pointAt(silent.port());
    const auto message = this->message("twice");
    Outcome outcome;
    outcome.attach(*message);
    message->send();
    // The second send while busy reports its error at once, without pumping, and leaves the
    // message idle.
    message->send();
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"TMailMessage.send: Busy ... already about to send a mail.."});
    EXPECT_FALSE(message->isBusy());
}

TEST_F(TMailMessageTest, WithoutUsableSettingsTheMessageSendsNothing)
{
    // Each entry makes mail unusable in a different way. The empty entry writes no file, so it
    // must come first, before any file exists.
    const std::string without[] = {
        "",  // no "system.properties" at all
        "system.mail-enabled=true\nsystem.smtp-host.address=127.0.0.1\n",  // no sender
        "system.mail-enabled=true\nsystem.from-header=Nobody at all\n",    // no address in it
        "system.mail-enabled=false\nsystem.from-header=a@b.c\n",
    };
    for (const std::string& settings : without) {
        if (!settings.empty())
            testsupport::writeFile(dir.file("system.properties"), settings);
        const auto message = this->message("quiet");
        Outcome outcome;
        outcome.attach(*message);
        // isMailEnabled reflects the settings read when the message was created.
        EXPECT_FALSE(message->isMailEnabled()) << settings;
        message->send();
        EXPECT_FALSE(message->isBusy());
        // A short pump shows that no callback fires later either. A disabled message reports
        // nothing at all.
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(outcome.reported()) << settings;
    }
}

// A server that falls silent: before the mail is handed over the message
// fails with the time-out number and the request it waited for; once the
// server has taken the mail, a silent QUIT still counts as sent. The limit
// is cut short only once the server has fallen silent, so the outcome does
// not depend on how fast the steps before it ran.
TEST_F(TMailMessageTest, TimeLimit)
{
    // answeredSteps is how far the scripted peer plays the server before it falls silent.
    const struct {
        const char* name;
        int answeredSteps;
        const char* error;
    } cases[] = {
        {"silent at once", 0, "TMailMessage.requestDone: Error 10060 @request open (127.0.0.1 port "},
        {"silent after HELO", 1, "TMailMessage.requestDone: Error 10060 @request mail (127.0.0.1 port "},
        {"silent after the mail", 2, nullptr},
    };
    for (const auto& c : cases) {
        smtptest::ScriptedPeer peer;
        pointAt(std::stoi(peer.portText()));
        const auto message = this->message(c.name);
        Outcome outcome;
        outcome.attach(*message);
        message->send();
        // send has already begun connecting, so accept picks up that connection.
        ASSERT_TRUE(peer.accept()) << c.name;
        std::string line;
        if (c.answeredSteps >= 1) {
            peer.send("220 scripted\r\n");
            ASSERT_TRUE(peer.readLine(line));
            // The first command after the greeting must be HELO.
            EXPECT_EQ(line.rfind("HELO ", 0), 0u) << line;
            peer.send("250 hello\r\n");
        }
        // Reading MAIL FROM leaves the message waiting for that reply, so its time-out names the
        // mail request.
        if (c.answeredSteps == 1) {
            // The message has gone on to its mail request.
            ASSERT_TRUE(peer.readLine(line));
            EXPECT_EQ(line, "MAIL FROM:<>");
        }
        if (c.answeredSteps >= 2) {
            // These reply to MAIL, RCPT and DATA in that order. The mail text is then read up to
            // its lone "." line.
            for (const char* reply : {"250 sender ok", "250 recipient ok", "354 go on"}) {
                ASSERT_TRUE(peer.readLine(line));
                peer.send(std::string(reply) + "\r\n");
            }
            while (peer.readLine(line) && line != ".") {
            }
            peer.send("250 accepted\r\n");
            // After the 250 for the text, the message sends QUIT, and the peer never answers it.
            ASSERT_TRUE(peer.readLine(line));
            EXPECT_EQ(line, "QUIT");
        }
        // The server stays silent from here on; its time runs out now.
        message->setTimeLimit(1);
        ASSERT_TRUE(pumpUntil([&] { return outcome.reported(); })) << c.name;
        if (c.error) {
            EXPECT_EQ(outcome.errors, std::vector<std::string>{c.error + peer.portText() +
                                                               ": no answer within 1 ms)."})
                << c.name;
            EXPECT_EQ(outcome.sent, 0);
        } else {
            EXPECT_EQ(outcome.sent, 1) << c.name;
            EXPECT_TRUE(outcome.errors.empty()) << c.name;
        }
        EXPECT_FALSE(message->isBusy());
        // In every case the message closes its connection when it is done, including after the
        // unanswered QUIT.
        EXPECT_TRUE(peer.clientClosed()) << c.name;
    }
}

// A subject longer than a server takes in one line (here 1,100 octets of
// UTF-8 text) goes out folded, and the server stores it whole: unfolded,
// it is the subject given.
TEST_F(TMailMessageTest, ALongSubjectIsFoldedAndArrivesWhole)
{
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());
    // The phrase is repeated past 1100 bytes and then cut to exactly 1100.
    std::string subject = "ERROR at";
    while (subject.size() < 1100)
        subject += " Grüße aus Köln";
    subject.resize(1100);
    // The last byte must not be a UTF-8 continuation byte, one whose top two bits are 10.
    ASSERT_NE(subject.back() & 0xC0, 0x80);
    const auto message = this->message(subject);
    Outcome outcome;
    outcome.attach(*message);
    message->send();
    ASSERT_TRUE(pumpUntil([&] { return outcome.reported(); }));
    EXPECT_EQ(outcome.sent, 1) << (outcome.errors.empty() ? "" : outcome.errors[0]);
    ASSERT_EQ(server.messageCount(), 1);
    const std::string stored = server.message(1);
    const size_t headerEnd = stored.find("\r\n\r\n");
    // Every header line, folded parts included, must be at most 998 octets before its CRLF.
    for (size_t at = 0, end; at < headerEnd; at = end + 2) {
        end = stored.find("\r\n", at);
        EXPECT_LE(end - at, 998u);
    }
    const size_t from = stored.find("Subject: ");
    ASSERT_NE(from, std::string::npos);
    // The Subject value runs up to the Sender header, which must follow it directly.
    std::string folded = stored.substr(from + 9, stored.find("\r\nSender: ") - from - 9);
    // At least one fold, a CRLF followed by a space, must be present.
    EXPECT_NE(folded.find("\r\n "), std::string::npos);
    std::string unfolded;
    // Removing each CRLF while keeping the space after it restores the subject only if every fold
    // was put in before a space the subject already had.
    for (size_t i = 0; i < folded.size(); ++i)
        if (!(folded[i] == '\r' && i + 1 < folded.size() && folded[i + 1] == '\n'))
            unfolded += folded[i];
        else
            ++i;
    EXPECT_EQ(unfolded, subject);
}

} // namespace
