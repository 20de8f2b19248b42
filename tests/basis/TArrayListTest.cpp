/*
 * Exercises TArrayList, an indexed list of TMappedObject pointers that may or may not own its
 * elements. Tracked elements count their instances, and the TrackedTest fixture demands that count
 * be zero when each test ends. So every owning operation (deleteAt, remove, clear, destruction)
 * must free exactly once, and a non-owning list must free nothing. Further tests cover null and
 * index errors, addAll, clone, the binary form written through TFile, the text form, and the XML
 * hooks that refuse to work.
 */
#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "basis/TTextFile.h"
#include "tests/basis/CollectionTestObjects.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using collectiontest::Tracked;
using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Adds nothing of its own; it gives these tests their own suite name while keeping the fixture's
// leak check.
class TArrayListTest : public collectiontest::TrackedTest {};

TEST_F(TArrayListTest, KeepsInsertionOrderAndFindsByIdentity)
{
    TArrayList list(true);
    auto* a = new Tracked(1);
    EXPECT_EQ(list.add(a), 0);
    EXPECT_EQ(list.add(new Tracked(2)), 1);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.get(0), a);
    EXPECT_EQ(list.elementAt(1)->toString(), "#2");

    // An equal but distinct object. contains and remove compare addresses, so it is neither found
    // nor removed.
    const Tracked equalTwin(1);
    EXPECT_TRUE(list.contains(a));
    EXPECT_FALSE(list.contains(&equalTwin)) << "contains is by identity, not equality";
    EXPECT_FALSE(list.remove(&equalTwin));
}

TEST_F(TArrayListTest, OwningListFreesOnDeleteRemoveClearAndDestroy)
{
    {
        TArrayList list(true);
        for (int i = 0; i < 5; ++i)
            list.add(new Tracked(i));
        // Counting through the block: five are made, deleteAt frees one (4) and remove frees
        // another (3). update adds #9 (4) until replaced is reset (3), and clear frees the
        // remaining three (0).
        list.deleteAt(0);
        EXPECT_EQ(Tracked::alive, 4);
        EXPECT_TRUE(list.remove(list.get(0)));
        EXPECT_EQ(Tracked::alive, 3);

        // update hands the replaced element back unfreed.
        std::unique_ptr<TMappedObject> replaced(list.update(0, new Tracked(9)));
        EXPECT_EQ(Tracked::alive, 4);
        EXPECT_EQ(replaced->toString(), "#2");
        EXPECT_EQ(list.get(0)->toString(), "#9");
        replaced.reset();

        list.clear();
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_TRUE(list.isEmpty());
        // Added after clear so that the list's destructor must free it; the check after the block
        // then sees zero.
        list.add(new Tracked(7));
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(TArrayListTest, ListThatDoesNotOwnLeavesElementsAlone)
{
    // The elements live on the stack. The count stays 2 only if no list operation, the destructor
    // included, deletes them.
    Tracked a(1), b(2);
    {
        TArrayList list;
        EXPECT_FALSE(list.ownsObjects());
        list.add(&a);
        list.add(&b);
        list.deleteAt(0);
        list.remove(&b);
        list.add(&a);
        list.clear();
        list.add(&b);
    }
    EXPECT_EQ(Tracked::alive, 2);
}

TEST_F(TArrayListTest, Failures)
{
    TArrayList list;
    Tracked a(1);
    list.add(&a);
    try {
        list.add(nullptr);
        FAIL();
    } catch (const IllegalArgumentException& e) {
        EXPECT_EQ(e.message(), "TArrayList.add: Object is nil.");
    }
    try {
        list.update(0, nullptr);
        FAIL();
    } catch (const IllegalArgumentException& e) {
        EXPECT_EQ(e.message(), "TArrayList.update: Object is nil.");
    }
    // With one element the only valid index is 0, so both -1 and 1 are out of range. The size
    // check afterwards shows the failed calls changed nothing.
    for (int index : {-1, 1})
        EXPECT_THROW(list.get(index), EListError) << index;
    EXPECT_THROW(list.deleteAt(1), EListError);
    EXPECT_THROW(list.update(1, &a), EListError);
    EXPECT_EQ(list.size(), 1);
}

TEST_F(TArrayListTest, AddAllAppendsTheSameObjects)
{
    Tracked a(1), b(2), c(3);
    TArrayList first, second;
    first.add(&a);
    second.add(&b);
    second.add(&c);
    // The same pointers are appended, not copies. This call answers 2, and an empty source answers
    // -1.
    EXPECT_EQ(first.addAll(second), 2);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.get(2), &c);
    EXPECT_EQ(first.addAll(TArrayList()), -1);
}

TEST_F(TArrayListTest, CloneCopiesOwnedElementsAndSharesOthers)
{
    TArrayList owning(true);
    owning.add(new Tracked(1));
    auto copy = owning.clone();
    auto* list = dynamic_cast<TArrayList*>(copy.get());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->ownsObjects());
    // An owning list clones each element, so the copy holds a distinct but equal object and two
    // Tracked are alive. A non-owning clone shares the very pointer.
    EXPECT_NE(list->get(0), owning.get(0));
    EXPECT_TRUE(list->get(0)->equals(owning.get(0)));
    EXPECT_EQ(Tracked::alive, 2);
    copy.reset();

    Tracked shared(5);
    TArrayList plain;
    plain.add(&shared);
    auto plainCopy = plain.clone();
    EXPECT_EQ(static_cast<TArrayList&>(*plainCopy).get(0), &shared);
}

