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

// The number of bytes the record of an entry of one of the three classes
// takes in its frame.
int64_t recordLength(const TDebugEntry& entry, EntryKind kind)
{
    int64_t length = 4 + static_cast<int64_t>(entry.message.size()) + 4
                     + static_cast<int64_t>(entry.source.size()) + 4 + 4 + 8 + 8;
    if (kind == EntryKind::error) {
        const auto& error = static_cast<const TErrorEntry&>(entry);
        length += 12 + static_cast<int64_t>(error.exceptionMessage.size())
                  + static_cast<int64_t>(error.exceptionClass.size())
                  + static_cast<int64_t>(error.systemMessage.size());
    }
    return length;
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
// stand in a log. Each entry's frame must hold exactly its record. Failures
// carry the texts of the object file's own readTPObject.
void TDebugEntries::readData(TFile& file)
{
    clear();
    const int32_t count = file.readInteger();
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TDebugEntry> entry;
        EntryKind kind = EntryKind::none;
        try {
            try {
                std::string name = file.readString();
                if (file.classMap)
                    name = file.classMap(name);
                if (entryClassesRegistered.load(std::memory_order_relaxed)) {
                    kind = entryKindOf(name);
                    entry = newEntry(kind);
                }
                if (!entry) {
                    std::unique_ptr<TMappedObject> created = createRegisteredClass(name);
                    auto* asEntry = dynamic_cast<TDebugEntry*>(created.get());
                    if (asEntry == nullptr)
                        throw Exception(dynamic_cast<TPObject*>(created.get()) != nullptr
                                            ? "Class reference isn't TDebugEntry."
                                            : "Class reference isn't TPObject.");
                    created.release();
                    entry.reset(asEntry);
                }
            } catch (const std::exception& e) {
                throw IOException(platform::wrapMessage("TFile.createTPObject: ", e));
            }
            // The frame: its length, then the record, which must fill it.
            const int32_t length = file.beginRead(true);
            entry->readData(file);
            file.endRead();
            if (kind != EntryKind::none && recordLength(*entry, kind) != length)
                throw IOException("TFile: Read-Buffer too small or too large, file corrupt: ");
        } catch (const std::exception& e) {
            throw IOException(platform::wrapMessage("TFile.readTPObject: ", e));
        }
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

