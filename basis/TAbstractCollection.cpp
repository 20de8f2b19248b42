#include "basis/TAbstractCollection.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/THashSet.h"
#include "basis/THashtable.h"
#include "basis/TMapEntry.h"
#include "basis/TProperties.h"
#include "basis/TStringSet.h"
#include "basis/TStringtable.h"

#include <string>

void TAbstractCollection::fromXML(xercesc::DOMElement*)
{
    throw IllegalStateException(std::string(className()) + ".fromXML not implemented!");
}

xercesc::DOMNode* TAbstractCollection::toXML(xercesc::DOMDocument*)
{
    throw IllegalStateException(std::string(className()) + ".toXML not implemented!");
}

namespace {

// A collection created back from an object file owns what it reads: the
// objects it holds were made by that read and nobody else refers to them.
template <class T>
void registerOwningCollection(const char* name)
{
    registerPersistentClass(name, [] {
        auto* collection = new T();
        collection->setOwnsObjects(true);
        return static_cast<TPObject*>(collection);
    });
}

bool registerCollectionClasses()
{
    registerBasisClasses();
    registerOwningCollection<TArrayList>("TArrayList");
    registerOwningCollection<THashSet>("THashSet");
    registerOwningCollection<TStringSet>("TStringSet");
    registerPersistentClass<TMapEntry>("TMapEntry");
    registerOwningCollection<THashtable>("THashtable");
    registerOwningCollection<TStringtable>("TStringtable");
    registerOwningCollection<TProperties>("TProperties");
    return true;
}

// Every collection is built on this file, so the registration is linked
// into every program that uses one.
const bool collectionClassesRegistered = registerCollectionClasses();

} // namespace
