#pragma once

#include "debug/TDebugObject.h"
#include "debug/TDebugReader.h"

#include <cstdint>
#include <memory>
#include <string>

class TDebugEntries;

// The readers of a channel, owned by the list, in the order they were added.
class TDebugReaders : public TDebugList {
public:
    RAVELIN_CLASS_NAME(TDebugReaders)

    // Appends the reader, which the list now owns, and returns its index;
    // 0 after reporting "TDebugReaders.add".
    int32_t add(std::unique_ptr<TDebugReader> reader) noexcept;
    // The reader at index (0-based); null after reporting "TDebugReaders.get",
    // an index out of range included.
    virtual TDebugReader* get(int32_t index) const noexcept;
    using TDebugList::get;
    // The entries of every reader, one reader after the other, in a new list
    // the caller owns. A failure is reported as "TDebugReaders.read" and the
    // entries collected so far are returned.
    virtual std::unique_ptr<TDebugEntries> read() noexcept;
    // The last file reader whose file name equals fileName without regard to
    // letter case. Raises FinderException
    // "TDebugReaders.findFileReader: Can't find reader for file: " + fileName + "."
    // when there is none.
    TFileReader* findFileReader(const std::string& fileName) const;
};
