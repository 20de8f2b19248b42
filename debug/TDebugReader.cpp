/*
 * Loads a binary log file whole into a new entry list; any failure, a missing file included,
 * becomes one prefixed IOException.
 */
#include "debug/TDebugReader.h"

#include "basis/Exceptions.h"
#include "debug/TDebugEntries.h"
#include "platform/Files.h"

std::unique_ptr<TDebugEntries> TBinaryReader::read()
{
    try {
        if (platform::fileMissing(fileName))
            throw FileNotFoundException(fileName);
        return createFromFile<TDebugEntries>(fileName);
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TBinaryReader.read: ", e));
    }
}
