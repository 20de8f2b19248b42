/*
 * Tests for THashSet and its string subclass TStringSet. Elements are enumerated by bucket, and by
 * insertion order within a bucket. When an add would push the load above the load factor, the
 * capacity doubles and the elements are rehashed. An owning set frees the objects it removes,
 * rejects or clears, while a set that does not own its objects never frees them. Tests derive from
 * TrackedTest so they can count live Tracked objects through Tracked::alive and check ownership.
 * The remaining tests cover argument checks, one-way equality, hash sums, cloning, string
 * collections and the object-file round trip.
 */
#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/THashSet.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "basis/TStringSet.h"
#include "tests/basis/CollectionTestObjects.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cmath>
#include <vector>

using collectiontest::Tracked;
using testsupport::TempDir;

namespace {

class THashSetTest : public collectiontest::TrackedTest {};

// Collects each element's text in the set's enumeration order, so a test can compare the order as
// a whole vector.
std::vector<std::string> texts(const THashSet& set)
{
    std::vector<std::string> result;
    for (const TMappedObject* element : set.elements())
        result.push_back(element->toString());
    return result;
}

TEST_F(THashSetTest, EnumeratesByBucketThenInsertionOrder)
{
    TStringSet set;
    // Byte sums: "b" 98 -> bucket 18, "a" 97 -> 17, "u" 117 -> 17.
    set.add("b");
    set.add("a");
    set.add("u");
    // Bucket 17 comes before bucket 18, and inside bucket 17 "a" was added before "u", so the
    // order is a, u, b.
    EXPECT_EQ(texts(set), (std::vector<std::string>{"a", "u", "b"}));
    auto list = set.toList();
    // The list only points at the set's elements, so it must not own them or they would be freed
    // twice.
    EXPECT_FALSE(list->ownsObjects());
    EXPECT_EQ(list->get(0)->toString(), "a");
}

// "A" (65) and "U" (85) share bucket 5 of 20; with 40 buckets "U" stays in 5
// and "A" moves to 25.
TEST_F(THashSetTest, SeventeenthElementDoublesTheBucketsAndReorders)
{
    TStringSet set;
    set.add("A");
    set.add("U");
    // Adds the 14 letters 'a' to 'n', which brings the set to 16 elements with no growth yet.
    for (char c = 'a'; c < 'a' + 14; ++c)
        set.add(std::string(1, c));
    ASSERT_EQ(set.size(), 16);
    EXPECT_EQ(set.bucketCount(), 20);
    auto before = texts(set);
    // Both letters sit in bucket 5, so insertion order decides and "A" comes first.
    EXPECT_LT(std::find(before.begin(), before.end(), "A"), std::find(before.begin(), before.end(), "U"));

    // This seventeenth add pushes the load past the factor, so the capacity doubles to 40 and
    // every element is rehashed.
    set.add("z");
    EXPECT_EQ(set.bucketCount(), 40);
    EXPECT_EQ(set.capacity(), 40);
    auto after = texts(set);
    // After the rehash "U" stays in bucket 5 while "A" moves to bucket 25, so their order flips.
    EXPECT_LT(std::find(after.begin(), after.end(), "U"), std::find(after.begin(), after.end(), "A"));
    for (const std::string& text : before)
        EXPECT_TRUE(set.contains(text)) << text;
}

TEST_F(THashSetTest, GivenCapacityGovernsGrowthButBucketsComeLater)
{
    // The given capacity of 4 decides when the set grows, but the set still starts with 20
    // buckets.
    THashSet set(4, true, 0.5);
    EXPECT_EQ(set.bucketCount(), 20);
    set.add(new Tracked(1));
    set.add(new Tracked(2));
    set.add(new Tracked(3)); // 2 / 4 = 0.5 is not above the load factor
    EXPECT_EQ(set.bucketCount(), 20);
    set.add(new Tracked(4)); // 3 / 4 > 0.5: capacity 8, rehashed into 8 buckets
    // Growth doubles the capacity to 8, and the rehash then uses the capacity as the bucket count.
    EXPECT_EQ(set.bucketCount(), 8);

    THashSet other(7, false, 1.0);
    // Clear rebuilds the buckets at the given capacity, so the count becomes 7 instead of the
    // starting 20.
    other.clear();
    EXPECT_EQ(other.bucketCount(), 7);
}

TEST_F(THashSetTest, MostNegativeHashCodeHasABucket)
{
    // INT_MIN has no positive negation in a 32-bit int, so its bucket is found through its
    // magnitude 2147483648.
    THashSet set(true);
    set.add(new Tracked(INT_MIN));
    set.add(new Tracked(-5));
    set.add(new Tracked(5));
    // The probe is a separate but equal object, which shows that lookup and removal compare by
    // equality, not by identity.
    const Tracked probe(INT_MIN);
    EXPECT_TRUE(set.contains(&probe));
    // 2147483648 mod 20 = 8, before the bucket of 5 and -5 (5).
    EXPECT_EQ(texts(set).back(), "#" + std::to_string(INT_MIN));
    // The owning set frees its own stored element; the probe on the stack is left alone.
    EXPECT_TRUE(set.remove(&probe));
    EXPECT_EQ(set.size(), 2);
}

TEST_F(THashSetTest, OwnershipOnAddRemoveClearAndDestroy)
{
    {
        THashSet owning(true);
        auto* first = new Tracked(1);
        owning.add(first);
        // Passing true as the second argument frees the rejected duplicate, so only the first
        // object stays alive.
        EXPECT_FALSE(owning.add(new Tracked(1), true)) << "the duplicate is freed";
        EXPECT_EQ(Tracked::alive, 1);
        const Tracked one(1), two(2);
        EXPECT_EQ(owning.find(&one), first);
        owning.add(new Tracked(2));
        EXPECT_TRUE(owning.remove(&two));
        EXPECT_FALSE(owning.remove(&two));
        // The stored Tracked(2) was freed by the successful remove; the second remove finds
        // nothing and frees nothing.
        EXPECT_EQ(Tracked::alive, 3); // first, one, two
        owning.clear();
        EXPECT_EQ(Tracked::alive, 2);
        // An element added after clear is freed by the destructor, which is why the count is 0
        // once the block ends.
        owning.add(new Tracked(3));
    }
    EXPECT_EQ(Tracked::alive, 0);

    Tracked a(1), duplicate(1);
    {
        THashSet plain;
        plain.add(&a);
        EXPECT_FALSE(plain.add(&duplicate));
        EXPECT_FALSE(plain.add(&a, true)) << "the stored object itself is never freed";
        plain.remove(&a);
        plain.add(&a);
    }
    // A set that does not own its objects freed neither the stored object nor the rejected
    // duplicate.
    EXPECT_EQ(Tracked::alive, 2);
}

TEST_F(THashSetTest, NilAndArgumentFailures)
{
    THashSet set;
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string message;
    };
    // Nil messages differ: add names itself in its message, while contains, find and remove share
    // one text. The load factor must lie within 0.1 to 1, NaN included as a failure, and the
    // capacity must be at least 1.
    const std::vector<Case> cases = {
        {"add", [&] { set.add(nullptr); }, "THashSet.add: Given object is nil."},
        {"contains", [&] { set.contains(nullptr); }, "THashSet: Given object is nil."},
        {"find", [&] { set.find(nullptr); }, "THashSet: Given object is nil."},
        {"remove", [&] { set.remove(nullptr); }, "THashSet: Given object is nil."},
        {"load factor low", [] { THashSet s(20, false, 0.09); },
         "THashSet: The load factor must be a double between 0.1 and 1."},
        {"load factor high", [] { THashSet s(20, false, 1.01); },
         "THashSet: The load factor must be a double between 0.1 and 1."},
        {"load factor NaN", [] { THashSet s(20, false, std::nan("")); },
         "THashSet: The load factor must be a double between 0.1 and 1."},
        {"capacity 0", [] { THashSet s(0, false, 0.75); }, "THashSet: The capacity must be bigger then 1."},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            // This line is reached only when the action threw nothing.
            ADD_FAILURE() << c.name;
        } catch (const IllegalArgumentException& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
    // Both bounds of the load-factor range are accepted, and so is a capacity of 1.
    THashSet edges(1, false, 0.1);
    THashSet upper(1, false, 1.0);
    EXPECT_EQ(edges.loadFactor(), 0.1);
}

TEST_F(THashSetTest, EqualityHashAndCopy)
{
    TStringSet a, b;
    for (const char* t : {"x", "y"}) {
        a.add(t);
        b.add(t);
    }
    EXPECT_TRUE(a.equals(&b));
    // The set's hash code is the sum of its elements' hash codes; a TString hashes to its byte
    // sum, so 120 + 121 = 241.
    EXPECT_EQ(a.hashCode(), 'x' + 'y');
    b.add("z");
    // The receiver must contain every element of the argument, and "z" is missing from a.
    EXPECT_FALSE(a.equals(&b));
    EXPECT_TRUE(b.equals(&a)) << "equality looks one way: b contains all of a";

    THashSet plain;
    TString x("x"), y("y");
    plain.add(&x);
    plain.add(&y);
    // A plain set holding equal strings passes, but a string set only accepts another string set
    // as equal.
    EXPECT_TRUE(plain.equals(&a)) << "a string set is a hash set";
    EXPECT_FALSE(a.equals(&plain)) << "a plain hash set is no string set";

    auto copy = a.clone();
    auto* copied = dynamic_cast<TStringSet*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->ownsObjects());
    EXPECT_TRUE(copied->equals(&a));
    // The clone owns copies of the strings, so the same key finds different objects in the two
    // sets.
    EXPECT_NE(copied->find(&x), a.find(&x));

