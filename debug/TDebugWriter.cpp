#include "debug/TDebugWriter.h"

#include "basis/Exceptions.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugReader.h"
#include "platform/Dialogs.h"
#include "platform/DirectoryLock.h"
#include "platform/Files.h"

#include <filesystem>

// ---------------------------------------------------------------- TListWriter

TListWriter::TListWriter() : entries(std::make_unique<TDebugEntries>()) {}

TListWriter::~TListWriter() = default;

void TListWriter::write(const TDebugEntry& entry)
{
    try {
        if (!entries)
            return;
        std::unique_ptr<TDebugEntry> copy = entry.cloneEntry();
        entries->add(copy.get());
        copy.release();
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TListWriter.write: ", e));
    }
}

// ---------------------------------------------------------------- TSystemOutWriter

void TSystemOutWriter::write(const TDebugEntry& entry) noexcept
{
    try {
        platform::writeStandardOutputLine(entry.toString());
    } catch (...) {
    }
}

// ---------------------------------------------------------------- TTextWriter

void TTextWriter::write(const TDebugEntry& entry)
{
    try {
        // The entry is only read here; the text operations just need a
        // persistent object to write.
        auto& object = const_cast<TDebugEntry&>(entry);
        if (platform::fileExists(fileName))
            object.appendText(fileName);
        else
            object.storeText(fileName);
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TTextWriter.write: ", e));
    }
}

// ---------------------------------------------------------------- TBinaryWriter

void TBinaryWriter::write(const TDebugEntry& entry)
{
    try {
        update(fileName, [&entry](TDebugEntries& log) {
            std::unique_ptr<TDebugEntry> copy = entry.cloneEntry();
            log.add(copy.get());
            copy.release();
            return true;
        });
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TBinaryWriter.write: ", e));
    }
}

void TBinaryWriter::update(const std::string& fileName,
                           const std::function<bool(TDebugEntries&)>& change, bool emptyFileIsLog)
{
    // Read all, change, store. The reader fails on a log it cannot read,
    // before the file is touched. Another process changing the same log
    // meanwhile would lose this change or its own: take turns, and when no
    // turn comes, fail rather than write over the other's work.
    const platform::DirectoryLock lock(fileName);
    if (lock.timedOut())
        throw IOException(lock.busyText());
    std::unique_ptr<TDebugEntries> log;
    std::error_code error;
    if (!platform::fileExists(fileName) ||
        (emptyFileIsLog && std::filesystem::is_regular_file(fileName, error) &&
         std::filesystem::file_size(fileName, error) == 0 && !error))
        log = std::make_unique<TDebugEntries>();
    else
        log = TBinaryReader(fileName).read();
    if (change(*log))
        log->store(fileName);
}

// ---------------------------------------------------------------- TConditionalWriter

bool TConditionalWriter::accepts(const TDebugEntry& entry) const
{
    return entry.level <= levelLimit;
}

// ---------------------------------------------------------------- TDialogWriter

void TDialogWriter::write(const TDebugEntry& entry)
{
    try {
        if (dynamic_cast<const TErrorEntry*>(&entry) != nullptr)
            platform::showErrorDialog(entry.toString());
        else if (dynamic_cast<const TTraceEntry*>(&entry) != nullptr)
            platform::showInformationDialog(entry.toString());
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TDialogWriter.write: ", e));
    }
}
