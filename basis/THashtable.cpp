/*
 * Implements THashtable on a THashSet of TMapEntry pairs. Every lookup wraps the key in a
 * temporary entry, so the set finds the stored pair by key equality and the key's lookupHash. The
 * set never frees what it holds. Entries leave it through extract or clear and then go to discard,
 * which frees the pair and frees key and value only for an owning table. put, reput and remove
 * each extract an entry before changing or freeing it.
 */
#include "basis/THashtable.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TFile.h"
#include "basis/TMapEntry.h"
#include "basis/TString.h"

#include <string>

// The entry set never frees anything itself; the table frees its entry
// pairs (discard), and their keys and values only when it owns them.

namespace {

// An entry that looks up a key it does not own.
class ProbeEntry {
public:
    // The entry holds the caller's key with a nil value only long enough for the set's find to
    // compare it by key.
    explicit ProbeEntry(const TMappedObject* key) : entry_(const_cast<TMappedObject*>(key), nullptr) {}
    // Takes the key back out first, because the TMapEntry destructor would otherwise delete the
    // caller's key.
    ~ProbeEntry() { entry_.releaseKey(); }
    ProbeEntry(const ProbeEntry&) = delete;
    ProbeEntry& operator=(const ProbeEntry&) = delete;
    const TMapEntry* get() const { return &entry_; }

private:
    TMapEntry entry_;
};

} // namespace

// The set is built not owning its elements, so freeing entries and their objects is left to
// discard.
THashtable::THashtable() : entries_(std::make_unique<THashSet>(false)) {}

THashtable::THashtable(bool ownsObjects) : THashtable()
{
    setOwnsObjects(ownsObjects);
}

THashtable::~THashtable()
{
    discardAll();
}

void THashtable::setOwnsObjects(bool ownsObjects)
{
    TAbstractCollection::setOwnsObjects(ownsObjects);
}

int32_t THashtable::size() const
{
    return entries_->size();
}

bool THashtable::isEmpty() const
{
    return entries_->isEmpty();
}

void THashtable::clear()
{
    discardAll();
}

// Releasing key and value detaches them, so the entry's destructor, which frees both, deletes only
// the pair; in an owning table the destructor frees them as well.
void THashtable::discard(TMapEntry* entry) const
{
    if (!ownsObjects()) {
        entry->releaseKey();
        entry->releaseValue();
    }
    delete entry;
}

void THashtable::discardAll()
{
    // The entries are copied out first, because after clear the set no longer reaches them; each
    // is discarded only after it has left the set.
    const std::vector<TMapEntry*> all = entries();
    entries_->clear();
    for (TMapEntry* entry : all)
        discard(entry);
}

std::vector<TMapEntry*> THashtable::entries() const
{
    std::vector<TMapEntry*> result;
    for (TMappedObject* element : entries_->elements())
        result.push_back(static_cast<TMapEntry*>(element));
    return result;
}

TMapEntry* THashtable::findEntry(const TMappedObject* key) const
{
    if (!key)
        throw IllegalArgumentException("THashSet: Given object is nil.");
    // The probe is an entry rather than the bare key, since the set compares TMapEntry elements,
    // whose equals and lookupHash go by their keys.
    const ProbeEntry probe(key);
    return static_cast<TMapEntry*>(entries_->find(probe.get()));
}

bool THashtable::containsKey(const TMappedObject* key) const
{
    return findEntry(key) != nullptr;
}

bool THashtable::contains(const TMappedObject* value) const
{
    for (const TMapEntry* entry : entries())
        if (entry->value() && entry->value()->equals(value))
            return true;
    return false;
}

TMappedObject* THashtable::get(const TMappedObject* key) const
{
    const TMapEntry* entry = findEntry(key);
    if (!entry)
        throw InvalidKeyException("THashtable.get: Key: " + key->toString() + " not found.");
    return entry->value();
}

std::unique_ptr<TArrayList> THashtable::keys() const
{
    auto list = std::make_unique<TArrayList>();
    for (const TMapEntry* entry : entries())
        if (entry->key())
            list->add(entry->key());
    return list;
}

std::unique_ptr<TArrayList> THashtable::values() const
{
    auto list = std::make_unique<TArrayList>();
    for (const TMapEntry* entry : entries())
        if (entry->value())
            list->add(entry->value());
    return list;
}

void THashtable::reput(const TMappedObject* oldKey, TMappedObject* newKey)
{
    if (!oldKey || !newKey)
        throw IllegalArgumentException("THashtable.reput: Old or new key not assigned.");
    TMapEntry* entry = findEntry(oldKey);
    if (!entry)
        throw InvalidKeyException("THashtable.reput: Key " + oldKey->toString() +
                                  " does not exists in map.");
    // The entry leaves the set before its key changes, because its place in the set comes from the
    // key's lookupHash; re-adding it files it under newKey.
    entries_->extract(entry);
    TMappedObject* previousKey = entry->key();
    entry->setKey(newKey);
    // The replaced key belonged to the table; nobody else frees it.
    if (ownsObjects() && previousKey != newKey && previousKey != entry->value())
        delete previousKey;
    // When newKey is already in the table the entry that moved cannot
    // stay: the one stored under newKey keeps its value.
    if (!entries_->add(entry))
        discard(entry);
}