    // The hash code sums with wrap-around.
    THashSet big(true);
    big.add(new Tracked(INT_MAX));
    big.add(new Tracked(1));
    // INT_MAX + 1 wraps to INT_MIN rather than failing.
    EXPECT_EQ(big.hashCode(), INT_MIN);
}

TEST_F(THashSetTest, StringSetOperations)
{
    TStringSet set;
    EXPECT_TRUE(set.add("k"));
    EXPECT_FALSE(set.add("k"));
    EXPECT_EQ(set.size(), 1);
    EXPECT_TRUE(set.contains("k"));
    // String lookup is case-sensitive.
    EXPECT_FALSE(set.contains("K"));

    // The collection splits its text at CRLF into "a" and "b", so the set grows from 1 to 3.
    set.addAll(TStringCollection("a\r\nb"));
    EXPECT_EQ(set.size(), 3);
    EXPECT_TRUE(set.remove("a"));
    EXPECT_FALSE(set.remove("a"));

    THashSet mixed;
    TString p("p"), q("q");
    Tracked odd(1000); // bucket 0: enumerated before "p" (112 -> 12) and "q"
    mixed.add(&p);
    mixed.add(&q);
    TStringSet target;
    // addStrings copies the TString elements of a plain set into this string set.
    target.addStrings(mixed);
    EXPECT_EQ(target.size(), 2);
    mixed.add(&odd);
    TStringSet failing;
    try {
        failing.addStrings(mixed);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_EQ(e.message(), "TStringSet.addStrings: Illegal object: Tracked.");
    }
    // The Tracked object comes first in bucket 0, so the exception is thrown before any string is
    // added.
    EXPECT_EQ(failing.size(), 0);
}

