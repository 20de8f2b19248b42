#pragma once

#include "basis/TAbstractCollection.h"
#include "basis/THashSet.h"

#include <cstdint>
#include <memory>
#include <string>

class TArrayList;
class TMapEntry;

// A table from keys to values, held as TMapEntry pairs in a THashSet, so
// keys are compared by their own equals and hashCode and the table
// enumerates in the set's bucket order. An owning table owns every key and
// value it holds; a table that does not own them frees only its own entry
// pairs.
//
// Stored in an object file as its entry set (one nested THashSet).
class THashtable : public TAbstractCollection {
public:
    RAVELIN_CLASS_NAME(THashtable)

    THashtable();
    explicit THashtable(bool ownsObjects);
    ~THashtable() override;

    // Whether the table frees the keys and values it lets go of.
    void setOwnsObjects(bool ownsObjects) override;
    int32_t size() const override;
    bool isEmpty() const override;
    void clear() override;

    virtual bool containsKey(const TMappedObject* key) const;
    // Whether some value equals the given object (value.equals(object)).
    virtual bool contains(const TMappedObject* value) const;
    // The value stored under key, still owned by the table.
    // InvalidKeyException "THashtable.get: Key: " + key + " not found.".
    virtual TMappedObject* get(const TMappedObject* key) const;
    // New non-owning lists of the keys / values in enumeration order.
    virtual std::unique_ptr<TArrayList> keys() const;
    virtual std::unique_ptr<TArrayList> values() const;
    // Gives the entry of oldKey the key newKey (which the table takes over),
    // keeping its value; an owning table frees the key it replaces. When
    // newKey is already in the table the entry stored under it stays and the
    // moved one is dropped (with newKey and its value, if owned).
    // IllegalArgumentException "THashtable.reput: Old or new key not
    // assigned." for nil; InvalidKeyException "THashtable.reput: Key " +
    // oldKey + " does not exists in map." when oldKey is missing.
    virtual void reput(const TMappedObject* oldKey, TMappedObject* newKey);
    // Puts value under key; the table takes both over. Answers nil for a
    // new key, else a copy of the value it replaces (the caller owns it).
    // IllegalArgumentException "THashtable: Key and value mustn't equals
    // nil.".
    virtual std::unique_ptr<TMappedObject> put(TMappedObject* key, TMappedObject* value);
    // put of every key with its value from the other table, the same objects
    // (no copies), in its enumeration order. Only one of the two tables may
    // own them.
    virtual void putAll(const THashtable& table);
    // Removes the entry of key and answers a copy of its value (the caller
    // owns it), nil when the key is missing.
    virtual std::unique_ptr<TMappedObject> remove(const TMappedObject* key);

    // The entry pairs in enumeration order.
    std::vector<TMapEntry*> entries() const;

    // Another THashtable (or descendant) with equal entries.
    bool equals(const TMappedObject* other) const override;
    int32_t hashCode() const override;
    // A new table (a TStringtable for a string table) with the same
    // ownership, filled in key order with copies of keys and values when
    // this table owns them, else with the same objects.
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

protected:
    virtual std::unique_ptr<THashtable> newEmpty() const;
    // The stored entry whose key equals key, or nil.
    TMapEntry* findEntry(const TMappedObject* key) const;
    // Frees an entry pair that has left the set, with its key and value
    // when the table owns them.
    void discard(TMapEntry* entry) const;

private:
    void discardAll();

    std::unique_ptr<THashSet> entries_;
};

// A class map for TFile (and TPObject::load) that renames stored classes by
// a table of TString to TString; a name without entry raises the table's
// own InvalidKeyException. Nil gives an empty map (no renaming). The table
// must outlive the map.
TClassMap toClassMap(const THashtable* table);
// object.load(name, toClassMap(classMap)).
void loadWithClassMap(TPObject& object, const std::string& name, const THashtable* classMap);
