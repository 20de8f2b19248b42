/*
 * Converts string keys into TString objects around THashtable. Lookups use a temporary TString on
 * the stack, while put and reput allocate a key that the table keeps, as the constructor makes it
 * own its keys and values.
 */
#include "basis/TStringtable.h"

#include "basis/TMapEntry.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"

TStringtable::TStringtable()
{
    setOwnsObjects(true);
}

std::unique_ptr<TStringCollection> TStringtable::keySet() const
{
    auto keys = std::make_unique<TStringCollection>();
    // Entries whose key is not a TString are skipped.
    for (const TMapEntry* entry : entries())
        if (const auto* key = dynamic_cast<const TString*>(entry->key()))
            keys->add(key->stringValue());
    return keys;
}

bool TStringtable::containsKey(const std::string& key) const
{
    const TString probe(key);
    return containsKey(&probe);
}

TMappedObject* TStringtable::get(const std::string& key) const
{
    const TString probe(key);
    return get(&probe);
}

void TStringtable::reput(const std::string& oldKey, const std::string& newKey)
{
    const TString probe(oldKey);
    auto key = std::make_unique<TString>(newKey);
    reput(&probe, key.get());
    key.release();
}

std::unique_ptr<TMappedObject> TStringtable::put(const std::string& key, TMappedObject* value)
{
    auto keyObject = std::make_unique<TString>(key);
    std::unique_ptr<TMappedObject> previous = put(keyObject.get(), value);
    // Ownership of the key passes to the table only after put returns; if put throws, keyObject
    // frees it. The displaced value, if any, goes to the caller.
    keyObject.release();
    return previous;
}

std::unique_ptr<TMappedObject> TStringtable::remove(const std::string& key)
{
    const TString probe(key);
    return remove(&probe);
}

std::unique_ptr<THashtable> TStringtable::newEmpty() const
{
    auto table = std::make_unique<TStringtable>();
    table->setOwnsObjects(ownsObjects());
    return table;
}