std::unique_ptr<TMappedObject> THashtable::put(TMappedObject* key, TMappedObject* value)
{
    if (!key || !value)
        throw IllegalArgumentException("THashtable: Key and value mustn't equals nil.");
    TMapEntry* old = findEntry(key);
    std::unique_ptr<TMappedObject> previous;
    if (old) {
        // The value is copied before the old entry is discarded, because in an owning table
        // discard deletes the original.
        if (old->value())
            previous = old->value()->clone();
        entries_->extract(old);
        // Objects handed in again are not freed with the old entry.
        if (old->key() == key || old->key() == value)
            old->releaseKey();
        if (old->value() == key || old->value() == value)
            old->releaseValue();
        discard(old);
    }
    auto* entry = new TMapEntry(key, value);
    try {
        entries_->add(entry);
    } catch (...) {
        // Key and value stay with the caller.
        entry->releaseKey();
        entry->releaseValue();
        delete entry;
        throw;
    }
    return previous;
}

void THashtable::putAll(const THashtable& table)
{
    for (const TMapEntry* entry : table.entries()) {
        std::unique_ptr<TMappedObject> previous = put(entry->key(), entry->value());
        (void)previous;
    }
}

std::unique_ptr<TMappedObject> THashtable::remove(const TMappedObject* key)
{
    TMapEntry* entry = findEntry(key);
    if (!entry)
        return nullptr;
    std::unique_ptr<TMappedObject> removed;
    // The copy is taken before discard deletes an owned original; an entry with a nil value
    // answers nil, the same as a missing key.
    if (entry->value())
        removed = entry->value()->clone();
    entries_->extract(entry);
    discard(entry);
    return removed;
}

bool THashtable::equals(const TMappedObject* other) const
{
    const auto* that = dynamic_cast<const THashtable*>(other);
    // Delegates to the entry sets; TMapEntry equality compares keys only.
    return that && entries_->equals(that->entries_.get());
}

int32_t THashtable::hashCode() const
{
    return entries_->hashCode();
}

std::unique_ptr<THashtable> THashtable::newEmpty() const
{
    return std::make_unique<THashtable>(ownsObjects());
}

std::unique_ptr<TMappedObject> THashtable::clone() const
{
    std::unique_ptr<THashtable> copy = newEmpty();
    for (const TMapEntry* entry : entries()) {
        // put rejects nil keys and values, so entries read back without one are skipped, not
        // copied.
        if (!entry->key() || !entry->value())
            continue;
        if (ownsObjects()) {
            std::unique_ptr<TMappedObject> key = entry->key()->clone();
            std::unique_ptr<TMappedObject> value = entry->value()->clone();
            // The clones are released only after put returns; if put throws, it has handed them
            // back and the unique_ptrs free them.
            copy->put(key.get(), value.get());
            key.release();
            value.release();
        } else {
            copy->put(entry->key(), entry->value());
        }
    }
    return copy;
}

void THashtable::init()
{
    TAbstractCollection::init();
    // Entries are freed before the set is reset, so that init leaves no pair unreachable.
    discardAll();
    entries_->init();
}

void THashtable::readData(TFile& file)
{
    std::unique_ptr<TPObject> object = file.readTPObject();
    auto* set = dynamic_cast<THashSet*>(object.get());
    // A file holding some other object raises before anything in the table changes.
    if (!set)
        throw IllegalStateException(std::string("THashtable.readData: Illegal object: ") +
                                    object->className() + ".");
    // Every element is checked first, so a set with a foreign element also leaves the current
    // entries untouched.
    for (const TMappedObject* element : set->elements())
        if (!dynamic_cast<const TMapEntry*>(element))
            throw IllegalStateException(std::string("THashtable.readData: Illegal object: ") +
                                        element->className() + ".");
    // Only now are the old entries freed and the read set taken over. It is made non-owning like
    // the set the constructor builds, and the release passes its pointer from object to entries_
    // without a double delete.
    discardAll();
    set->setOwnsObjects(false);
    entries_.reset(set);
    object.release();
}

void THashtable::writeData(TFile& file)
{
    file.writeTPObject(*entries_);
}

TClassMap toClassMap(const THashtable* table)
{
    if (!table)
        return {};
    return [table](const std::string& storedName) {
        const TString key(storedName);
        // An entry without value (read back from an object file) names no
        // class; the registry then says so.
        const TMappedObject* mapped = table->get(&key);
        return mapped ? mapped->toString() : std::string();
    };
}

void loadWithClassMap(TPObject& object, const std::string& name, const THashtable* classMap)
{
    object.load(name, toClassMap(classMap));
}
