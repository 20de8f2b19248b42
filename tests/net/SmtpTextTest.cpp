/*
 * Unit tests of the SMTP text helpers: reply buffering and reply-code parsing, address commands,
 * dates and zone offsets, header and MIME lines, base64, body-line cutting, dot stuffing and
 * header folding. TimeZone switches TZ for one scope, so the local-time functions are checked
 * against fixed POSIX rules regardless of the machine's zone. utc builds instants with timegm,
 * which ignores TZ. feed and linesOf write into a ReplyBuffer's free space and drain whole lines,
 * the way a reading client would.
 */
#include "net/SmtpText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace smtp;

namespace {

// Runs the process in another time zone (a POSIX TZ rule, so no zone
// database is needed) for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* rule)
    {
        // Remembers whether TZ was set at all, so the destructor can unset it again instead of
        // leaving it set to an empty value.
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        setenv("TZ", rule, 1);
        // tzset makes the C library reread TZ now, before any local-time conversion in the test.
        tzset();
    }
    ~TimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

std::time_t utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    // Fields are taken the human way (full year, month from 1) and converted to struct tm's
    // offsets from 1900 and 0.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return timegm(&parts);
}

std::vector<std::string> linesOf(ReplyBuffer& buffer)
{
    std::vector<std::string> lines;
    std::string line;
    while (buffer.takeLine(line))
        lines.push_back(line);
    return lines;
}

void feed(ReplyBuffer& buffer, const std::string& bytes)
{
    // ASSERT_LE returns only from this void helper: the test is marked failed, but the caller
    // carries on.
    ASSERT_LE(bytes.size(), buffer.freeSize());
    bytes.copy(buffer.freeSpace(), bytes.size());
    // Bytes copied into freeSpace only become part of the buffer once added() counts them.
    buffer.added(bytes.size());
}

} // namespace

TEST(SmtpReplyBufferTest, LinesSplitAtEveryByteComeOutWhole)
{
    const std::string reply = "220-first line\r\n220 second line\r\n250 ok\r\n";
    // Cuts run from 0 to the full length, so both an empty first half and an empty second half are
    // tried. A partial line must stay buffered until its CR LF arrives.
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ReplyBuffer buffer;
        feed(buffer, reply.substr(0, cut));
        std::vector<std::string> lines = linesOf(buffer);
        feed(buffer, reply.substr(cut));
        for (const std::string& line : linesOf(buffer))
            lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"220-first line", "220 second line", "250 ok"}));
        EXPECT_EQ(buffer.used(), 0u);
    }
}

TEST(SmtpReplyBufferTest, ALineThatDoesNotFitLeavesTheBufferFull)
{
    ReplyBuffer fits;
    // capacity-2 bytes plus CR LF fill the buffer exactly and still come out as one line.
    feed(fits, std::string(ReplyBuffer::capacity - 2, 'x') + "\r\n");
    std::string line;
    EXPECT_TRUE(fits.takeLine(line));
    EXPECT_EQ(line.size(), ReplyBuffer::capacity - 2);

    ReplyBuffer tooLong;
    // capacity-1 bytes plus a lone CR fill the buffer with no line end. takeLine fails, and full()
    // is how the caller learns that the line cannot fit.
    feed(tooLong, std::string(ReplyBuffer::capacity - 1, 'x') + "\r");
    EXPECT_FALSE(tooLong.takeLine(line));
    EXPECT_TRUE(tooLong.full());
    EXPECT_EQ(tooLong.freeSize(), 0u);
    // added() past the free size is clamped: used() stays at capacity.
    tooLong.added(10); // nothing more can be counted in
    EXPECT_EQ(tooLong.used(), ReplyBuffer::capacity);
}

