#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Declares the class name a class answers from className() and, by
// default, from toString(). Put it in the public part of every class of
// the object library.
#define RAVELIN_CLASS_NAME(Name)                                               \
    const char* className() const override { return #Name; }

// The root of every object of the library and of the logging framework:
// identity, text form, hash code and copy.
class TMappedObject {
public:
    TMappedObject() = default;
    virtual ~TMappedObject() = default;
    TMappedObject(const TMappedObject&) = delete;
    TMappedObject& operator=(const TMappedObject&) = delete;

    virtual const char* className() const { return "TMappedObject"; }

    // True exactly when other is this very object; value classes compare
    // their values.
    virtual bool equals(const TMappedObject* other) const;
    // The class name; most classes give their own text form.
    virtual std::string toString() const;
    // The object's identity as a 32-bit number; value classes hash their value.
    virtual int32_t hashCode() const;
    // A finer hash for finding the object in a hash set: equal objects
    // answer equal numbers. By default the hash code; a text answers a hash
    // of all its bytes, because its hash code (the sum of its bytes) is the
    // same for every reordering of them.
    virtual uint64_t lookupHash() const { return static_cast<uint32_t>(hashCode()); }
    // A new object the caller owns; by default an empty plain TMappedObject.
    virtual std::unique_ptr<TMappedObject> clone() const;
};
