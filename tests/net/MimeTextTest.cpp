/*
 * Tests the smtp text helpers for outgoing mail: detecting bytes over 127 and valid UTF-8,
 * splitting a line into quoted-printable lines, turning header values into encoded words, and
 * encoding mailbox lists. Local decoders for base64, quoted-printable and folded header values
 * undo what the encoders produce. The round-trip tests can therefore check that decoding gives
 * back the input, and also that every produced line stays within its limit. Table-driven cases fix
 * the exact output at the edges of the 76-character line.
 */
#include "net/MimeText.h"

#include <gtest/gtest.h>

namespace {

// Undoes what the encoders do, for the round trips below.
std::string decodeBase64(const std::string& text)
{
    // The position of a character in this alphabet is its 6-bit value.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // value collects the decoded bits, and bits counts how many of them have not been written out
    // as a byte yet.
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        const size_t digit = alphabet.find(c);
        // Any character outside the alphabet, including the "=" padding, ends decoding. Fewer than
        // 8 pending bits are dropped, which is what the padding stands for.
        if (digit == std::string::npos)
            break; // "=" ends it
        // Older bits move out of the top of the unsigned value. Only the low bits+8 matter,
        // because each byte is masked with 0xFF.
        value = value << 6 | static_cast<unsigned>(digit);
        bits += 6;
        // Once 8 or more bits are pending, the top 8 become a byte. For example, four digits give
        // 6, 12, 10 and 8 pending bits, so the first produces no byte and the next three produce
        // one each.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Joins the lines with nothing in between, because they are pieces of one encoded line. A trailing
// "=" is a soft break and is dropped.
std::string decodeQuotedPrintable(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '=') {
                text += line[i];
            } else if (i + 1 < line.size()) {
                // The two hex digits after "=" give the byte. Adding 2 here plus the loop's own
                // increment skips both digits.
                text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } // else a soft break: the line goes on
        }
    }
    return text;
}

// The lines of a folded header value.
std::vector<std::string> foldedLines(const std::string& value)
{
    // Splits the value at each CRLF. The piece after the last fold is always added, so an empty
    // value gives one empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t fold; (fold = value.find("\r\n", start)) != std::string::npos; start = fold + 2)
        lines.push_back(value.substr(start, fold - start));
    lines.push_back(value.substr(start));
    return lines;
}