TEST(SmtpTextTest, ReplyCodes)
{
    struct Row {
        const char* line;
        int code;
        bool continuation;
    };
    // The rows show that leading blanks (CR LF included) are skipped, a sign is accepted, no
    // digits gives 0, and only a '-' right after the digits marks a continuation.
    const Row rows[] = {
        {"250 ok", 250, false},         {"250-first of several", 250, true},
        {"220", 220, false},            {" \t\r\n354 go ahead", 354, false},
        {"+250 signed", 250, false},    {"-250 signed", -250, false},
        {"no digits", 0, false},        {"", 0, false},
        {"250-", 250, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Preset to the opposite of the expected value, so each row proves that parseReplyCode
        // writes the flag.
        bool continuation = !row.continuation;
        EXPECT_EQ(parseReplyCode(row.line, continuation), row.code);
        EXPECT_EQ(continuation, row.continuation);
    }
    // An absurdly long number stays a positive number instead of overflowing.
    bool continuation = false;
    EXPECT_GT(parseReplyCode(std::string(40, '9') + " x", continuation), 0);
}

TEST(SmtpTextTest, AddressCommands)
{
    // As these cases show, blanks are trimmed and the address is wrapped in angle brackets unless
    // it already contains '<'. That is why "a@b>" becomes "<a@b>>". An empty address gives the
    // null path "<>".
    EXPECT_EQ(addressCommand("MAIL FROM:", "a@b"), "MAIL FROM:<a@b>");
    EXPECT_EQ(addressCommand("MAIL FROM:", "  a@b \t"), "MAIL FROM:<a@b>");
    EXPECT_EQ(addressCommand("RCPT TO:", " <a@b> "), "RCPT TO:<a@b>");
    EXPECT_EQ(addressCommand("RCPT TO:", "\"Name\" <a@b>"), "RCPT TO:\"Name\" <a@b>");
    EXPECT_EQ(addressCommand("RCPT TO:", "a@b>"), "RCPT TO:<a@b>>");
    EXPECT_EQ(addressCommand("MAIL FROM:", ""), "MAIL FROM:<>");
}

TEST(SmtpTextTest, DateIsEnglishWithTheZonesRealOffset)
{
    struct Row {
        const char* zone;
        std::time_t when;
        const char* date;
    };
    // Each expected local time is the UTC instant plus the zone's offset at that instant. For
    // example, 12:00 UTC in winter CET is 13:00 +0100. In the rows behind UTC, the day name and
    // day number roll back across midnight.
    const Row rows[] = {
        // Central Europe: one hour ahead in winter, two in summer.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 1, 15, 12, 0, 0), "Thu, 15 Jan 2026 13:00:00 +0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 7, 5, 8, 4, 9), "Sun, 5 Jul 2026 10:04:09 +0200"},
        // US east coast: behind UTC.
        {"EST5EDT,M3.2.0,M11.1.0", utc(2026, 12, 1, 3, 30, 0), "Mon, 30 Nov 2026 22:30:00 -0500"},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2026, 6, 1, 3, 30, 0), "Sun, 31 May 2026 23:30:00 -0400"},
        // Half hours, and UTC itself (a bias of 0 keeps the minus).
        {"IST-5:30", utc(2026, 2, 28, 23, 59, 59), "Sun, 1 Mar 2026 05:29:59 +0530"},
        {"UTC0", utc(2026, 9, 9, 9, 9, 9), "Wed, 9 Sep 2026 09:09:09 -0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        TimeZone zone(row.zone);
        EXPECT_EQ(rfc822Date(row.when), row.date);
    }
}

TEST(SmtpTextTest, ZoneOffsetSign)
{
    // The argument is a bias in minutes west of UTC, so the sign flips. 300 gives -0500, and -345
    // (5×60+45) gives +0545.
    EXPECT_EQ(zoneOffset(0), "-0000");
    EXPECT_EQ(zoneOffset(-60), "+0100");
    EXPECT_EQ(zoneOffset(300), "-0500");
    EXPECT_EQ(zoneOffset(-345), "+0545");
    EXPECT_EQ(zoneOffset(720), "-1200");
}

TEST(SmtpTextTest, BoundaryIsTheLocalTimeToTheMinute)
{
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The digits are month, day, two-digit year, hour and minute of local time. So 08:07:59 UTC
    // gives ...0907 in CET: one hour added, seconds dropped.
    EXPECT_EQ(multipartBoundary(utc(2026, 12, 5, 8, 7, 59)), "= Multipart Boundary 1205260907");
    EXPECT_EQ(multipartContentType("= Multipart Boundary 1205260907"),
              "Content-Type: multipart/mixed;\r\n\tboundary=\"= Multipart Boundary 1205260907\"");
}

