/*
 * Tests for TString. Equality is byte-exact and the hash is the sum of unsigned byte values. The
 * file also covers the static text helpers: case-insensitive search and prefix checks, character
 * removal, splitting, last-index search and zero padding. The object file form is the class name
 * followed by a frame holding the length-prefixed string. A last case checks that every value
 * class can be created from the registry by its lowercase name.
 */
#include "basis/TString.h"

#include "basis/TFile.h"
#include "basis/TInteger.h"
#include "basis/TStringCollection.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <vector>

using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Turns a split result into a vector so that it can be compared with the expected parts.
std::vector<std::string> linesOf(const TStringCollection& c)
{
    return c.getStrings();
}

TEST(TStringTest, EqualityIsByteExactAndHashIsTheUnsignedByteSum)
{
    const TString ab("Ab");
    const TString same("Ab");
    const TString lower("ab");
    const TInteger number(163);
    EXPECT_TRUE(ab.equals(&same));
    EXPECT_FALSE(ab.equals(&lower));
    EXPECT_FALSE(ab.equals(&number));
    EXPECT_FALSE(ab.equals(nullptr));
    // 'A' is 65 and 'b' is 98, so the hash is 163; the TInteger 163 above is still unequal,
    // because equality needs another TString.
    EXPECT_EQ(ab.hashCode(), 65 + 98);
    EXPECT_EQ(TString("").hashCode(), 0);
    // Bytes are summed as unsigned values, 255 + 128, so high bytes add to the hash instead of
    // lowering it.
    EXPECT_EQ(TString("\xff\x80").hashCode(), 255 + 128);
    EXPECT_EQ(ab.toString(), "Ab");

    const auto copy = ab.clone();
    EXPECT_NE(copy.get(), &ab);
    EXPECT_TRUE(ab.equals(copy.get()));
    EXPECT_STREQ(copy->className(), "TString");
}

