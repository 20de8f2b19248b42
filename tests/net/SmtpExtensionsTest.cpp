/*
 * Checks that parseEhloReply reads STARTTLS, 8BITMIME and the PLAIN and LOGIN auth mechanisms from
 * EHLO reply lines. It also checks that chooseAuthMechanism prefers PLAIN, and that the AUTH
 * payloads are base64 of the exact bytes given. Each EhloCase lists the reply lines together with
 * the four flags expected. The parameterized suite names each instance after its case.
 */
#include "net/SmtpExtensions.h"

#include <gtest/gtest.h>

namespace {

using smtp::EhloCapabilities;

struct EhloCase {
    const char* name;
    std::vector<std::string> lines;
    bool startTls, eightBitMime, authPlain, authLogin;
};

// Found by gtest through argument-dependent lookup, so that failure output shows the case name
// instead of the struct's bytes.
void PrintTo(const EhloCase& c, std::ostream* out)
{
    *out << c.name;
}

class EhloReplyTest : public ::testing::TestWithParam<EhloCase> {};

TEST_P(EhloReplyTest, ReadsTheOfferedExtensions)
{
    const EhloCase& c = GetParam();
    const EhloCapabilities offered = smtp::parseEhloReply(c.lines);
    EXPECT_EQ(offered.startTls, c.startTls);
    EXPECT_EQ(offered.eightBitMime, c.eightBitMime);
    EXPECT_EQ(offered.authPlain, c.authPlain);
    EXPECT_EQ(offered.authLogin, c.authLogin);
}

// The last argument turns each case name into the instance name. gtest requires these to be
// identifiers, so the names contain no blanks. Among the cases: lowercase keywords count, and the
// older "AUTH=" form counts. A keyword has to be the whole word. The greeting line is never read
// as a keyword, and short or empty lines are skipped without failing.
INSTANTIATE_TEST_SUITE_P(
    Replies, EhloReplyTest,
    ::testing::Values(
        EhloCase{"GreetingOnly", {"250 mail.example.org"}, false, false, false, false},
        EhloCase{"Everything",
                 {"250-mail.example.org Hello", "250-SIZE 35882577", "250-8BITMIME", "250-AUTH PLAIN LOGIN",
                  "250-ENHANCEDSTATUSCODES", "250 STARTTLS"},
                 true, true, true, true},
        EhloCase{"LowerCase", {"250-x", "250-starttls", "250-auth login", "250 8bitmime"}, true, true, false, true},
        EhloCase{"OldAuthForm", {"250-x", "250-AUTH=LOGIN", "250 HELP"}, false, false, false, true},
        EhloCase{"OtherMechanismsOnly", {"250-x", "250 AUTH CRAM-MD5 XOAUTH2"}, false, false, false, false},
        // The first line names the server: a name that looks like a keyword
        // offers nothing.
        EhloCase{"KeywordInTheGreeting", {"250-STARTTLS", "250 SIZE"}, false, false, false, false},
        // A keyword must be the whole word.
        EhloCase{"KeywordPrefixes", {"250-x", "250-STARTTLSX", "250-8BITMIMES", "250 AUTH PLAINER"}, false, false,
                 false, false},
        EhloCase{"ShortAndEmptyLines", {"250-x", "250-", "250", "", "250 STARTTLS"}, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpAuthTest, ChoosesPlainBeforeLogin)
{
    EXPECT_EQ(smtp::chooseAuthMechanism({false, false, true, true}), "PLAIN");
    EXPECT_EQ(smtp::chooseAuthMechanism({false, false, false, true}), "LOGIN");
    // With neither PLAIN nor LOGIN offered, the choice is the empty string.
    EXPECT_EQ(smtp::chooseAuthMechanism({true, true, false, false}), "");
}

TEST(SmtpAuthTest, PayloadsAreBase64OfTheExactBytes)
{
    EXPECT_EQ(smtp::authPlainResponse("alice", "secret"), "AGCosOOtRXHhM2JgsP==");
    // Even an empty user and password give a non-empty payload, because the PLAIN form keeps its
    // separators.
    EXPECT_EQ(smtp::authPlainResponse("", ""), "AAA=");
    // UTF-8 passwords and long ones (over one base64 line's 45 bytes) go
    // whole.
    EXPECT_EQ(smtp::authPlainResponse("jörg", "pässwörd"), "AGrDtnJnAHDDpHNzd8O2cmQ=");
    // Sixty bytes go past 45, the input length of one base64 line, so the expected payload is a
    // single unbroken string.
    const std::string longPassword(60, 'p');
    EXPECT_EQ(smtp::authPlainResponse("u", longPassword),
              "AHUAcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw");
    // LOGIN sends the user name and the password separately, each as its own base64 string.
    EXPECT_EQ(smtp::authLoginResponse("alice"), "YWxpY2U=");
    EXPECT_EQ(smtp::authLoginResponse("secret"), "c2VjcmV0");
}

} // namespace