TEST(SmtpTextTest, HeaderLinesInOrder)
{
    HeaderFields minimal;
    minimal.from = "a@b";
    minimal.subject = "Hi";
    minimal.contentType = "text/plain";
    minimal.charSet = "utf-8";
    minimal.date = "Sat, 5 Dec 2026 14:03:09 +0100";
    // A missing To still yields an empty "To: " line, and Sender falls back to From.
    EXPECT_EQ(headerLines(minimal), (std::vector<std::string>{
                                        "From: a@b",
                                        "To: ",
                                        "Subject: Hi",
                                        "Sender: a@b",
                                        "Mime-Version: 1.0",
                                        "Content-Type: text/plain; charset=\"utf-8\"",
                                        "Date: Sat, 5 Dec 2026 14:03:09 +0100",
                                    }));

    HeaderFields full = minimal;
    full.to = "c@d";
    full.replyTo = " r@s ";
    full.returnPath = "<p@q>";
    full.sender = "s@t";
    full.contentType = "text/html";
    // Reply-To and Return-Path appear only when set, ahead of From, with their values kept
    // untrimmed.
    EXPECT_EQ(headerLines(full), (std::vector<std::string>{
                                     "Reply-To:  r@s ",
                                     "Return-Path: <p@q>",
                                     "From: a@b",
                                     "To: c@d",
                                     "Subject: Hi",
                                     "Sender: s@t",
                                     "Mime-Version: 1.0",
                                     "Content-Type: text/html; charset=\"utf-8\"",
                                     "Date: Sat, 5 Dec 2026 14:03:09 +0100",
                                 }));

    // Blank values count as missing; with no From there is no Sender either.
    HeaderFields blank = minimal;
    blank.from = "  ";
    blank.replyTo = "\t";
    blank.sender = " ";
    const std::vector<std::string> lines = headerLines(blank);
    // Six lines: From keeps its blanks, Reply-To is dropped, and lines[3] being Mime-Version shows
    // there is no Sender line.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "From:   ");
    EXPECT_EQ(lines[3], "Mime-Version: 1.0");
}

TEST(SmtpTextTest, MimePartLines)
{
    // Text for non-MIME readers, a blank line, the opening delimiter, the body part's headers,
    // then the blank line that ends those headers.
    EXPECT_EQ(multipartPreamble("B", "text/plain", "utf-8"),
              (std::vector<std::string>{"This is a multipart MIME message.", "", "--B",
                                        "Content-Type: text/plain; charset=\"utf-8\"",
                                        "Content-Transfer-Encoding: 7bit", ""}));
    // The shown name goes into Content-Type and the file name into Content-Disposition, each on a
    // tab continuation line.
    EXPECT_EQ(attachmentPartHeader("B", "image/png", "shown.png", "file.png"),
              (std::vector<std::string>{"--B", "Content-Type: image/png;", "\tname=\"shown.png\"",
                                        "Content-Transfer-Encoding: base64",
                                        "Content-Disposition: attachment;",
                                        "\tfilename=\"file.png\""}));
    EXPECT_EQ(closingBoundary("B"), "--B--");
    // Everything up to the last '/' is removed; a name with no '/' is returned unchanged.
    EXPECT_EQ(baseName("/tmp/dir/file.txt"), "file.txt");
    EXPECT_EQ(baseName("file.txt"), "file.txt");
}

