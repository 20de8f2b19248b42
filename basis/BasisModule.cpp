#include "basis/BasisModule.h"

#include "basis/TArrayList.h"
#include "basis/THashSet.h"
#include "basis/THashtable.h"
#include "basis/TMapEntry.h"
#include "basis/TPObject.h"
#include "basis/TProperties.h"
#include "basis/TStringSet.h"
#include "basis/TStringtable.h"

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

} // namespace

void startBasisModule()
{
    registerBasisClasses();
    registerOwningCollection<TArrayList>("TArrayList");
    registerOwningCollection<THashSet>("THashSet");
    registerOwningCollection<TStringSet>("TStringSet");
    registerPersistentClass<TMapEntry>("TMapEntry");
    registerOwningCollection<THashtable>("THashtable");
    registerOwningCollection<TStringtable>("TStringtable");
    registerOwningCollection<TProperties>("TProperties");
}
