#pragma once

#include "basis/TMappedObject.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TFile;
class TTextFile;

// Maps a class name stored in an object file to the class to create
// instead; raises when the name has no entry (a hashtable's own "key not
// found" failure, for example).
using TClassMap = std::function<std::string(const std::string& storedName)>;

// A handler bound to an object: any callable taking Arg. Unset it does
// nothing and costs one pointer, which matters for the millions of small
// objects a log holds.
template <class Arg>
class THandler {
public:
    THandler() = default;
    template <class F>
    THandler& operator=(F&& f)
    {
        fn_ = std::make_unique<std::function<void(Arg)>>(std::forward<F>(f));
        return *this;
    }
    THandler& operator=(std::nullptr_t)
    {
        fn_.reset();
        return *this;
    }
    explicit operator bool() const { return fn_ && *fn_; }
    void operator()(Arg arg) const { (*fn_)(arg); }

private:
    std::unique_ptr<std::function<void(Arg)>> fn_;
};

// A persistent object: writes itself to and reads itself from a binary
// object file (TFile), writes its text form to a text file (TTextFile), and
// can be created back from its stored class name (see TFile::createTPObject).
//
// Descendants add fields and override init, readData, writeData and, where
// they have a text form, toString or writeText. A descendant that can be
// created back from a file is registered with registerPersistentClass and
// has a default constructor that leaves it empty.
class TPObject : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TPObject)

    // The default file of load(), store(), storeText() and appendText().
    std::string fileName;
    // When set, called instead of readData / writeData / writeText.
    THandler<TFile&> onRead;
    THandler<TFile&> onWrite;
    THandler<TTextFile&> onText;

    // Reads the object's own fields; by default nothing.
    virtual void readData(TFile& file);
    // Writes the object's own fields; by default hashCode() and the class name.
    virtual void writeData(TFile& file);
    // Writes toString() as one line.
    virtual void writeText(TTextFile& textFile);
    // Whether the object's data is framed by a 32-bit length (default true).
    virtual bool isFramed() const { return true; }
    // Whether the frame is assembled in memory and written in one piece.
    virtual bool isBuffered() const { return false; }
    // Resets the object's own fields to their defaults. Every override
    // first calls the inherited init. The handlers are kept.
    virtual void init() {}

    void load();
    void load(const std::string& name);
    // Reads the object from the file `name`, which must start with
    // getHeader(); classMap renames stored classes.
    void load(const std::string& name, const TClassMap& classMap);
    // init(), then the object's frame from `file`.
    void readFrom(TFile& file);

    void store();
    // Replaces the file `name` with the header and the object's frame. The
    // old file stays as it was unless the whole object was written.
    void store(const std::string& name);
    void writeTo(TFile& file);

    void storeText();
    void storeText(const std::string& name);
    void storeTextTo(TTextFile& textFile);
    void appendText();
    void appendText(const std::string& name);
    void appendTextTo(TTextFile& textFile);

    // The text the object's own file starts with; empty for none.
    virtual std::string getHeader() const { return {}; }
};

// The persistent-object constructors "create(fileName)" and "create(file)":
// a new T, its fileName set, loaded from that file / read from an open file.
template <class T>
std::unique_ptr<T> createFromFile(const std::string& fileName)
{
    auto object = std::make_unique<T>();
    object->fileName = fileName;
    object->load(fileName);
    return object;
}

template <class T>
std::unique_ptr<T> createFromFile(TFile& file)
{
    auto object = std::make_unique<T>();
    object->readFrom(file);
    return object;
}

// The class registry of persistent classes: names match without regard to
// letter case; the factory makes an empty instance.
void registerPersistentClass(const std::string& name, std::function<TPObject*()> factory);

template <class T>
void registerPersistentClass(const std::string& name)
{
    registerPersistentClass(name, [] { return static_cast<TPObject*>(new T()); });
}

// A new empty instance of a registered class; EClassNotFound
// "Klasse " + name + " nicht gefunden" when there is none.
std::unique_ptr<TMappedObject> createRegisteredClass(const std::string& name);

// Registers the persistent classes of the foundation library's core (the
// value classes, TPObject, TFile, TTextFile, TStringCollection); safe to
// call more than once. Part of the foundation library's start-up
// (basis/BasisModule.h), which programs call at the top of main.
void registerBasisClasses();
