#include "debug/TDebugEntries.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "platform/Text.h"

#include <atomic>

namespace {

std::atomic<bool> entryClassesRegistered{false};

// The three entry classes this list reads without the class registry.
enum class EntryKind { none, trace, error, plain };

EntryKind entryKindOf(const std::string& name)
{
    if (name.size() != 11)
        return EntryKind::none;
    if (platform::sameTextIgnoringCase(name, "TTraceEntry"))
        return EntryKind::trace;
    if (platform::sameTextIgnoringCase(name, "TErrorEntry"))
        return EntryKind::error;
    if (platform::sameTextIgnoringCase(name, "TDebugEntry"))
        return EntryKind::plain;
    return EntryKind::none;
}

std::unique_ptr<TDebugEntry> newEntry(EntryKind kind)
{
    switch (kind) {
    case EntryKind::trace: return std::make_unique<TTraceEntry>();
    case EntryKind::error: return std::make_unique<TErrorEntry>();
    case EntryKind::plain: return std::make_unique<TDebugEntry>();
    case EntryKind::none: break;
    }
    return nullptr;
}

} // namespace

TDebugEntries::TDebugEntries()
{
    setOwnsObjects(true);
}

void TDebugEntries::init()
{
    TArrayList::init();
    setOwnsObjects(true);
}

TDebugEntry* TDebugEntries::entry(int32_t index) const
{
    return static_cast<TDebugEntry*>(get(index));
}

// A log can hold a million entries; going through the class registry and
// the entries' own init (which asks the clock twice) for each of them would
// cost more than reading the file. The three entry classes are therefore
// made here directly; every field is read from the file anyway. Other
// registered classes are made through the registry, but only entries may
// stand in a log. Each entry's frame must hold exactly its record.
void TDebugEntries::readData(TFile& file)
{
    clear();
    const bool direct = entryClassesRegistered.load(std::memory_order_relaxed);
    const TFile::ObjectMaker makeEntry = [direct](const std::string& className) -> std::unique_ptr<TPObject> {
        if (direct) {
            if (std::unique_ptr<TDebugEntry> entry = newEntry(entryKindOf(className)))
                return entry;
        }
        std::unique_ptr<TPObject> object = TFile::createRegisteredObject(className);
        if (dynamic_cast<TDebugEntry*>(object.get()) == nullptr)
            throw Exception("Class reference isn't TDebugEntry.");
        return object;
    };
    const int32_t count = file.readInteger();
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TPObject> entry = file.readTPObject(makeEntry);
        add(entry.get());
        entry.release();
    }
}

void registerDebugEntryClasses()
{
    if (entryClassesRegistered.load())
        return;
    registerPersistentClass<TDebugEntries>("TDebugEntries");
    registerPersistentClass<TDebugEntry>("TDebugEntry");
    registerPersistentClass<TTraceEntry>("TTraceEntry");
    registerPersistentClass<TErrorEntry>("TErrorEntry");
    entryClassesRegistered.store(true);
}

