/*
 * Tests for TStringTokenizer, which splits text on a set of delimiter characters and can return
 * each delimiter as a token of its own. The cases check that delimiter letters match in either
 * case and that the default set is tab, CR and blank but not LF. countTokens and hasMoreTokens
 * must look ahead without moving the position, and mark and resetToMark must return to a saved
 * position. Asking for a token past the last one raises NoSuchElementException.
 */
#include "basis/TStringTokenizer.h"

#include "basis/Exceptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Drains the tokenizer, so hasMoreTokens is false afterwards.
std::vector<std::string> allTokens(TStringTokenizer& tokenizer)
{
    std::vector<std::string> tokens;
    while (tokenizer.hasMoreTokens())
        tokens.push_back(tokenizer.nextToken());
    return tokens;
}

// One tokenizing case; an empty delimiter string means no delimiters at all, which is not the same
// as nullopt.
struct TokenCase {
    const char* name;
    std::string text;
    std::optional<std::string> delimiters; // none: the default set
    bool returnDelimiters;
    std::vector<std::string> tokens;
};

TEST(TStringTokenizerTest, Tokens)
{
    const TokenCase cases[] = {
        {"delimiters returned", "a, b", ",", true, {"a", ",", " b"}},
        {"delimiters dropped", "a, b", ",", false, {"a", " b"}},
        {"letters match either case", "aXb", "x", false, {"a", "b"}},
        {"delimiter letters in either case", "axbXc", "X", true, {"a", "x", "b", "X", "c"}},
        {"default set", "\t one  two\rthree ", std::nullopt, false, {"one", "two", "three"}},
        {"line feed is no default delimiter", "a\nb c", std::nullopt, false, {"a\nb", "c"}},
        {"only delimiters", "   ", std::nullopt, false, {}},
        {"empty text", "", std::nullopt, false, {}},
        {"no delimiters", "a b", "", false, {"a b"}},
        {"runs of delimiters returned one by one", ",,a", ",", true, {",", ",", "a"}},
        {"line ends", "a\r\n\r\nb\r\n", "\r\n", false, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tokenizer = c.delimiters
            ? TStringTokenizer(c.text, *c.delimiters, c.returnDelimiters)
            : TStringTokenizer(c.text);
        // countTokens is checked before draining and again afterwards, when it must be 0.
        EXPECT_EQ(tokenizer.countTokens(), static_cast<int32_t>(c.tokens.size()));
        EXPECT_EQ(allTokens(tokenizer), c.tokens);
        EXPECT_FALSE(tokenizer.hasMoreTokens());
        EXPECT_EQ(tokenizer.countTokens(), 0);
    }
}

TEST(TStringTokenizerTest, ExhaustedTokenizerRaises)
{
    TStringTokenizer blanks("   ");
    EXPECT_FALSE(blanks.hasMoreTokens());
    EXPECT_EQ(blanks.countTokens(), 0);
    try {
        blanks.nextToken();
        FAIL() << "no exception";
    } catch (const NoSuchElementException& e) {
        // The message ends with the whole source text, here three blanks, followed by a period.
        EXPECT_EQ(e.message(), "TStringTokenizer: No more tokens in:    .");
    }

    TStringTokenizer one("x");
    EXPECT_EQ(one.nextToken(), "x");
    EXPECT_THROW(one.nextToken(), NoSuchElementException);
}

TEST(TStringTokenizerTest, LookAheadDoesNotMove)
{
    TStringTokenizer tokenizer("a b c");
    EXPECT_EQ(tokenizer.nextToken(), "a");
    const size_t position = tokenizer.position();
    // After "a" is taken, two tokens remain; counting them and testing for more must leave the
    // position where it was.
    EXPECT_EQ(tokenizer.countTokens(), 2);
    EXPECT_TRUE(tokenizer.hasMoreTokens());
    EXPECT_EQ(tokenizer.position(), position);
    EXPECT_EQ(tokenizer.nextToken(), "b");
}

TEST(TStringTokenizerTest, MarkAndReset)
{
    TStringTokenizer tokenizer("a b c");
    // Positions are 1-based, so a fresh tokenizer stands at 1.
    EXPECT_EQ(tokenizer.position(), 1u);
    tokenizer.nextToken();
    tokenizer.mark();
    EXPECT_EQ(tokenizer.nextToken(), "b");
    // Looking ahead keeps the saved mark.
    EXPECT_TRUE(tokenizer.hasMoreTokens());
    EXPECT_EQ(tokenizer.countTokens(), 1);
    tokenizer.resetToMark();
    EXPECT_EQ(tokenizer.nextToken(), "b");
    EXPECT_EQ(tokenizer.nextToken(), "c");
}

TEST(TStringTokenizerTest, IsDelimiter)
{
    // isDelimiter takes a 1-based position. Position 2 holds ',', and position 3 holds 'B', which
    // matches 'b' in either case. Position 1 holds 'a', and 0, negative positions and positions
    // past the end are all false.
    const TStringTokenizer tokenizer("a,B", ",b");
    EXPECT_FALSE(tokenizer.isDelimiter(0));
    EXPECT_FALSE(tokenizer.isDelimiter(-5));
    EXPECT_FALSE(tokenizer.isDelimiter(1));
    EXPECT_TRUE(tokenizer.isDelimiter(2));
    EXPECT_TRUE(tokenizer.isDelimiter(3));
    EXPECT_FALSE(tokenizer.isDelimiter(4));
    EXPECT_EQ(TStringTokenizer::defaultDelimiters, "\t\r ");
}

} // namespace
