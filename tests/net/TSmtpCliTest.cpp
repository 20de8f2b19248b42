/*
 * Drives TSmtpCli against a local SMTP test server run in its "Raw" mode, then checks the stored
 * message line by line. sendMessage issues the open, mail and quit requests in order and waits
 * after each on ClientLog's done list, whose entries pair each request with its result. crlfLines
 * and decodeBase64 split the stored text so that headers, MIME parts and attachment bytes can be
 * compared exactly. datePattern matches the Date header, whose value changes on every run. Further
 * tests cover validation of the file list, an attachment that fails while sending, and folding of
 * long header lines.
 */
#include "net/TSmtpCli.h"

#include "basis/Exceptions.h"
#include "tests/net/SmtpTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace smtptest;
using testsupport::TempDir;

namespace {

using Done = std::pair<TSmtpRequest, uint16_t>;

// Splits at each CRLF and drops the line ends; "a\r\nb\r\n" gives {"a","b"} with from ending at 6,
// the text's size. Text after the last CRLF is not returned, and the EXPECT flags it. Empty text
// gives no lines and passes.
std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    EXPECT_EQ(from, text.size()) << "the message does not end with a line end";
    return lines;
}

// Adds six bits per character to value and emits a byte whenever at least eight are pending,
// leaving the remainder in place. Two characters give twelve bits: one byte, with four bits left
// over that are never emitted. value is never masked; shifting drops old high bits, and only the
// low bits are read. Decoding stops at the first '='.
std::string decodeBase64(const std::string& text)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const size_t digit = alphabet.find(c);
        if (digit == std::string::npos) {
            // Line ends count as invalid too, so callers must join the encoded lines without them.
            ADD_FAILURE() << "not base64: " << c;
            return bytes;
        }
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Matches the whole line, with the day of month written without a leading zero and a numeric time
// zone offset.
const std::regex datePattern(
    "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9][0-9]? "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
    "[-+][0-9]{4}");

// Connects, sends the message, and quits; the result of the mail request.
uint16_t sendMessage(TSmtpCli& client, SmtpServer& server, ClientLog& log)
{
    client.SetHost("127.0.0.1");
    client.SetPort(server.portText());
    client.SetSignOn("cli.test");
    client.SetFromName("from@test");
    // Gives a default recipient only when the test has not set one.
    if (client.RcptName().empty())
        client.SetRcptName({"to@test"});
    client.RequestOpen();
    // done[0] is the open result. A time-out or nonzero result returns 0xFFFF, which no test
    // expects.
    if (!log.waitForDone(1) || log.done[0].second != 0) {
        ADD_FAILURE() << "open failed: " << client.ErrorMessage();
        return 0xFFFF;
    }
    client.RequestMail();
    if (!log.waitForDone(2)) {
        ADD_FAILURE() << "mail never done";
        return 0xFFFF;
    }
    // The second completion must belong to the mail request.
    EXPECT_EQ(log.done[1].first, smtpRqMail);
    const uint16_t result = log.done[1].second;
    // Quit is sent only after a successful mail with the client ready again. Its completion is
    // waited for, but its result is not checked.
    if (client.State() == smtpReady && result == 0) {
        client.RequestQuit();
        log.waitForDone(3);
    }
    return result;
}

} // namespace

// The header lines in their order, the message lines (dot-stuffed on the
// wire, exact again at the server), then the lines of OnGetData.
TEST(TSmtpCliTest, PlainMessageArrivesExactly)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TSmtpCli client;
    ClientLog log;
    log.attach(client);
    client.SetHdrFrom("Sender Name <from@test>");
    client.SetHdrTo("Receiver <to@test>");
    client.SetHdrReplyTo("reply@test");
    client.SetHdrReturnPath("<bounce@test>");
    client.SetHdrSubject("Grüße from the test");
    client.SetContentType(smtpHTML);
    EXPECT_EQ(client.CharSet(), "utf-8");
    client.SetMailMessage({"<p>first</p>", ".", "..two points", "Grüße"});
    // OnGetData is called with n counting from 1: n = 1 and 2 supply the two extra lines, and n =
    // 3 sets more to false, which ends the body. ".hook" passes through the same dot-stuffing as
    // the message lines.
    client.OnGetData = [](TCustomSmtpClient*, int n, std::string& line, bool& more) {
        more = n <= 2;
        if (more)
            line = n == 1 ? "from the hook" : ".hook";
    };

    ASSERT_EQ(sendMessage(client, server, log), 0) << client.ErrorMessage();
    ASSERT_EQ(server.messageCount(), 1);
    const std::vector<std::string> lines = crlfLines(server.message(1));
    // 8 header lines, the Date line, the blank separator, 4 message lines and 2 lines from the
    // hook make 16.
    ASSERT_EQ(lines.size(), 16u);
    // Reply-To and Return-Path come before From, and Sender repeats the HdrFrom value.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{
                  "Reply-To: reply@test",
                  "Return-Path: <bounce@test>",
                  "From: Sender Name <from@test>",
                  "To: Receiver <to@test>",
                  "Subject: Grüße from the test",
                  "Sender: Sender Name <from@test>",
                  "Mime-Version: 1.0",
                  "Content-Type: text/html; charset=\"utf-8\"",
              }));
    EXPECT_TRUE(std::regex_match(lines[8], datePattern)) << lines[8];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()),
              (std::vector<std::string>{"", "<p>first</p>", ".", "..two points", "Grüße",
                                        "from the hook", ".hook"}));
    // The server records the HELO name, the envelope sender and the recipient in this order.
    EXPECT_EQ(server.envelope(1),
              (std::vector<std::string>{"helo cli.test", "mail-from from@test", "rcpt-to to@test"}));
}

