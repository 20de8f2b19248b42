#pragma once

#include "basis/TAbstractCollection.h"

#include <cstdint>
#include <memory>
#include <vector>

// A list of objects in insertion order; nil is never stored. Elements are
// found by identity (the very same object), not by equality. A list that
// owns its objects frees them on deleteAt, remove and clear and when it is
// destroyed; update hands the replaced element back unfreed.
//
// Stored in an object file as the number of its persistent elements
// (integer), then each of them with its class; other elements are left out.
// Its text form (writeText) is its class name, the text form of every
// persistent element and an empty line.
class TArrayList : public TAbstractCollection {
public:
    RAVELIN_CLASS_NAME(TArrayList)

    TArrayList() = default;
    explicit TArrayList(bool ownsObjects) { setOwnsObjects(ownsObjects); }
    ~TArrayList() override;

    int32_t size() const override;
    void clear() override;

    // The element at index 0 .. size()-1; EListError otherwise.
    virtual TMappedObject* get(int32_t index) const;
    virtual TMappedObject* elementAt(int32_t index) const;
    // Whether this very object is in the list.
    virtual bool contains(const TMappedObject* object) const;
    // Puts object at index and answers the element it replaces (not freed).
    // IllegalArgumentException "TArrayList.update: Object is nil.".
    virtual TMappedObject* update(int32_t index, TMappedObject* object);
    // Appends object and answers its index.
    // IllegalArgumentException "TArrayList.add: Object is nil.".
    virtual int32_t add(TMappedObject* object);
    // Appends every element of the other list, the same objects (no copies);
    // answers the index of the last one added, -1 when there was none. Only
    // one of two lists may own the shared elements.
    virtual int32_t addAll(const TArrayList& collection);
    // Removes the element at index, freeing it when the list owns it.
    virtual void deleteAt(int32_t index);
    // Removes the first slot holding this very object (deleteAt); false if
    // there is none.
    virtual bool remove(const TMappedObject* object);

    // The elements in order, for iteration.
    const std::vector<TMappedObject*>& items() const { return items_; }

    // A new TArrayList with the same ownership holding copies of the
    // elements when this list owns them, else the same elements.
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;
    void writeText(TTextFile& textFile) override;

private:
    void checkIndex(int32_t index) const;

    std::vector<TMappedObject*> items_;
};