// Each case checks hasEightBit and isUtf8 on their own. Eight-bit text is valid UTF-8 only when it
// is well formed, which rules out overlong forms, surrogates, values above U+10FFFF, cut sequences
// and lone continuation bytes.
TEST(MimeTextTest, EightBitAndUtf8)
{
    struct {
        const char* name;
        std::string text;
        bool eightBit, utf8;
    } cases[] = {
        {"ascii", "plain text\t~", false, true},
        {"empty", "", false, true},
        {"two-byte character", "Gr\xC3\xBC\xC3\x9F" "e", true, true},
        {"four-byte character", "\xF0\x9F\x98\x80", true, true},
        {"latin-1", "Gr\xFC\xDF" "e", true, false},
        {"overlong slash", "\xC0\xAF", true, false},
        {"surrogate", "\xED\xA0\x80", true, false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", true, false},
        {"cut sequence", "ab\xC3", true, false},
        {"lone continuation byte", "\x80", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(smtp::hasEightBit(c.text), c.eightBit) << c.name;
        EXPECT_EQ(smtp::isUtf8(c.text), c.utf8) << c.name;
    }
    // The vector overload is true when any line has a byte over 127.
    EXPECT_FALSE(smtp::hasEightBit(std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(smtp::hasEightBit(std::vector<std::string>{"a", "\xC3\xBC"}));
}

TEST(MimeTextTest, QuotedPrintableLines)
{
    // The cases below place text against the 76-character limit. 77 a's become 75 a's plus "=" (76
    // characters) and then "aa". 74 a's followed by an escaped character break after 74, because a
    // three-character escape is never split. 73 a's plus "=3D" is exactly 76 and needs no break,
    // while 74 plus 3 would be 77 and so breaks.
    const std::string a74(74, 'a'), a75(75, 'a'), a76(76, 'a');
    struct {
        const char* name;
        std::string line;
        std::vector<std::string> expected;
    } cases[] = {
        {"ascii stays", "Error 10061 @ host", {"Error 10061 @ host"}},
        {"utf-8 and equals sign", "Gr\xC3\xBC\xC3\x9F" "e = 5", {"Gr=C3=BC=C3=9Fe =3D 5"}},
        {"blank at the end", "end ", {"end=20"}},
        {"tab at the end", "end\t", {"end=09"}},
        {"blanks inside", "a \t b", {"a \t b"}},
        {"control byte", "a\x01" "b\x7F", {"a=01b=7F"}},
        {"empty", "", {""}},
        {"exactly 76", a76, {a76}},
        {"77 breaks softly", a76 + "a", {a75 + "=", "aa"}},
        {"an escape is never split", a74 + "\xC3\xBC", {a74 + "=", "=C3=BC"}},
        {"an escape fills the line", std::string(73, 'a') + "=", {std::string(73, 'a') + "=3D"}},
        {"an escape one over", a74 + "=", {a74 + "=", "=3D"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(smtp::quotedPrintableLines(c.line), c.expected) << c.name;
}

// Every byte value, at every position against the line limit: lines stay
// within 76 characters, soft breaks end in "=", and decoding gives the line.
TEST(MimeTextTest, QuotedPrintableRoundTripsAtEveryOffset)
{
    // Prefixes from 60 to 80 move the test byte across the 76-character boundary. Stepping by 7
    // samples 37 byte values from 0 to 252.
    for (size_t prefix = 60; prefix <= 80; ++prefix) {
        for (int byte = 0; byte < 256; byte += 7) {
            // The byte appears twice, once inside the line and once at its end, where a blank or
            // tab must also be escaped.
            const std::string line = std::string(prefix, 'x') + static_cast<char>(byte) + "tail " +
                                     static_cast<char>(byte);
            const std::vector<std::string> lines = smtp::quotedPrintableLines(line);
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_LE(lines[i].size(), smtp::quotedPrintableLineLength) << prefix << " " << byte;
                if (i + 1 < lines.size()) {
                    // Every line but the last must end in a soft break.
                    EXPECT_EQ(lines[i].back(), '=');
                }
                for (const char c : lines[i])
                    EXPECT_TRUE(c >= 33 || c == ' ' || c == '\t') << prefix << " " << byte;
            }
            EXPECT_EQ(decodeQuotedPrintable(lines), line) << prefix << " " << byte;
        }
    }
}

// The second argument is the length of the line already taken up before the value. Plain ASCII
// passes through unchanged. Eight-bit text gets a UTF-8 word when it is valid UTF-8 and an
// ISO-8859-1 word when it is not.
TEST(MimeTextTest, EncodedWords)
{
    EXPECT_EQ(smtp::encodedWords("plain subject", 9), "plain subject");
    EXPECT_EQ(smtp::encodedWords("Gr\xC3\xBC\xC3\x9F" "e", 9), "=?UTF-8?B?R3LDvMOfZQ==?=");
    EXPECT_EQ(smtp::encodedWords("\xFC" "ber", 9), "=?ISO-8859-1?B?/GJlcg==?=");
}

// Long values fold into words of whole characters on lines of at most 76
// characters, the first line with its header name; the words give back the
// value.
TEST(MimeTextTest, LongEncodedWordsFoldAtCharacterBoundaries)
{
    // The four characters take 2, 3, 4 and 1 bytes. Cycling through them makes word boundaries
    // meet every character width.
    const std::string characters[] = {"\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a"};
    for (size_t prefix : {9u, 40u, 70u}) {
        for (size_t count : {1u, 13u, 14u, 100u, 400u}) {
            std::string value;
            for (size_t i = 0; i < count; ++i)
                value += characters[i % 4];
            const std::vector<std::string> lines = foldedLines(smtp::encodedWords(value, prefix));
            // With no room after the name, the first word folds too.
            const size_t first = lines[0].empty() ? 1 : 0;
            EXPECT_EQ(first == 1, prefix == 70);
            std::string decoded;
            for (size_t i = first; i < lines.size(); ++i) {
                std::string word = lines[i];
                // Each continuation line starts with one blank of folding whitespace, which is
                // removed before the word is checked.
                if (i > 0) {
                    ASSERT_EQ(word[0], ' ');
                    word.erase(0, 1);
                }
                // Only the first line shares its space with the header name, so only that line
                // counts the prefix.
                EXPECT_LE(lines[i].size() + (i == 0 ? prefix : 0), smtp::encodedHeaderLineLength)
                    << prefix << " " << count << " " << i;
                ASSERT_EQ(word.substr(0, 10), "=?UTF-8?B?");
                ASSERT_EQ(word.substr(word.size() - 2), "?=");
                // Removing the 10-character "=?UTF-8?B?" head and the 2-character "?=" tail leaves
                // size minus 12 characters of base64.
                const std::string bytes = decodeBase64(word.substr(10, word.size() - 12));
                // Each word must decode to valid UTF-8 by itself, which shows that no character
                // was split between two words.
                EXPECT_TRUE(smtp::isUtf8(bytes)) << "a character torn at word " << i;
                decoded += bytes;
            }
            EXPECT_EQ(decoded, value) << prefix << " " << count;
        }
    }
}

// Only display names are encoded, and the quotes around an encoded name are dropped. A comma
// inside a quoted name does not split the list. A fold comes after a list comma, or between an
// encoded name and an address that would not fit on the same line.
TEST(MimeTextTest, EncodedMailboxes)
{
    struct {
        const char* name;
        std::string value;
        std::string expected;
    } cases[] = {
        {"ascii stays", "Ravelin <ravelin@example.org>", "Ravelin <ravelin@example.org>"},
        {"name encoded", "J\xC3\xB6rg <j@example.org>", "=?UTF-8?B?SsO2cmc=?= <j@example.org>"},
        {"quotes dropped", "\"J\xC3\xB6rg\" <j@example.org>", "=?UTF-8?B?SsO2cmc=?= <j@example.org>"},
        {"list", "a@example.org, J\xC3\xB6rg <j@example.org>, \"B, C\" <b@example.org>",
         "a@example.org,\r\n =?UTF-8?B?SsO2cmc=?= <j@example.org>, \"B, C\" <b@example.org>"},
        {"long address folds", "J\xC3\xB6rg <" + std::string(60, 'j') + "@example.org>",
         "=?UTF-8?B?SsO2cmc=?=\r\n <" + std::string(60, 'j') + "@example.org>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(smtp::encodedMailboxes(c.value, 6), c.expected) << c.name;
}

} // namespace