// Files go out as base64 parts: 46 bytes make a line of 60 characters and
// one of 4 ending in "=="; 45 bytes exactly one line without padding.
TEST(TSmtpCliTest, AttachmentsMakeAMultipartMessage)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TempDir dir;
    std::string binary;
    // Bytes 0, 7, 14, … wrap around modulo 256, so the data covers many byte values, including
    // zero. 1000 bytes make 22 full 45-byte lines plus 10 bytes.
    for (int i = 0; i < 1000; ++i)
        binary += static_cast<char>((i * 7) & 0xFF);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"small.bin", std::string(46, 'a')},
        {"exact.txt", std::string(45, 'b')},
        {"binary.dat", binary},
    };
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
        testsupport::writeFile(dir.file(name), bytes);
        paths.push_back(dir.file(name));
    }

    TSmtpCli client;
    ClientLog log;
    log.attach(client);
    client.SetHdrFrom("from@test");
    client.SetHdrTo("to@test");
    client.SetHdrSubject("files");
    client.SetCharSet("iso-8859-1");
    client.SetMailMessage({"See the files.", ".end"});
    client.SetEmailFiles(paths);
    std::vector<std::string> headerFileNames;
    // Only the first file gets a different shown name and type; the filename in its
    // Content-Disposition stays the real file name.
    client.OnAttachContentType = [](TSmtpCli*, int n, std::string& name, std::string& type) {
        if (n == 0) {
            name = "shown.bin";
            type = "image/png";
        }
    };
    // Called once per file with the full path as given. The second part gets an extra header line.
    client.OnAttachHeader = [&](TSmtpCli*, int n, const std::string& fileName,
                                std::deque<std::string>& lines) {
        headerFileNames.push_back(fileName);
        if (n == 1)
            lines.push_back("X-Part: two");
    };

    ASSERT_EQ(sendMessage(client, server, log), 0) << client.ErrorMessage();
    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_EQ(headerFileNames, paths);
    const std::vector<std::string> lines = crlfLines(server.message(1));

    // The header: its Content-Type folded onto two lines with the boundary.
    ASSERT_GE(lines.size(), 10u);
    // The first four header lines are not checked here.
    EXPECT_EQ(lines[4], "Mime-Version: 1.0");
    EXPECT_EQ(lines[5], "Content-Type: multipart/mixed;");
    std::smatch match;
    // The boundary's ten digits vary, so they are captured and reused for every part delimiter.
    ASSERT_TRUE(std::regex_match(lines[6], match,
                                 std::regex("\tboundary=\"(= Multipart Boundary [0-9]{10})\"")))
        << lines[6];
    const std::string boundary = match[1];
    EXPECT_TRUE(std::regex_match(lines[7], datePattern)) << lines[7];

    std::vector<std::string> expected = {
        "", "This is a multipart MIME message.", "", "--" + boundary,
        "Content-Type: text/plain; charset=\"iso-8859-1\"", "Content-Transfer-Encoding: 7bit", "",
        "See the files.", ".end"};
    const char* partNames[] = {"shown.bin", "exact.txt", "binary.dat"};
    const char* partTypes[] = {"image/png", "application/octet-stream", "application/octet-stream"};
    // The body starts right after the Date line at index 8.
    size_t at = 8;
    for (const std::string& line : expected) {
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++], line);
    }
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].first);
        std::vector<std::string> part = {"", "--" + boundary,
                                         std::string("Content-Type: ") + partTypes[f] + ";",
                                         std::string("\tname=\"") + partNames[f] + "\"",
                                         "Content-Transfer-Encoding: base64",
                                         "Content-Disposition: attachment;",
                                         "\tfilename=\"" + files[f].first + "\""};
        if (f == 1)
            part.push_back("X-Part: two");
        part.push_back("");
        for (const std::string& line : part) {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at++], line);
        }
        std::string encoded;
        // Each encoded line carries 45 bytes as 60 characters. 46 bytes: (46+44)/45 = 2 lines, the
        // last holding 1 byte, so (1+2)/3*4 = 4 characters. 45 bytes: 1 line of 60. 1000 bytes: 23
        // lines, the last holding 10 bytes, so 16 characters.
        const size_t lineCount = (files[f].second.size() + 44) / 45;
        for (size_t i = 0; i < lineCount; ++i) {
            ASSERT_LT(at, lines.size());
            const std::string& line = lines[at++];
            const size_t lastBytes = files[f].second.size() - 45 * (lineCount - 1);
            EXPECT_EQ(line.size(), i + 1 < lineCount ? 60u : (lastBytes + 2) / 3 * 4);
            encoded += line;
        }
        EXPECT_EQ(decodeBase64(encoded), files[f].second);
    }
    // After the last part only a blank line and the closing delimiter remain.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(at), lines.end()),
              (std::vector<std::string>{"", "--" + boundary + "--"}));
    // The 46-byte file: a full line, then one group of a single byte.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "YQ=="), lines.end());
}

