/*
 * Keeps each element twice: in `buckets_`, which give the enumeration order, and in `index_`,
 * which `find` searches by lookup hash. Every `add` and `extract` updates both, and `size_` counts
 * the elements. `add` grows and rehashes the buckets before inserting, while `index_` is never
 * rebuilt because lookup hashes do not depend on the buckets. Ownership decides whether
 * `freeElements`, `remove`, `add(..., true)` and `clone` free or copy elements. Persistence goes
 * through one nested `TArrayList` in a `TFile`.
 */
#include "basis/THashSet.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TFile.h"
#include "basis/TStringCollection.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

constexpr int32_t defaultCapacity = 20;
constexpr double defaultLoadFactor = 0.75;

void checkLoadFactor(double loadFactor)
{
    // Written so that NaN fails too.
    if (!(loadFactor >= 0.1 && loadFactor <= 1.0))
        throw IllegalArgumentException("THashSet: The load factor must be a double between 0.1 and 1.");
}

void checkCapacity(int32_t capacity)
{
    if (capacity < 1)
        throw IllegalArgumentException("THashSet: The capacity must be bigger then 1.");
}

} // namespace

THashSet::THashSet()
{
    makeBuckets(defaultCapacity);
}

THashSet::THashSet(bool ownsObjects) : THashSet()
{
    setOwnsObjects(ownsObjects);
}

// The delegated constructor has already finished when `setGrowth` runs, so if it throws on a bad
// argument the destructor still runs, which is harmless on the empty default buckets.
THashSet::THashSet(int32_t capacity, bool ownsObjects, double loadFactor) : THashSet()
{
    setGrowth(capacity, loadFactor);
    setOwnsObjects(ownsObjects);
}

void THashSet::setGrowth(int32_t capacity, double loadFactor)
{
    checkLoadFactor(loadFactor);
    // A capacity below 1 could never grow (doubling 0 stays 0); it is
    // refused here rather than only when the buckets are made.
    checkCapacity(capacity);
    capacity_ = capacity;
    loadFactor_ = loadFactor;
}

THashSet::~THashSet()
{
    freeElements();
}

void THashSet::makeBuckets(int32_t count)
{
    checkCapacity(count);
    std::vector<std::vector<TMappedObject*>> fresh(static_cast<size_t>(count));
    buckets_.swap(fresh);
}

void THashSet::freeElements()
{
    if (ownsObjects())
        for (auto& bucket : buckets_)
            for (TMappedObject*& element : bucket) {
                delete element;
                element = nullptr;
            }
    for (auto& bucket : buckets_)
        bucket.clear();
    index_.clear();
    size_ = 0;
}

size_t THashSet::bucketOf(const TMappedObject* object) const
{
    if (!object)
        throw IllegalArgumentException("THashSet: Given object is nil.");
    // The magnitude as an unsigned number: the most negative hash code has
    // no positive counterpart in 32 bits.
    const int32_t hash = object->hashCode();
    // For example, hash -5 gives magnitude 5, which is bucket 5 of 20. The most negative hash
    // gives 2147483648, which is bucket 8 of 20.
    const uint32_t magnitude = hash < 0 ? 0u - static_cast<uint32_t>(hash) : static_cast<uint32_t>(hash);
    return magnitude % buckets_.size();
}

int32_t THashSet::size() const
{
    return size_;
}

bool THashSet::isEmpty() const
{
    return size_ == 0;
}

void THashSet::clear()
{
    freeElements();
    // Uses `capacity_` rather than the current bucket count, so a set constructed with capacity 50
    // has 50 buckets after its first `clear`.
    makeBuckets(capacity_);
}

bool THashSet::add(TMappedObject* object)
{
    return add(object, false);
}

bool THashSet::add(TMappedObject* object, bool freeIfPresent)
{
    if (!object)
        throw IllegalArgumentException("THashSet.add: Given object is nil.");
    // The duplicate test comes before the growth check, so a refused add never resizes the
    // buckets.
    if (TMappedObject* present = find(object)) {
        // The very object that is stored is never freed here.
        if (freeIfPresent && present != object)
            delete object;
        return false;
    }
    bool grown = false;
    // The test uses the size before this insertion. With capacity 20 and load factor 0.75, the
    // 16th add sees 15/20 = 0.75 and does not grow. The 17th add sees 16/20 = 0.8, so the capacity
    // becomes 40 and 16/40 stops the loop. Doubling stops once the capacity passes half of
    // `INT32_MAX`, so it cannot overflow, and after that the load simply rises.
    while (static_cast<double>(size_) / capacity_ > loadFactor_ &&
           capacity_ <= std::numeric_limits<int32_t>::max() / 2) {
        capacity_ *= 2;
        grown = true;
    }
    if (grown) {
        // The element list is taken before `makeBuckets` replaces the buckets it reads from.
        const std::vector<TMappedObject*> old = elements();
        makeBuckets(capacity_);
        for (TMappedObject* element : old)
            buckets_[bucketOf(element)].push_back(element);
    }
    buckets_[bucketOf(object)].push_back(object);
    // `find` searches only the entries with the same lookup hash, so equal elements must share
    // their `lookupHash` or a duplicate would be stored.
    index_.emplace(object->lookupHash(), object);
    ++size_;
    return true;
}

