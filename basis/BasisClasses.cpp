#include "basis/TFile.h"
#include "basis/TPObject.h"

#include <mutex>

void registerBasisClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerPersistentClass<TPObject>("TPObject");
        registerPersistentClass<TFile>("TFile");
    });
}

// Registered at start-up too, so that a lookup by name never depends on
// which operation ran first.
static const bool basisClassesRegistered = (registerBasisClasses(), true);
