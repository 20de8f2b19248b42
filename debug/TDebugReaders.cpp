/*
 * Holds a channel's readers in a list that owns them, reached by index, merged into one entry
 * list, or found by file name. Index access and merging hand their work to guarded under their
 * method names instead of raising, so callers get null or a partial list. Only the file-name
 * search raises to its caller.
 */
#include "debug/TDebugReaders.h"

#include "basis/Exceptions.h"
#include "debug/TDebugEntries.h"
#include "platform/Text.h"

using platform::upperCase;

int32_t TDebugReaders::add(std::unique_ptr<TDebugReader> reader) noexcept
{
    return addElement(std::move(reader), "TDebugReaders.add");
}

TDebugReader* TDebugReaders::get(int32_t index) const noexcept
{
    // Stays null if the lambda throws before the assignment.
    TDebugReader* reader = nullptr;
    guarded("TDebugReaders.get", [&] {
        if (!elements)
            throw IllegalStateException("TDebugList: no element list.");
        if (index < 0 || index >= elements->size())
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        reader = static_cast<TDebugReader*>(elements->get(index));
    });
    return reader;
}

std::unique_ptr<TDebugEntries> TDebugReaders::read() noexcept
{
    // Declared outside the lambda so the entries gathered before a failure still reach the caller.
    std::unique_ptr<TDebugEntries> result;
    guarded("TDebugReaders.read", [&] {
        result = std::make_unique<TDebugEntries>();
        // With no element list the result is an empty list, not a failure.
        const int32_t readerCount = elements ? elements->size() : 0;
        for (int32_t r = 0; r < readerCount; ++r) {
            std::unique_ptr<TDebugEntries> part =
                static_cast<TDebugReader*>(elements->get(r))->read();
            // The entries change owner one by one: the part gives up all of
            // them, and any it could not hand over are released here.
            part->setOwnsObjects(false);
            const int32_t count = part->size();
            int32_t moved = 0;
            try {
                for (; moved < count; ++moved)
                    result->add(part->get(moved));
            } catch (...) {
                for (int32_t k = moved; k < count; ++k)
                    delete part->get(k);
                throw;
            }
        }
    });
    return result;
}

TFileReader* TDebugReaders::findFileReader(const std::string& fileName) const
{
    TFileReader* found = nullptr;
    guarded("TDebugReaders.findFileReader(string)", [&] {
        // Both names are upper-cased, so "log.bin" matches a reader of "LOG.BIN".
        const std::string wanted = upperCase(fileName);
        const int32_t count = elements ? elements->size() : 0;
        for (int32_t i = 0; i < count; ++i) {
            auto* reader = dynamic_cast<TFileReader*>(elements->get(i));
            // There is no break: each later match overwrites an earlier one, so the last matching
            // reader wins.
            if (reader != nullptr && upperCase(reader->fileName) == wanted)
                found = reader;
        }
    });
    // Checked after guarded, so not finding a reader raises to the caller.
    if (found == nullptr)
        throw FinderException("TDebugReaders.findFileReader: Can't find reader for file: "
                              + fileName + ".");
    return found;
}