TEST(TStringTest, ContainsIgnoreCaseAndRemoveChar)
{
    // The match ignores case anywhere in the text. An empty needle is found in any text, empty
    // text included, and a needle longer than the text is not found.
    EXPECT_TRUE(TString::containsIgnoreCase("Open Connection", "CONN"));
    EXPECT_TRUE(TString::containsIgnoreCase("abc", ""));
    EXPECT_TRUE(TString::containsIgnoreCase("", ""));
    EXPECT_FALSE(TString::containsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(TString::containsIgnoreCase("", "a"));

    // removeChar drops every occurrence, so removing CR turns CR LF line ends into LF; removing
    // every character leaves an empty string.
    EXPECT_EQ(TString::removeChar("a\r\nb\r\n", '\r'), "a\nb\n");
    EXPECT_EQ(TString::removeChar("xxx", 'x'), "");
    EXPECT_EQ(TString::removeChar("abc", 'z'), "abc");
}

// One startsWith check: the text, the prefix, whether case matters and the expected answer.
struct StartsWithCase {
    const char* s;
    const char* prefix;
    bool caseSensitive;
    bool expected;
};

TEST(TStringTest, StartsWith)
{
    const StartsWithCase cases[] = {
        {"Open connection", "open conn", false, true},
        {"Open connection", "open conn", true, false},
        {"Open connection", "Open conn", true, true},
        {"abc", "", true, true},
        {"", "", false, true},
        {"ab", "abc", false, false},
        {"ab", "abc", true, false},
        {"x@y", "X@", false, true},
        // Only ASCII letters change case.
        {"\xe4x", "\xc4X", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " / " + c.prefix);
        EXPECT_EQ(TString::startsWith(c.s, c.prefix, c.caseSensitive), c.expected);
        // startsWithIgnoreCase must give the same answer as startsWith with case sensitivity off.
        if (!c.caseSensitive) {
            EXPECT_EQ(TString::startsWithIgnoreCase(c.s, c.prefix), c.expected);
        }
    }
}

// One split: the input, the separator, whether blanks are dropped and the expected parts.
struct SplitCase {
    const char* s;
    char separator;
    bool dropBlanks;
    std::vector<std::string> parts;
};

TEST(TStringTest, Split)
{
    // With dropBlanks, blanks are removed even inside a part ("c d" becomes "cd") but tabs stay. A
    // trailing or leading separator yields an empty part, and empty input still gives one empty
    // part.
    const SplitCase cases[] = {
        {"a, b ,c d", ',', true, {"a", "b", "cd"}},
        {"a, b ,c d", ',', false, {"a", " b ", "c d"}},
        {"a,", ',', true, {"a", ""}},
        {",a", ',', true, {"", "a"}},
        {",,", ',', false, {"", "", ""}},
        {"", ',', true, {""}},
        {"", ' ', true, {""}},
        {"abc", ',', false, {"abc"}},
        {"a\t, b", ',', true, {"a\t", "b"}},
        // A blank separator with dropBlanks: runs separate once, trailing
        // blanks add nothing, leading blanks give one empty part.
        {"  a  b  ", ' ', true, {"", "a", "b"}},
        {"a b", ' ', true, {"a", "b"}},
        {" ", ' ', true, {""}},
        {"a   ", ' ', true, {"a"}},
        // Without dropBlanks every blank separates.
        {"a  b", ' ', false, {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + std::string(c.s) + "' by '" + c.separator + "'"
                     + (c.dropBlanks ? " dropping blanks" : ""));
        const auto parts = TString::split(c.s, c.separator, c.dropBlanks);
        // split returns a pointer, so a null result stops this case before its lines are read.
        ASSERT_NE(parts, nullptr);
        EXPECT_EQ(linesOf(*parts), c.parts);
    }
}

TEST(TStringTest, LastIndexOf)
{
    // Positions are 1-based and 0 means not found. The last "." in "a.b.c" is the 4th character,
    // and "aa" in "aaa" is found at 2 because matches may overlap. An empty needle gives 0.
    // "/usr/bin/ravcount" is 17 characters, so ".properties" starts at 18.
    const struct {
        const char* sub;
        const char* s;
        int32_t expected;
    } cases[] = {
        {".", "a.b.c", 4},  {".", "abc", 0},         {"ab", "abab", 3}, {"aa", "aaa", 2},
        {"abc", "abc", 1},  {"abcd", "abc", 0},      {"x", "", 0},      {"", "abc", 0},
        {".properties", "/usr/bin/ravcount.properties", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " in " + c.s);
        EXPECT_EQ(TString::lastIndexOf(c.sub, c.s), c.expected);
    }
}

TEST(TStringTest, ZeroPad)
{
    // zeroPad fills with zeros on the left up to the width and never cuts digits, so 1234 stays
    // whole at width 2. A minus sign counts toward the width and the zeros go before it, so -7 at
    // width 4 gives "00-7". A width of zero or less leaves the number as it is.
    const struct {
        int32_t number;
        int32_t width;
        const char* expected;
    } cases[] = {
        {7, 3, "007"},   {1234, 2, "1234"}, {0, 0, "0"},          {0, 2, "00"},
        {5, -3, "5"},    {12, 2, "12"},     {-7, 4, "00-7"},       {-7, 2, "-7"},
        {INT_MIN, 12, "0-2147483648"},      {INT_MAX, 1, "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " to " + std::to_string(c.width));
        EXPECT_EQ(TString::zeroPad(c.number, c.width), c.expected);
    }
}

TEST(TStringTest, StoresAsClassNameAndFramedString)
{
    TempDir dir;
    const std::string path = dir.file("text.bin");
    {
        TString abc("abc");
        TFile file(path, true, "");
        file.writeTPObject(abc);
    }
    // The class name comes with its 32-bit length, then a 7-byte frame: the 4-byte string length 3
    // plus the three characters.
    EXPECT_EQ(readFile(path), le32(7) + "TString" + le32(7) + le32(3) + "abc");

    TFile file(path, false, "");
    const auto back = file.readTPObject();
    ASSERT_NE(dynamic_cast<TString*>(back.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TString&>(*back).stringValue(), "abc");
}

TEST(TStringTest, RoundTripKeepsEveryByte)
{
    TempDir dir;
    const std::string path = dir.file("bytes.bin");
    // Six bytes, including a NUL, a CR LF and a high byte, built with an explicit length so that
    // the NUL does not end the string.
    const std::string value("a\0b\r\n\xff", 6);
    TString(value).store(path);
    TString empty;
    empty.store(dir.file("empty.bin"));
    // An empty string still writes its frame: a frame size of 4 that holds a zero length.
    EXPECT_EQ(readFile(dir.file("empty.bin")), le32(4) + le32(0));

    // createFromFile restores the value and records in fileName the path it read from.
    auto back = createFromFile<TString>(path);
    EXPECT_EQ(back->stringValue(), value);
    EXPECT_EQ(back->fileName, path);
}

} // namespace

namespace {

// Files name the classes they hold; every value class must be known by
// name (in any letter case) without the program having used it before.
TEST(TStringTest, ValueClassesAreRegisteredByName)
{
    // The names are lowered first, so the lookup must ignore case; the created object must report
    // the canonical spelling and be a TPObject.
    for (const char* name :
         {"TString", "TInteger", "TBoolean", "TTDateTime", "TStringCollection", "TTextFile"}) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto object = createRegisteredClass(lower);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_STREQ(object->className(), name);
        EXPECT_NE(dynamic_cast<TPObject*>(object.get()), nullptr) << name;
    }
}

} // namespace
