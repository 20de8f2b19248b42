#include "basis/TArrayList.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TTextFile.h"

#include <string>

TArrayList::~TArrayList()
{
    clear();
}

int32_t TArrayList::size() const
{
    return static_cast<int32_t>(items_.size());
}

void TArrayList::clear()
{
    // The list is emptied first and the elements are freed from the front,
    // so that the list never holds an element that is already freed.
    std::vector<TMappedObject*> items;
    items.swap(items_);
    if (ownsObjects())
        for (TMappedObject* item : items)
            delete item;
}

void TArrayList::checkIndex(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

TMappedObject* TArrayList::get(int32_t index) const
{
    checkIndex(index);
    return items_[static_cast<size_t>(index)];
}

TMappedObject* TArrayList::elementAt(int32_t index) const
{
    return get(index);
}

bool TArrayList::contains(const TMappedObject* object) const
{
    for (const TMappedObject* item : items_)
        if (item == object)
            return true;
    return false;
}

TMappedObject* TArrayList::update(int32_t index, TMappedObject* object)
{
    if (!object)
        throw IllegalArgumentException("TArrayList.update: Object is nil.");
    checkIndex(index);
    TMappedObject* previous = items_[static_cast<size_t>(index)];
    items_[static_cast<size_t>(index)] = object;
    return previous;
}

int32_t TArrayList::add(TMappedObject* object)
{
    if (!object)
        throw IllegalArgumentException("TArrayList.add: Object is nil.");
    items_.push_back(object);
    return size() - 1;
}

int32_t TArrayList::addAll(const TArrayList& collection)
{
    int32_t last = -1;
    // A copy of the other list's slots: adding a list to itself doubles it.
    const std::vector<TMappedObject*> others = collection.items_;
    for (TMappedObject* item : others)
        last = add(item);
    return last;
}

void TArrayList::deleteAt(int32_t index)
{
    checkIndex(index);
    TMappedObject* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    if (ownsObjects())
        delete item;
}

bool TArrayList::remove(const TMappedObject* object)
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == object) {
            deleteAt(static_cast<int32_t>(i));
            return true;
        }
    return false;
}

std::unique_ptr<TMappedObject> TArrayList::clone() const
{
    // Copies only where the copy owns them: copies in a list that does not
    // own them would belong to nobody.
    auto copy = std::make_unique<TArrayList>(ownsObjects());
    for (TMappedObject* item : items_) {
        if (ownsObjects()) {
            std::unique_ptr<TMappedObject> element = item->clone();
            copy->add(element.get());
            element.release();
        } else {
            copy->add(item);
        }
    }
    return copy;
}

void TArrayList::init()
{
    TAbstractCollection::init();
    clear();
}

void TArrayList::readData(TFile& file)
{
    clear();
    const size_t before = items_.size();
    try {
        // The count comes from the file: the list grows object by object,
        // so a corrupt count ends at the end of the frame.
        const int32_t count = file.readInteger();
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<TPObject> object = file.readTPObject();
            add(object.get());
            object.release();
        }
    } catch (...) {
        // Nobody else knows the objects read so far; a list that does not
        // own them must not leave them behind.
        if (!ownsObjects()) {
            for (size_t i = before; i < items_.size(); ++i)
                delete items_[i];
            items_.resize(before);
        }
        throw;
    }
}

void TArrayList::writeData(TFile& file)
{
    std::vector<TPObject*> persistent;
    for (TMappedObject* item : items_)
        if (auto* object = dynamic_cast<TPObject*>(item))
            persistent.push_back(object);
    file.writeInteger(static_cast<int32_t>(persistent.size()));
    for (TPObject* object : persistent)
        file.writeTPObject(*object);
}

void TArrayList::writeText(TTextFile& textFile)
{
    textFile.writeln(toString());
    for (TMappedObject* item : items_)
        if (auto* object = dynamic_cast<TPObject*>(item))
            object->writeText(textFile);
    textFile.writeln("");
}