TEST(TSmtpCliTest, EmailFilesMustExist)
{
    TempDir dir;
    testsupport::writeFile(dir.file("one"), "1");
    testsupport::writeFile(dir.file("two"), "2");
    TSmtpCli client;
    // Entries are trimmed of surrounding blanks, and empty or all-blank entries are dropped.
    client.SetEmailFiles({"  " + dir.file("one") + " ", "", " \t", dir.file("two")});
    EXPECT_EQ(client.EmailFiles(), (std::vector<std::string>{dir.file("one"), dir.file("two")}));

    try {
        client.SetEmailFiles({dir.file("two"), dir.file("missing"), dir.file("one")});
        FAIL() << "a missing file was taken";
    } catch (const SmtpException& e) {
        EXPECT_EQ(e.message(), "File not found '" + dir.file("missing") + "'");
    }
    // After the exception the list holds only the entry placed before the missing file; "one",
    // which came after it, is absent.
    EXPECT_EQ(client.EmailFiles(), std::vector<std::string>{dir.file("two")});
}

// An attachment that cannot be read while the message is sent must not
// leave a message cut short at the server: the connection is dropped before
// the final ".", the server keeps nothing, and the request fails.
TEST(TSmtpCliTest, AnUnreadableAttachmentDeliversNothing)
{
    struct Row {
        const char* name;
        bool removeBeforeSending;
    };
    const Row rows[] = {{"removed before sending", true}, {"read fails", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpServer server("Raw");
        RAVELIN_START_SERVER_OR_SKIP(server.process());
        TempDir dir;
        testsupport::writeFile(dir.file("gone.txt"), "soon gone");
        TSmtpCli client;
        ClientLog log;
        log.attach(client);
        client.SetMailMessage({"text"});
        // The kernel's view of the process memory exists as a file, but
        // reading it from offset 0 fails.
        client.SetEmailFiles({row.removeBeforeSending ? dir.file("gone.txt") : "/proc/self/mem"});
        if (row.removeBeforeSending)
            std::remove(dir.file("gone.txt").c_str());

        // The mail request reports 10004, and the error message starts with the server-style "500
        // EInOutError: " prefix.
        EXPECT_EQ(sendMessage(client, server, log), 10004);
        EXPECT_EQ(client.ErrorMessage().substr(0, 17), "500 EInOutError: ") << client.ErrorMessage();
        // Despite the failure the client returns to smtpReady, and the session closes exactly
        // once.
        EXPECT_EQ(client.State(), smtpReady);
        EXPECT_EQ(log.sessionClosed, 1);
        // The server has seen the end of the connection, without a message.
        EXPECT_EQ(std::find(log.commands.begin(), log.commands.end(), "."), log.commands.end());
        // The condition is never true, so this simply pumps for 200 ms to let the server handle
        // the dropped connection before its message count is read.
        pumpUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(server.messageCount(), 0);
    }
}

// A header line longer than a server takes is folded: the server takes the
// message, and no line of its header is over 998 octets. (Body lines are
// split below the servers' line limit instead, see the conversation's
// tests.)
TEST(TSmtpCliTest, LongHeaderLinesAreFolded)
{
    SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    TSmtpCli client;
    ClientLog log;
    log.attach(client);
    // Each header line arrives with size 1024. Replacing Subject makes a line of 9 + 1500 = 1509
    // characters.
    client.OnHeaderLine = [&](TCustomSmtpClient*, std::string& line, int size) {
        EXPECT_EQ(size, 1024);
        if (line.rfind("Subject: ", 0) == 0) {
            line = "Subject: " + std::string(1500, 's');
        }
    };
    client.SetMailMessage({"body"});

    EXPECT_EQ(sendMessage(client, server, log), 0);
    ASSERT_EQ(server.messageCount(), 1);
    const std::string stored = server.message(1);
    // Folded at the one blank, then at the limit.
    const std::string folded =
        "Subject:\r\n " + std::string(997, 's') + "\r\n " + std::string(1500 - 997, 's');
    EXPECT_NE(stored.find("\r\n" + folded + "\r\n"), std::string::npos) << stored.substr(0, 200);
}
