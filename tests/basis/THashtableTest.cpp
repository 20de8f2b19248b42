/*
 * Tests for THashtable, its string-keyed subclasses TStringtable and TProperties, and TMapEntry.
 * Keys are enumerated in bucket order. put returns nil for a new key and otherwise a caller-owned
 * copy of the replaced value. An owning table frees replaced and removed keys and values, while a
 * table that does not own them frees only its entries. The object-file form stores a table as its
 * entry set, the set as a nested list, and each entry as a nested object. The last tests use a
 * table as a class map while loading, so stored class names can be read as other registered
 * classes.
 */
#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/THashSet.h"
#include "basis/THashtable.h"
#include "basis/TMapEntry.h"
#include "basis/TProperties.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "basis/TStringSet.h"
#include "basis/TStringtable.h"
#include "tests/basis/CollectionTestObjects.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using collectiontest::Tracked;
using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

class THashtableTest : public collectiontest::TrackedTest {};

// Returns each key's text in the table's enumeration order.
std::vector<std::string> keyTexts(const THashtable& table)
{
    std::vector<std::string> result;
    auto keys = table.keys();
    for (const TMappedObject* key : keys->items())
        result.push_back(key->toString());
    return result;
}

TEST_F(THashtableTest, StringtableEnumeratesInBucketOrder)
{
    TStringtable table;
    table.put("b", new TString("B"));
    table.put("a", new TString("A"));
    table.put("u", new TString("U"));
    // The keys have the same byte sums as in the set test, so they come in the order a, u, b.
    EXPECT_EQ(keyTexts(table), (std::vector<std::string>{"a", "u", "b"}));
    EXPECT_EQ(table.keySet()->getText(), "a\r\nu\r\nb\r\n");
    auto values = table.values();
    // The values follow the key order, so index 2 holds the value of "b".
    EXPECT_EQ(values->get(2)->toString(), "B");
    EXPECT_FALSE(values->ownsObjects());
}

TEST_F(THashtableTest, PutAnswersNilForANewKeyAndACopyOfTheReplacedValue)
{
    THashtable table(true);
    auto* firstKey = new Tracked(1);
    // A new key has no previous value, so put returns nil.
    EXPECT_EQ(table.put(firstKey, new Tracked(10)), nullptr);
    EXPECT_EQ(Tracked::alive, 2);

    auto* secondKey = new Tracked(1);
    // An equal key replaces the entry; the table frees the old key and value and hands back a copy
    // of the old value.
    std::unique_ptr<TMappedObject> previous = table.put(secondKey, new Tracked(20));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->toString(), "#10");
    // The three live objects are secondKey, the value 20, and the returned copy.
    EXPECT_EQ(Tracked::alive, 3) << "old key and value freed, the copy is the caller's";
    EXPECT_EQ(table.size(), 1);
    // The stored key is now the new key object, not the first one.
    EXPECT_EQ(table.keys()->get(0), secondKey);
    EXPECT_EQ(table.get(secondKey)->toString(), "#20");
}

TEST_F(THashtableTest, PuttingTheStoredObjectsAgainFreesNothingTwice)
{
    THashtable table(true);
    auto* key = new Tracked(1);
    auto* value = new Tracked(2);
    table.put(key, value);
    // Key and value are the very objects already stored, so neither may be freed; the caller still
    // gets a copy of the value.
    auto previous = table.put(key, value);
    EXPECT_EQ(previous->toString(), "#2");
    EXPECT_EQ(table.get(key), value);
    // Putting a table into itself keeps one entry and frees nothing twice.
    table.putAll(table);
    EXPECT_EQ(table.size(), 1);
}

TEST_F(THashtableTest, MissingKeys)
{
    TStringtable table;
    table.put("x", new TString("1"));
    try {
        table.get("k");
        FAIL();
    } catch (const InvalidKeyException& e) {
        // get throws for a missing key, while containsKey and remove below report the miss
        // quietly.
        EXPECT_EQ(e.message(), "THashtable.get: Key: k not found.");
    }
    EXPECT_FALSE(table.containsKey("k"));
    EXPECT_TRUE(table.containsKey("x"));
    // remove answers nil for a missing key and changes nothing.
    EXPECT_EQ(table.remove("k"), nullptr);
    EXPECT_EQ(table.size(), 1);
}

