/*
 * Implements TPObject persistence. load opens a TFile with the object's header and reads through
 * readFrom; store writes through writeTo and then commits. Each direction frames the data and runs
 * the onRead or onWrite handler when one is set, else readData or writeData. Registration wraps a
 * TPObject factory for the shared class registry.
 */
#include "basis/TPObject.h"

#include "basis/TFile.h"
#include "platform/ClassRegistry.h"

using Registry = platform::ClassRegistry<TMappedObject>;

void TPObject::readData(TFile&) {}

void TPObject::writeData(TFile& file)
{
    file.writeInteger(hashCode());
    file.writeString(className());
}

void TPObject::load()
{
    load(fileName);
}

void TPObject::load(const std::string& name)
{
    load(name, TClassMap());
}

void TPObject::load(const std::string& name, const TClassMap& classMap)
{
    TFile file(name, false, getHeader());
    file.classMap = classMap;
    readFrom(file);
}

void TPObject::readFrom(TFile& file)
{
    // The object is reset first, so the read fills an emptied object.
    init();
    file.beginRead(isFramed());
    if (onRead)
        onRead(file);
    else
        readData(file);
    file.endRead();
}

void TPObject::store()
{
    store(fileName);
}

void TPObject::store(const std::string& name)
{
    TFile file(name, true, getHeader());
    writeTo(file);
    file.commit();
}

void TPObject::writeTo(TFile& file)
{
    file.beginWrite(isFramed(), isBuffered());
    if (onWrite)
        onWrite(file);
    else
        writeData(file);
    file.endWrite();
}

void registerPersistentClass(const std::string& name, std::function<TPObject*()> factory)
{
    Registry::instance().add(name, [factory = std::move(factory)]() -> TMappedObject* {
        return factory();
    });
}

std::unique_ptr<TMappedObject> createRegisteredClass(const std::string& name)
{
    return Registry::instance().create(name);
}
