/*
 * Keeps a channel's writers in an owning list and hands each entry to all of them in list order,
 * wrapping the first failure in an IOException.
 */
#include "debug/TDebugWriters.h"

#include "basis/Exceptions.h"

int32_t TDebugWriters::add(std::unique_ptr<TDebugWriter> writer) noexcept
{
    return addElement(std::move(writer), "TDebugWriters.add(TDebugWriter)");
}

TDebugWriter* TDebugWriters::writer(int32_t index) const
{
    return static_cast<TDebugWriter*>(elements->get(index));
}

void TDebugWriters::write(const TDebugEntry& entry)
{
    try {
        // No element list means no writers, so nothing is written.
        if (!elements)
            return;
        const int32_t count = elements->size();
        for (int32_t i = 0; i < count; ++i)
            static_cast<TDebugWriter*>(elements->get(i))->write(entry);
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TDebugWriters.write(TDebugEntry): ", e));
    }
}
