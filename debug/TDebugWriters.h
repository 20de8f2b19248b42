#pragma once

#include "debug/TDebugObject.h"
#include "debug/TDebugWriter.h"

#include <cstdint>
#include <memory>

// The writers of a channel, owned by the list and written in list order.
class TDebugWriters : public TDebugList {
public:
    RAVELIN_CLASS_NAME(TDebugWriters)

    // Appends the writer, which the list now owns, and returns its index;
    // 0 after reporting "TDebugWriters.add(TDebugWriter)".
    int32_t add(std::unique_ptr<TDebugWriter> writer) noexcept;
    // The writer at index (no range check beyond the list's own).
    TDebugWriter* writer(int32_t index) const;

    // Offers the entry to every writer in list order. The first failure
    // stops the loop and is raised as IOException
    // "TDebugWriters.write(TDebugEntry): (" + class + ") " + message.
    virtual void write(const TDebugEntry& entry);
};