TMappedObject* THashSet::find(const TMappedObject* object) const
{
    if (!object)
        throw IllegalArgumentException("THashSet: Given object is nil.");
    const auto [first, last] = index_.equal_range(object->lookupHash());
    for (auto it = first; it != last; ++it)
        if (it->second->equals(object))
            return it->second;
    return nullptr;
}

bool THashSet::contains(const TMappedObject* object) const
{
    return find(object) != nullptr;
}

bool THashSet::containsAll(const TArrayList& list) const
{
    for (const TMappedObject* element : list.items())
        if (!contains(element))
            return false;
    return true;
}

bool THashSet::containsAll(const THashSet& set) const
{
    return containsAll(*set.toList());
}

TMappedObject* THashSet::extract(const TMappedObject* object)
{
    TMappedObject* element = find(object);
    if (!element)
        return nullptr;
    auto& bucket = buckets_[bucketOf(element)];
    // `element` came from `find`, so it is in its bucket and the iterator passed to `erase` is
    // valid.
    bucket.erase(std::find(bucket.begin(), bucket.end(), element));
    const auto [first, last] = index_.equal_range(element->lookupHash());
    // Compares by identity, not `equals`, so only this entry is dropped among those sharing its
    // lookup hash.
    for (auto it = first; it != last; ++it)
        if (it->second == element) {
            index_.erase(it);
            break;
        }
    --size_;
    return element;
}

bool THashSet::remove(const TMappedObject* object)
{
    TMappedObject* element = extract(object);
    if (!element)
        return false;
    if (ownsObjects())
        delete element;
    return true;
}

std::vector<TMappedObject*> THashSet::elements() const
{
    std::vector<TMappedObject*> result;
    result.reserve(static_cast<size_t>(size_));
    for (const auto& bucket : buckets_)
        result.insert(result.end(), bucket.begin(), bucket.end());
    return result;
}

std::unique_ptr<TArrayList> THashSet::toList() const
{
    auto list = std::make_unique<TArrayList>();
    for (TMappedObject* element : elements())
        list->add(element);
    return list;
}

bool THashSet::isSameKind(const TMappedObject* other) const
{
    return dynamic_cast<const THashSet*>(other) != nullptr;
}

bool THashSet::equals(const TMappedObject* other) const
{
    if (!isSameKind(other))
        return false;
    return containsAll(*static_cast<const THashSet*>(other));
}

int32_t THashSet::hashCode() const
{
    // Summed as unsigned so overflow wraps instead of being undefined. Addition does not depend on
    // order, so bucket layout does not change the result.
    uint32_t sum = 0;
    for (const auto& bucket : buckets_)
        for (const TMappedObject* element : bucket)
            sum += static_cast<uint32_t>(element->hashCode());
    return static_cast<int32_t>(sum);
}

std::unique_ptr<THashSet> THashSet::newEmpty() const
{
    return std::make_unique<THashSet>(capacity_, ownsObjects(), loadFactor_);
}

std::unique_ptr<TMappedObject> THashSet::clone() const
{
    std::unique_ptr<THashSet> copy = newEmpty();
    for (TMappedObject* element : elements()) {
        if (ownsObjects()) {
            std::unique_ptr<TMappedObject> elementCopy = element->clone();
            // If the copy already holds an element equal to this clone, `add` refuses it and
            // `elementCopy` frees it at the end of the block; otherwise ownership passes to the
            // copy.
            if (copy->add(elementCopy.get()))
                elementCopy.release();
        } else {
            copy->add(element);
        }
    }
    return copy;
}

void THashSet::init()
{
    TAbstractCollection::init();
    // Runs before the reset of capacity and load factor, so owned elements are freed under the
    // current ownership setting.
    freeElements();
    capacity_ = defaultCapacity;
    loadFactor_ = defaultLoadFactor;
    makeBuckets(defaultCapacity);
}

void THashSet::readData(TFile& file)
{
    // Frees any elements held before reading, when the set owns them.
    clear();
    std::unique_ptr<TPObject> object = file.readTPObject();
    auto* list = dynamic_cast<TArrayList*>(object.get());
    if (!list)
        throw IllegalStateException(std::string("THashSet.readData: Illegal object: ") +
                                    object->className() + ".");
    // The elements pass to this set; a duplicate in the file is freed, as
    // nobody else refers to it.
    list->setOwnsObjects(false);
    for (TMappedObject* element : list->items())
        add(element, true);
}

void THashSet::writeData(TFile& file)
{
    std::unique_ptr<TArrayList> list = toList();
    file.writeTPObject(*list);
}

std::unique_ptr<TStringCollection> makeStringCollection(const THashSet* set)
{
    TStringCollection::requireSet(set);
    const std::vector<TMappedObject*> elements = set->elements();
    // Converts to const pointers because `fromElements` takes `const TMappedObject*`. The set is
    // used only after `requireSet` has accepted it.
    return TStringCollection::fromElements(
        std::vector<const TMappedObject*>(elements.begin(), elements.end()));
}