// A list of the texts "a" and "bc": count, then each with its class.
TEST_F(TArrayListTest, ObjectFileFormIsByteExactAndSkipsNonPersistentElements)
{
    TempDir dir;
    TArrayList list(true);
    list.add(new TString("a"));
    list.add(new TMappedObject());
    list.add(new TString("bc"));
    list.store(dir.file("list"));

    // The leading 45 is the frame length: 4 for the count, then each element as name length 4 +
    // "TString" 7 + its frame length 4 + string length 4 + text. That makes 20 for "a" and 21 for
    // "bc". The TMappedObject is not persistent and is neither counted nor written.
    const std::string expected = le32(45) + le32(2) + le32(7) + "TString" + le32(5) + le32(1) + "a" +
                                 le32(7) + "TString" + le32(6) + le32(2) + "bc";
    EXPECT_EQ(readFile(dir.file("list")), expected);

    auto loaded = createFromFile<TArrayList>(dir.file("list"));
    // Ownership is switched on so that the read elements are freed together with the list.
    loaded->setOwnsObjects(true);
    ASSERT_EQ(loaded->size(), 2);
    EXPECT_EQ(loaded->get(0)->toString(), "a");
    EXPECT_EQ(loaded->get(1)->toString(), "bc");
}

TEST_F(TArrayListTest, NestedCollectionsReadBackOwnTheirElements)
{
    TempDir dir;
    {
        TArrayList outer(true);
        auto* inner = new TArrayList(true);
        inner->add(new TString("x"));
        outer.add(inner);
        outer.store(dir.file("nested"));
    }
    TArrayList outer(true);
    outer.load(dir.file("nested"));
    ASSERT_EQ(outer.size(), 1);
    // The inner element was recreated from its stored class name, so it comes back as a
    // TArrayList.
    auto* inner = dynamic_cast<TArrayList*>(outer.get(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->ownsObjects()) << "nobody else could free what was read";
    EXPECT_EQ(inner->get(0)->toString(), "x");
}

TEST_F(TArrayListTest, CorruptFileLeavesNothingBehindInAListThatDoesNotOwn)
{
    TempDir dir;
    // Count 3, but only one string follows.
    const std::string body = le32(3) + le32(7) + "TString" + le32(5) + le32(1) + "a";
    // The outer frame length matches the body, so only the element count lies, and reading runs
    // out of data on the second element.
    testsupport::writeFile(dir.file("bad"), le32(static_cast<int32_t>(body.size())) + body);
    TArrayList list;
    EXPECT_THROW(list.load(dir.file("bad")), IOException);
    // The one element already read is not kept half-loaded in a list that would never free it.
    EXPECT_EQ(list.size(), 0);
}

TEST_F(TArrayListTest, WriteTextWritesClassNameElementsAndEmptyLine)
{
    TempDir dir;
    TArrayList list(true);
    list.add(new TString("one"));
    list.add(new TMappedObject());
    list.add(new TString("two"));
    list.storeText(dir.file("list.txt"));
    // The first line is the class name, then one line per persistent element (the TMappedObject is
    // skipped), then an empty line.
    EXPECT_EQ(readFile(dir.file("list.txt")), "TArrayList\none\ntwo\n\n");
}

TEST_F(TArrayListTest, XmlHooksAreNotImplementedAndNoFileAppears)
{
    TempDir dir;
    TArrayList list;
    try {
        list.storeXML(dir.file("list.xml"));
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.message(),
                  "TXMLPersistent.storeXML: (IllegalStateException) TArrayList.toXML not implemented!");
    }
    // The failure comes before the target file is created.
    EXPECT_FALSE(std::ifstream(dir.file("list.xml")).good());

    testsupport::writeFile(dir.file("in.xml"), "<list/>");
    try {
        list.loadXML(dir.file("in.xml"));
        FAIL();
    } catch (const IOException& e) {
        // loadXML wraps the error twice, so its own method name appears twice before the
        // IllegalStateException raised by fromXML.
        EXPECT_EQ(e.message(), "TXMLPersistent.loadXML: (IOException) TXMLPersistent.loadXML: "
                               "(IllegalStateException) TArrayList.fromXML not implemented!");
    }
}

} // namespace
