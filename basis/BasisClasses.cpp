#include "basis/TBoolean.h"
#include "basis/TFile.h"
#include "basis/TInteger.h"
#include "basis/TPObject.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "basis/TTDateTime.h"
#include "basis/TTextFile.h"

#include <mutex>

// Registering here (rather than beside each class) also makes sure every
// value class is linked into a program that can meet it in a file.
void registerBasisClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerPersistentClass<TPObject>("TPObject");
        registerPersistentClass<TFile>("TFile");
        registerPersistentClass<TTextFile>("TTextFile");
        registerPersistentClass<TStringCollection>("TStringCollection");
        registerPersistentClass<TString>("TString");
        registerPersistentClass<TInteger>("TInteger");
        registerPersistentClass<TBoolean>("TBoolean");
        registerPersistentClass<TTDateTime>("TTDateTime");
    });
}

