/*
 * Tests for TStringCollection, a list of strings that is built from text or filled one line at a
 * time. The cases check that text splits on CR, LF or CR LF and drops empty lines, and that
 * getText joins lines with CR LF after each one. They also check that indexes are bounds checked
 * and that equality holds only against another collection with the same lines. The object file
 * form is a count followed by length-prefixed strings, and a frame whose count is larger than its
 * bytes must fail to load.
 */
#include "basis/TStringCollection.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TInteger.h"
#include "basis/TString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;
using Lines = std::vector<std::string>;

namespace {

TEST(TStringCollectionTest, FromTextDropsEmptyLines)
{
    // Each case has a name for the trace, the input text and the lines expected after empty ones
    // are dropped.
    const struct {
        const char* name;
        std::string text;
        Lines lines;
    } cases[] = {
        {"CR LF and an empty line", "a\r\n\r\nb", {"a", "b"}},
        {"LF only", "one\ntwo\n", {"one", "two"}},
        {"CR only", "x\ry", {"x", "y"}},
        {"blanks and tabs stay", " a \t\r\n b", {" a \t", " b"}},
        {"empty", "", {}},
        {"line ends only", "\r\n\n\r", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TStringCollection(c.text).getStrings(), c.lines);
    }
    // getText ends every line with CR LF, the last one included, so the empty middle line is gone
    // and "a", "b" comes back as a CR LF after each.
    EXPECT_EQ(TStringCollection("a\r\n\r\nb").getText(), "a\r\nb\r\n");
}

TEST(TStringCollectionTest, ListOperations)
{
    TStringCollection c;
    EXPECT_EQ(c.size(), 0);
    EXPECT_EQ(c.getText(), "");
    // add and addEmpty return the index the new line took; duplicates are kept, so the second
    // "first" lands at index 2.
    EXPECT_EQ(c.add("first"), 0);
    EXPECT_EQ(c.addEmpty(), 1);
    EXPECT_EQ(c.add("first"), 2);
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(c.get(1), "");
    // appendTo returns the whole line after the append, so the second call builds on "second" and
    // yields "second!".
    EXPECT_EQ(c.appendTo(1, "second"), "second");
    EXPECT_EQ(c.appendTo(1, "!"), "second!");
    EXPECT_EQ(c.getText(), "first\r\nsecond!\r\nfirst\r\n");
    EXPECT_EQ(c.toString(), c.getText());

    std::vector<std::string> shown{"old"};
    // copyToStrings replaces the target's contents, so "old" disappears, and it returns the
    // collection itself.
    EXPECT_EQ(&c.copyToStrings(shown), &c);
    EXPECT_EQ(shown, (Lines{"first", "second!", "first"}));

    c.clear();
    EXPECT_EQ(c.size(), 0);
}

TEST(TStringCollectionTest, IndexOutsideTheListRaises)
{
    TStringCollection c;
    c.add("only");
    // -1 and the size itself are the nearest indexes outside a one-element list; get and appendTo
    // both reject them with EListError.
    for (const int32_t index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(c.get(index), EListError);
        EXPECT_THROW(c.appendTo(index, "x"), EListError);
    }
    EXPECT_EQ(c.get(0), "only");
}

TEST(TStringCollectionTest, EqualityByTextAndClone)
{
    TStringCollection ab;
    ab.add("a");
    ab.add("b");
    const TStringCollection same("a\nb");
    const TStringCollection other("a\nc");
    const TString text("a\r\nb\r\n");
    // same is built from LF-only text yet equals ab, so equality compares lines and not the source
    // text; a TString holding ab's text is still unequal.
    EXPECT_TRUE(ab.equals(&same));
    EXPECT_FALSE(ab.equals(&other));
    EXPECT_FALSE(ab.equals(&text));
    EXPECT_FALSE(ab.equals(nullptr));

    // The clone is independent: adding "c" to the original afterwards leaves the copy with two
    // lines.
    const auto copy = ab.clone();
    ab.add("c");
    const auto& copied = dynamic_cast<const TStringCollection&>(*copy);
    EXPECT_EQ(copied.getStrings(), (Lines{"a", "b"}));
}

TEST(TStringCollectionTest, FromSetElementsKeepsStringsInOrder)
{
    TString b("b");
    TInteger one(1);
    TString a("a");
    // fromElements keeps only the TString entries, in the order given; the TInteger and the null
    // pointer are skipped.
    const auto c = TStringCollection::fromElements({&b, &one, &a, nullptr});
    EXPECT_EQ(c->getStrings(), (Lines{"b", "a"}));

    try {
        // requireSet rejects null with an IllegalArgumentException whose message is checked word
        // for word; any non-null pointer passes.
        TStringCollection::requireSet(nullptr);
        FAIL() << "no exception";
    } catch (const IllegalArgumentException& e) {
        EXPECT_EQ(e.message(), "TStringCollection.<init>: HashSet mustn't be nil.");
    }
    EXPECT_NO_THROW(TStringCollection::requireSet(&a));
}

TEST(TStringCollectionTest, RoundTripThroughObjectFile)
{
    TempDir dir;
    const std::string path = dir.file("c.bin");
    {
        TStringCollection c;
        c.add("a");
        c.addEmpty();
        c.add("bc");
        TFile file(path, true, "");
        file.writeTPObject(c);
    }
    // The class name comes first with its 32-bit length, then the frame size 19: count (4) + "a"
    // framed (5) + the empty line (4) + "bc" framed (6). Then come the count 3 and each string as
    // its length plus its bytes.
    EXPECT_EQ(readFile(path), le32(17) + "TStringCollection" + le32(4 + 5 + 4 + 6) + le32(3)
                                  + le32(1) + "a" + le32(0) + le32(2) + "bc");

    TFile file(path, false, "");
    const auto back = file.readTPObject();
    const auto* c = dynamic_cast<TStringCollection*>(back.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getStrings(), (Lines{"a", "", "bc"}));
}

TEST(TStringCollectionTest, CorruptCountFailsAtTheEndOfTheFrame)
{
    TempDir dir;
    const std::string path = dir.file("bad.bin");
    // An 8-byte frame claims a billion strings, so loading must end in IOException once reading
    // passes the frame's end.
    testsupport::writeFile(path, le32(8) + le32(1'000'000'000) + le32(0));
    TStringCollection c;
    EXPECT_THROW(c.load(path), IOException);
}

} // namespace