TEST_F(THashSetTest, StringCollectionFromASet)
{
    try {
        // makeStringCollection rejects a nil set with IllegalArgumentException.
        makeStringCollection(nullptr);
        FAIL();
    } catch (const IllegalArgumentException& e) {
        EXPECT_EQ(e.message(), "TStringCollection.<init>: HashSet mustn't be nil.");
    }
    THashSet set;
    TString b("b"), a("a");
    Tracked other(3);
    set.add(&b);
    set.add(&other);
    set.add(&a);
    auto lines = makeStringCollection(&set);
    // The Tracked element is left out, and the strings keep set order ("a" in bucket 17 before "b"
    // in bucket 18), each line ending in CRLF.
    EXPECT_EQ(lines->getText(), "a\r\nb\r\n");
}

TEST_F(THashSetTest, ObjectFileRoundTrip)
{
    TempDir dir;
    {
        TStringSet set;
        for (const char* t : {"one", "two", "three"})
            set.add(t);
        // The first set is destroyed when the block ends, so the loaded set must rebuild all three
        // strings from the file alone.
        set.store(dir.file("set"));
    }
    TStringSet loaded;
    loaded.load(dir.file("set"));
    EXPECT_EQ(loaded.size(), 3);
    EXPECT_TRUE(loaded.contains("two"));
}

} // namespace
