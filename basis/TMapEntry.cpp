/*
 * Implements the key/value pair the hashtable stores. It frees both objects on destruction or init
 * unless releaseKey or releaseValue handed them out first. Equality and both hashes follow the key
 * alone.
 */
#include "basis/TMapEntry.h"

#include "basis/TFile.h"

TMapEntry::~TMapEntry()
{
    freeBoth();
}

// Both fields are cleared before anything is deleted, and a key that is the value object itself is
// deleted only once.
void TMapEntry::freeBoth()
{
    TMappedObject* value = value_;
    TMappedObject* key = key_;
    value_ = nullptr;
    key_ = nullptr;
    delete value;
    if (key != value)
        delete key;
}

TMappedObject* TMapEntry::releaseKey()
{
    TMappedObject* key = key_;
    key_ = nullptr;
    return key;
}

TMappedObject* TMapEntry::releaseValue()
{
    TMappedObject* value = value_;
    value_ = nullptr;
    return value;
}

bool TMapEntry::equals(const TMappedObject* other) const
{
    const auto* that = dynamic_cast<const TMapEntry*>(other);
    if (!that)
        return false;
    // A nil key equals only another nil key; a set key is compared by its own equals.
    if (!key_ || !that->key_)
        return key_ == that->key_;
    return key_->equals(that->key_);
}

int32_t TMapEntry::hashCode() const
{
    return key_ ? key_->hashCode() : 0;
}

uint64_t TMapEntry::lookupHash() const
{
    return key_ ? key_->lookupHash() : 0;
}

std::unique_ptr<TMappedObject> TMapEntry::clone() const
{
    auto copy = std::make_unique<TMapEntry>();
    if (key_)
        copy->key_ = key_->clone().release();
    if (value_)
        copy->value_ = value_->clone().release();
    return copy;
}

std::string TMapEntry::toString() const
{
    std::string text;
    if (key_)
        text += "key.toString: " + key_->toString() + " ";
    if (value_)
        text += "value.toString: " + value_->toString();
    return text;
}

void TMapEntry::init()
{
    TPObject::init();
    freeBoth();
}

namespace {

//   integer 1, then the object with its class   (a persistent object)
//   integer 0                                   (nil or not persistent)
void writeOptional(TFile& file, TMappedObject* object)
{
    auto* persistent = dynamic_cast<TPObject*>(object);
    file.writeInteger(persistent ? 1 : 0);
    if (persistent)
        file.writeTPObject(*persistent);
}

TMappedObject* readOptional(TFile& file)
{
    if (file.readInteger() == 0)
        return nullptr;
    return file.readTPObject().release();
}

} // namespace

void TMapEntry::readData(TFile& file)
{
    // Reads in the order writeData writes, value first and then key; a 0 flag leaves that field
    // nil.
    value_ = readOptional(file);
    key_ = readOptional(file);
}

void TMapEntry::writeData(TFile& file)
{
    writeOptional(file, value_);
    writeOptional(file, key_);
}
