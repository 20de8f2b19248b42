#pragma once

#include "basis/TAbstractCollection.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TArrayList;
class TStringCollection;

// A set of objects compared by their own equals and hashCode, in chained
// buckets. The bucket of an element is the magnitude of its hash code
// modulo the number of buckets; within a bucket elements keep the order in
// which they came. Every enumeration (toList, elements, copies, writing)
// walks the buckets from first to last, so its order depends on the hash
// codes and on how often the set has grown, not on the order of adding.
//
// A new set has 20 buckets and grows before an insertion while
// size / capacity exceeds the load factor (0.75 by default): the capacity
// doubles and every element is added again in enumeration order. A
// capacity given to the constructor governs that test at once but becomes
// the number of buckets only at the first growth or clear.
//
// Stored in an object file as one nested TArrayList of the elements.
class THashSet : public TAbstractCollection {
public:
    RAVELIN_CLASS_NAME(THashSet)

    THashSet();
    explicit THashSet(bool ownsObjects);
    // IllegalArgumentException "THashSet: The load factor must be a double
    // between 0.1 and 1." for a load factor outside [0.1, 1], and
    // "THashSet: The capacity must be bigger then 1." for a capacity below 1.
    THashSet(int32_t capacity, bool ownsObjects, double loadFactor);
    ~THashSet() override;

    int32_t size() const override;
    bool isEmpty() const override;
    // Frees the elements when the set owns them and makes `capacity` new
    // empty buckets.
    void clear() override;

    // add(object, false).
    virtual bool add(TMappedObject* object);
    // Adds object unless an equal element is present; then the stored one
    // stays, object is freed when freeIfPresent is set, and the answer is
    // false. IllegalArgumentException "THashSet.add: Given object is nil.".
    virtual bool add(TMappedObject* object, bool freeIfPresent);
    // The stored element equal to object, or nil.
    virtual TMappedObject* find(const TMappedObject* object) const;
    virtual bool contains(const TMappedObject* object) const;
    // Whether every element of the list (of the set) is contained.
    virtual bool containsAll(const TArrayList& list) const;
    virtual bool containsAll(const THashSet& set) const;
    // Removes the element equal to object, freeing it when the set owns it.
    bool remove(const TMappedObject* object);
    // Removes the element equal to object without freeing it and hands it
    // over; nil if there is none.
    TMappedObject* extract(const TMappedObject* object);
    // A new non-owning list of the elements in enumeration order.
    std::unique_ptr<TArrayList> toList() const;
    // The elements in enumeration order.
    std::vector<TMappedObject*> elements() const;

    int32_t capacity() const { return capacity_; }
    double loadFactor() const { return loadFactor_; }
    int32_t bucketCount() const { return static_cast<int32_t>(buckets_.size()); }

    // Another set of this set's class (or a descendant) whose elements are
    // all contained in this one.
    bool equals(const TMappedObject* other) const override;
    // The sum of the elements' hash codes (wrapping around).
    int32_t hashCode() const override;
    // A new set of the same kind, capacity, load factor and ownership,
    // holding copies of the elements when this set owns them, else the
    // same elements.
    std::unique_ptr<TMappedObject> clone() const override;
    // Frees the elements when owned; 20 buckets, capacity 20, load factor 0.75.
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

protected:
    // Whether other belongs to this set's class or a descendant of it.
    virtual bool isSameKind(const TMappedObject* other) const;
    // An empty set for clone().
    virtual std::unique_ptr<THashSet> newEmpty() const;
    // Stores capacity and load factor as the three-argument constructor does.
    void setGrowth(int32_t capacity, double loadFactor);

private:
    // The bucket of object; IllegalArgumentException "THashSet: Given
    // object is nil." for nil.
    size_t bucketOf(const TMappedObject* object) const;
    void makeBuckets(int32_t count);
    void freeElements();

    std::vector<std::vector<TMappedObject*>> buckets_;
    // The same elements by their lookup hash. The buckets give the order;
    // this finds an element without walking a bucket, which many texts of
    // the same byte sum would make long.
    std::unordered_multimap<uint64_t, TMappedObject*> index_;
    int32_t capacity_ = 20;
    double loadFactor_ = 0.75;
    int32_t size_ = 0;
};

// The texts of the TString elements of a set in its enumeration order;
// other elements are skipped. IllegalArgumentException
// "TStringCollection.<init>: HashSet mustn't be nil." for a nil set. The
// caller owns the result.
std::unique_ptr<TStringCollection> makeStringCollection(const THashSet* set);