TEST_F(THashtableTest, OwningTableFreesKeysAndValues)
{
    {
        THashtable table(true);
        for (int i = 0; i < 4; ++i)
            table.put(new Tracked(i), new Tracked(100 + i));
        const Tracked zero(0);
        // Removing key 0 frees the stored key 0 and value 100, and returns a copy of the value.
        std::unique_ptr<TMappedObject> removed = table.remove(&zero);
        EXPECT_EQ(removed->toString(), "#100");
        // The live objects are the probe, the returned copy, and the six remaining keys and
        // values.
        EXPECT_EQ(Tracked::alive, 1 + 1 + 6);
        removed.reset();
        table.clear();
        // Only the stack probe `zero` is still alive after clear.
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_TRUE(table.isEmpty());
        // This entry is freed by the destructor.
        table.put(new Tracked(7), new Tracked(8));
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(THashtableTest, TableThatDoesNotOwnFreesOnlyItsEntries)
{
    std::vector<std::unique_ptr<Tracked>> objects;
    for (int i = 0; i < 6; ++i)
        objects.push_back(std::make_unique<Tracked>(i));
    {
        THashtable table;
        table.put(objects[0].get(), objects[1].get());
        table.put(objects[2].get(), objects[3].get());
        table.put(objects[4].get(), objects[5].get());
        // The table does not own its objects: the removed value stays alive and the caller gets a
        // copy of it.
        auto copy = table.remove(objects[0].get());
        EXPECT_EQ(copy->toString(), "#1");
        copy.reset();
        // The value of objects[2] changes from objects[3] to objects[1], and the returned copy of
        // objects[3] is dropped.
        auto replaced = table.put(objects[2].get(), objects[1].get());
        replaced.reset();
        // The entry keyed by objects[4] is re-keyed to objects[0] and keeps its value objects[5].
        table.reput(objects[4].get(), objects[0].get());
        EXPECT_EQ(table.get(objects[0].get()), objects[5].get());
    }
    // None of the caller's six objects were freed by the table.
    EXPECT_EQ(Tracked::alive, 6);
    objects.clear();
}

TEST_F(THashtableTest, ReputRekeysAnEntry)
{
    TStringtable table;
    table.put("old", new TString("v"));
    table.put("other", new TString("w"));
    // The value "v" moves under the new key, and the old key is gone.
    table.reput("old", "new");
    EXPECT_FALSE(table.containsKey("old"));
    EXPECT_EQ(table.get("new")->toString(), "v");

    try {
        table.reput("missing", "x");
        FAIL();
    } catch (const InvalidKeyException& e) {
        EXPECT_EQ(e.message(), "THashtable.reput: Key missing does not exists in map.");
    }
    // A TStringtable owns its keys and values.
    EXPECT_TRUE(table.ownsObjects());

    // Onto a key that is taken: the moved entry goes, the stored one stays.
    table.reput("new", "other");
    // The moved entry with "v" is dropped, leaving only "other" with its value "w".
    EXPECT_EQ(table.size(), 1);
    EXPECT_EQ(table.get("other")->toString(), "w");
}

TEST_F(THashtableTest, KeysOfTheSameByteSumStayApart)
{
    // Every reordering of the same letters shares one hash code and so
    // one bucket; each key must still find its own value, also after
    // removals and re-keying.
    std::vector<std::string> keys;
    std::string letters = "abcdef";
    do
        keys.push_back(letters);
    while (std::next_permutation(letters.begin(), letters.end()));
    TStringtable table;
    for (size_t i = 0; i < keys.size(); ++i)
        table.put(keys[i], new TString(std::to_string(i)));
    // Every even index is removed, which leaves 360 entries.
    for (size_t i = 0; i < keys.size(); i += 2)
        table.remove(keys[i]);
    table.reput(keys[1], "fedcbaX");
    EXPECT_EQ(table.size(), static_cast<int32_t>(keys.size() / 2));
    EXPECT_EQ(table.get("fedcbaX")->toString(), "1");
    EXPECT_FALSE(table.containsKey(keys[1]));
    // Starts at 3 because key 1 was re-keyed.
    for (size_t i = 3; i < keys.size(); i += 2)
        EXPECT_EQ(table.get(keys[i])->toString(), std::to_string(i)) << keys[i];
    for (size_t i = 0; i < keys.size(); i += 2)
        EXPECT_FALSE(table.containsKey(keys[i])) << keys[i];
}

TEST_F(THashtableTest, NilFailures)
{
    THashtable table(true);
    Tracked key(1), value(2);
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"put nil key", [&] { table.put(nullptr, &value); }, "THashtable: Key and value mustn't equals nil."},
        {"put nil value", [&] { table.put(&key, nullptr); }, "THashtable: Key and value mustn't equals nil."},
        {"reput nil old", [&] { table.reput(nullptr, &key); }, "THashtable.reput: Old or new key not assigned."},
        {"reput nil new", [&] { table.reput(&key, nullptr); }, "THashtable.reput: Old or new key not assigned."},
        {"get nil", [&] { table.get(nullptr); }, "THashSet: Given object is nil."},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.name;
        } catch (const IllegalArgumentException& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
    // None of the failed puts left an entry behind.
    EXPECT_TRUE(table.isEmpty());
}

TEST_F(THashtableTest, IsEmptyExactlyWhenSizeIsZero)
{
    std::vector<std::unique_ptr<TAbstractCollection>> collections;
    collections.push_back(std::make_unique<TArrayList>(true));
    collections.push_back(std::make_unique<THashSet>(true));
    collections.push_back(std::make_unique<TStringSet>());
    collections.push_back(std::make_unique<THashtable>(true));
    collections.push_back(std::make_unique<TStringtable>());
    collections.push_back(std::make_unique<TProperties>());
    for (auto& collection : collections) {
        SCOPED_TRACE(collection->className());
        EXPECT_TRUE(collection->isEmpty());
        // THashSet also matches TStringSet; the last branch covers THashtable, TStringtable and
        // TProperties.
        if (auto* list = dynamic_cast<TArrayList*>(collection.get()))
            list->add(new TString("e"));
        else if (auto* set = dynamic_cast<THashSet*>(collection.get()))
            set->add(new TString("e"));
        else
            static_cast<THashtable&>(*collection).put(new TString("e"), new TString("v"));
        EXPECT_EQ(collection->size(), 1);
        EXPECT_FALSE(collection->isEmpty());
        collection->clear();
        EXPECT_TRUE(collection->isEmpty());
    }
}

TEST_F(THashtableTest, ValueSearchEqualityAndCopies)
{
    TProperties table;
    table.put("k", new TString("v"));
    table.put("j", new TString("w"));
    EXPECT_TRUE(table.contains("w"));
    // contains searches the values, so a key alone is not found.
    EXPECT_FALSE(table.contains("k")) << "values are searched, not keys";

    auto copy = table.clone();
    // A clone of a TProperties is a TStringtable.
    EXPECT_STREQ(copy->className(), "TStringtable");
    auto& copied = static_cast<TStringtable&>(*copy);
    EXPECT_TRUE(copied.equals(&table));
    EXPECT_EQ(copied.hashCode(), table.hashCode());
    // The table's hash code is the sum of its keys' hash codes, 107 + 106.
    EXPECT_EQ(copied.hashCode(), 'k' + 'j');
    // The clone holds copies, so the same key gives different value objects.
    EXPECT_NE(copied.get("k"), table.get("k"));
    EXPECT_EQ(copied.get("k")->toString(), "v");

    THashtable other(true);
    other.put(new TString("k"), new TString("other value"));
    other.put(new TString("j"), new TString("w"));
    // Entries compare by key only, so different values still count as equal.
    EXPECT_TRUE(other.equals(&table)) << "entries compare by key";
    // A list of the keys is not a table, so they are not equal.
    EXPECT_FALSE(other.equals(table.keys().get()));
}

TEST_F(THashtableTest, PutAllInsertsTheSameObjects)
{
    TStringtable source;
    source.put("a", new TString("1"));
    THashtable target;
    target.putAll(source);
    // putAll stores the source's own objects, so both tables return the same pointer for the same
    // key.
    EXPECT_EQ(target.get(source.keys()->get(0)), source.get("a"));
}

TEST_F(THashtableTest, MapEntry)
{
    {
        TMapEntry entry(new Tracked(1), new Tracked(2));
        EXPECT_EQ(entry.toString(), "key.toString: #1 value.toString: #2");
        // An entry's hash code is its key's hash code.
        EXPECT_EQ(entry.hashCode(), 1);
        TMapEntry sameKey(new Tracked(1), nullptr);
        // Entries compare by key, so an entry with no value equals one with a value.
        EXPECT_TRUE(entry.equals(&sameKey));
        // An entry with no value keeps the trailing space after the key part.
        EXPECT_EQ(sameKey.toString(), "key.toString: #1 ");
        EXPECT_EQ(TMapEntry(nullptr, new Tracked(3)).toString(), "value.toString: #3");
        auto copy = entry.clone();
        EXPECT_EQ(copy->toString(), entry.toString());
        // Five objects are alive: two in entry, one in sameKey and two in the clone; the temporary
        // entry with #3 has already freed its value.
        EXPECT_EQ(Tracked::alive, 5);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(THashtableTest, MapEntryObjectFileForm)
{
    TempDir dir;
    TMapEntry entry(new TString("k"), new TString("v"));
    entry.store(dir.file("entry"));
    const std::string value = le32(1) + le32(7) + "TString" + le32(5) + le32(1) + "v";
    const std::string key = le32(1) + le32(7) + "TString" + le32(5) + le32(1) + "k";
    // The file holds a total length, then the value, then the key. Each part is a presence flag 1,
    // then class-name length 7 and "TString", data length 5, then string length 1 and the text: 24
    // bytes each, 48 together.
    EXPECT_EQ(readFile(dir.file("entry")), le32(48) + value + key);

    TMapEntry keyOnly(new TString("k"), nullptr);
    keyOnly.store(dir.file("keyonly"));
    // An absent value is written as flag 0, so the file holds 4 + 24 = 28 bytes.
    EXPECT_EQ(readFile(dir.file("keyonly")), le32(28) + le32(0) + key);
    TMapEntry loaded;
    loaded.load(dir.file("keyonly"));
    EXPECT_EQ(loaded.value(), nullptr);
    EXPECT_EQ(loaded.key()->toString(), "k");
}

// A table is its entry set as one nested object; the set is its elements
// as one nested list; each element is a nested entry.
TEST_F(THashtableTest, ObjectFileFormNestsSetListAndEntries)
{
    // Builds one nested object: the class-name length, the name, the data length, then the data.
    const auto nested = [](const std::string& className, const std::string& data) {
        return le32(static_cast<int32_t>(className.size())) + className +
               le32(static_cast<int32_t>(data.size())) + data;
    };
    const auto text = [&](const std::string& value) {
        return nested("TString", le32(static_cast<int32_t>(value.size())) + value);
    };
    const std::string entry = nested("TMapEntry", le32(1) + text("v") + le32(1) + text("k"));
    // The table nests its entry set, the set nests a list, and the list holds a count of 1 and
    // then the entry.
    const std::string set = nested("THashSet", nested("TArrayList", le32(1) + entry));

    TempDir dir;
    TStringtable table;
    table.put("k", new TString("v"));
    table.store(dir.file("table"));
    // The top-level record is the data length and the data, with no class name.
    EXPECT_EQ(readFile(dir.file("table")), le32(static_cast<int32_t>(set.size())) + set);

    TStringSet strings;
    strings.add("s");
    strings.store(dir.file("set"));
    const std::string list = nested("TArrayList", le32(1) + text("s"));
    // A TStringSet is stored as its list only, with no THashSet wrapper.
    EXPECT_EQ(readFile(dir.file("set")), le32(static_cast<int32_t>(list.size())) + list);
}

TEST_F(THashtableTest, ObjectFileRoundTrip)
{
    TempDir dir;
    TStringtable table;
    for (int i = 0; i < 30; ++i)
        table.put("key" + std::to_string(i), new TString("value" + std::to_string(i)));
    table.store(dir.file("table"));

    // createFromFile rebuilds the table; 30 entries also force it to grow and rehash along the
    // way.
    auto loaded = createFromFile<TStringtable>(dir.file("table"));
    EXPECT_EQ(loaded->size(), 30);
    EXPECT_EQ(loaded->get("key17")->toString(), "value17");
    EXPECT_TRUE(loaded->equals(&table));

    // Nested: a list holding a table, read back through the class registry.
    TArrayList list(true);
    // The list owns the clone, so release passes the clone to it.
    list.add(table.clone().release());
    list.store(dir.file("list"));
    TArrayList read(true);
    read.load(dir.file("list"));
    auto* nested = dynamic_cast<TStringtable*>(read.get(0));
    ASSERT_NE(nested, nullptr);
    // The table rebuilt from the registry owns its objects again.
    EXPECT_TRUE(nested->ownsObjects());
    EXPECT_EQ(nested->get("key3")->toString(), "value3");
}

TEST_F(THashtableTest, ReadingSomethingElseThanAnEntrySetFails)
{
    TempDir dir;
    TArrayList notASet(true);
    notASet.add(new TString("x"));
    TStringtable holder;
    // The write hook replaces the table's data with a list, so the file holds a TArrayList where
    // an entry set is expected.
    holder.onWrite = [&](TFile& file) { file.writeTPObject(notASet); };
    holder.store(dir.file("wrong"));
    TStringtable table;
    try {
        table.load(dir.file("wrong"));
        FAIL();
    } catch (const IllegalStateException& e) {
        // readData names the class it found in its error message.
        EXPECT_EQ(e.message(), "THashtable.readData: Illegal object: TArrayList.");
    }
}

// A text that reads itself back in upper case.
class UpperText : public TString {
public:
    RAVELIN_CLASS_NAME(UpperText)
    void readData(TFile& file) override
    {
        std::string text = file.readString();
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        upper = text;
    }
    std::string toString() const override { return upper; }
    std::string upper;
};

TEST_F(THashtableTest, TableAsClassMap)
{
    // Registering the class lets the loader create it by name.
    registerPersistentClass<UpperText>("UpperText");
    TempDir dir;
    TArrayList list(true);
    list.add(new TString("abc"));
    list.store(dir.file("list"));

    TStringtable classMap;
    classMap.put("TString", new TString("UpperText"));
    TArrayList read(true);
    // The map turns the stored class name "TString" into "UpperText", so the string is read
    // through UpperText::readData.
    loadWithClassMap(read, dir.file("list"), &classMap);
    EXPECT_STREQ(read.get(0)->className(), "UpperText");
    EXPECT_EQ(read.get(0)->toString(), "ABC");

    TStringtable empty;
    try {
        loadWithClassMap(read, dir.file("list"), &empty);
        FAIL();
    } catch (const IOException& e) {
        // A name missing from the map ends in an IOException whose message carries the table's
        // InvalidKeyException.
        EXPECT_NE(e.message().find("(InvalidKeyException) THashtable.get: Key: TString not found."),
                  std::string::npos)
            << e.message();
    }
    // With no class map, the stored class is read as written.
    loadWithClassMap(read, dir.file("list"), nullptr);
    EXPECT_EQ(read.get(0)->toString(), "abc");

    // A map read back from an object file may hold a name without value:
    // it names no class.
    TStringtable stored;
    // A plain TMappedObject value is stored as an absent value.
    stored.put("TString", new TMappedObject());
    stored.store(dir.file("map"));
    TStringtable valueless;
    // The qualified call uses TPObject's object-file load.
    valueless.TPObject::load(dir.file("map"));
    ASSERT_EQ(valueless.get("TString"), nullptr);
    // A name whose value is absent names no class, so loading fails.
    EXPECT_THROW(loadWithClassMap(read, dir.file("list"), &valueless), IOException);
}

} // namespace
