#pragma once

#include "basis/TPObject.h"

#include <memory>
#include <string>

// A key and a value, both owned by the entry (either may be nil). Two
// entries are equal when their keys are; the entry's hash code is its key's.
//
// Stored in an object file as the value, then the key: integer 1 and the
// object with its class when it is set and persistent, else integer 0.
class TMapEntry : public TPObject {
public:
    RAVELIN_CLASS_NAME(TMapEntry)

    TMapEntry() = default;
    TMapEntry(TMappedObject* key, TMappedObject* value) : key_(key), value_(value) {}
    // Frees the value, then the key.
    ~TMapEntry() override;

    TMappedObject* key() const { return key_; }
    TMappedObject* value() const { return value_; }
    // Replace the key / value without freeing the previous one.
    void setKey(TMappedObject* key) { key_ = key; }
    void setValue(TMappedObject* value) { value_ = value; }
    // Hand the key / value over to the caller; the entry holds nil then.
    TMappedObject* releaseKey();
    TMappedObject* releaseValue();

    bool equals(const TMappedObject* other) const override;
    int32_t hashCode() const override;
    // The key's, as entries are found by their keys.
    uint64_t lookupHash() const override;
    // A new entry of copies of key and value.
    std::unique_ptr<TMappedObject> clone() const override;
    // "key.toString: " + key + " " (with a key), then "value.toString: " +
    // value (with a value).
    std::string toString() const override;
    // Frees key and value.
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

private:
    void freeBoth();

    TMappedObject* key_ = nullptr;
    TMappedObject* value_ = nullptr;
};