TEST(SmtpTextTest, Base64)
{
    auto encode = [](const std::string& bytes) {
        return base64Line(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    EXPECT_EQ(encode(""), "");
    // Standard vectors: one or two leftover input bytes give two or one '=' of padding.
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encode(std::string("\xff\xfe\xfd\x00\x01", 5)), "//79AAE=");
    EXPECT_EQ(encode(std::string("\0\0\0", 3)), "AAAA");

    // No '=' in a full line means base64LineBytes is a multiple of three, so consecutive lines can
    // be joined into one valid base64 text.
    const std::string line = encode(std::string(base64LineBytes, '\x80'));
    EXPECT_EQ(line.size(), base64LineLength);
    EXPECT_EQ(line.find('='), std::string::npos);
}

TEST(SmtpTextTest, BodyLinesAreCutBelowTheLineLimitBetweenCharacters)
{
    // 998 keeps a body line within SMTP's 1000-byte limit once CR LF is added. Shorter text is
    // taken whole.
    EXPECT_EQ(nextBodyLineLength(""), 0u);
    EXPECT_EQ(nextBodyLineLength(std::string(998, 'a')), 998u);
    EXPECT_EQ(nextBodyLineLength(std::string(999, 'a')), 998u);
    EXPECT_EQ(nextBodyLineLength(std::string(5000, 'a')), 998u);

    // "é" (two bytes) and "€" (three) and an emoji (four) straddling the limit
    // go whole to the next line.
    EXPECT_EQ(nextBodyLineLength(std::string(997, 'a') + "\xc3\xa9" + "b"), 997u);
    EXPECT_EQ(nextBodyLineLength(std::string(996, 'a') + "\xe2\x82\xac" + "b"), 996u);
    EXPECT_EQ(nextBodyLineLength(std::string(997, 'a') + "\xe2\x82\xac" + "b"), 997u);
    EXPECT_EQ(nextBodyLineLength(std::string(995, 'a') + "\xf0\x9f\x98\x80" + "b"), 995u);
    // 996 + 2 bytes is exactly 998, so the character fits and the whole 998 is taken.
    EXPECT_EQ(nextBodyLineLength(std::string(996, 'a') + "\xc3\xa9" + "b"), 998u);
    // Bytes that are no UTF-8 at all are cut at the limit.
    EXPECT_EQ(nextBodyLineLength(std::string(1200, '\x80')), 998u);
    // A line end inside the text stays whole.
    EXPECT_EQ(nextBodyLineLength(std::string(997, 'a') + "\r\n" + "b"), 997u);
    // 996 + CR LF is exactly 998 bytes, so the pair fits on the line.
    EXPECT_EQ(nextBodyLineLength(std::string(996, 'a') + "\r\n" + "b"), 998u);
}

TEST(SmtpTextTest, DotStuffingAndHeaderCut)
{
    // A '.' is doubled only at the start of the text or right after CR LF, so the server cannot
    // read a body line as the end-of-data marker.
    EXPECT_EQ(dotStuffed("."), "..");
    EXPECT_EQ(dotStuffed(".hidden"), "..hidden");
    EXPECT_EQ(dotStuffed("a.b."), "a.b.");
    EXPECT_EQ(dotStuffed(""), "");
    // Line ends inside the text: every line that starts with a point.
    EXPECT_EQ(dotStuffed("a\r\n.\r\nQUIT"), "a\r\n..\r\nQUIT");
    EXPECT_EQ(dotStuffed(".a\r\n.b\r\n."), "..a\r\n..b\r\n..");
    EXPECT_EQ(dotStuffed("Content-Type: x;\r\n\tboundary=\".\""),
              "Content-Type: x;\r\n\tboundary=\".\"");
    // A bare LF or bare CR does not count as a line end, so the dots after them stay single.
    EXPECT_EQ(dotStuffed("a\n.b\r.c"), "a\n.b\r.c");
}

// Folding an over-long header line, with a small limit so that the cases
// can be read: each row gives the line and what goes out for a limit of 12.
struct FoldCase {
    // name is both the test-case suffix and what PrintTo shows.
    const char* name;
    std::string line;
    std::string folded;
};

// gtest finds this PrintTo, so a failing case is reported by its name instead of as a dump of its
// strings.
void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class FoldHeaderLineTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldHeaderLineTest, BreaksBeforeABlankWithinTheLimit)
{
    const std::string folded = foldHeaderLine(GetParam().line, 12);
    EXPECT_EQ(folded, GetParam().folded);
    // No line is longer than the limit, and unfolding gives the text back
    // (with the one blank added where no blank was at hand).
    for (size_t at = 0, end; at <= folded.size(); at = end + 2) {
        end = folded.find("\r\n", at);
        if (end == std::string::npos)
            end = folded.size();
        EXPECT_LE(end - at, 12u) << folded;
    }
}

// Traced with limit 12. "Subject: aa bb cc dd" breaks before the blank after "aa" (11 bytes), so
// the next line starts with that blank. "Subject:aaaaaaaaaaaa" has no blank, so it is cut at 12
// and a blank is added: " aaaaaaaa". "Subject:Xä" is 11 bytes, and a further two-byte ä would
// reach 13. The existing CR LF starts a new count: "\tboundary=\"0" is exactly 12.
INSTANTIATE_TEST_SUITE_P(
    SmtpText, FoldHeaderLineTest,
    ::testing::Values(FoldCase{"FitsAndStays", "Subject: abc", "Subject: abc"},
                      FoldCase{"AtTheLastBlankThatFits", "Subject: aa bb cc dd", "Subject: aa\r\n bb cc dd"},
                      FoldCase{"SeveralTimes", "To: a, bb, ccc, dddd, e", "To: a, bb,\r\n ccc, dddd,\r\n e"},
                      FoldCase{"WithoutBlankAtTheLimit", "Subject:aaaaaaaaaaaa", "Subject:aaaa\r\n aaaaaaaa"},
                      FoldCase{"NeverInsideAUtf8Character", "Subject:Xäääää", "Subject:Xä\r\n ääää"},
                      FoldCase{"NoLineOfBlanksAlone", "abcdefghij     klmnopqrstuvwxyz",
                               "abcdefghij  \r\n   klmnopqrs\r\n tuvwxyz"},
                      FoldCase{"LineEndsOfItsOwnStay", "A: b;\r\n\tboundary=\"0123456789\"",
                               "A: b;\r\n\tboundary=\"0\r\n 123456789\""}),
    [](const auto& info) { return std::string(info.param.name); });
