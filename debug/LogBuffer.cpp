#include "debug/LogBuffer.h"

#include "basis/TFile.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

namespace {

// The three entry classes, as their classes spell them; a log may spell
// them in any letter case.
const char* const classNames[] = {"TTraceEntry", "TErrorEntry", "TDebugEntry"};
enum Kind { trace = 0, error = 1, plain = 2, none = 3 };

constexpr uint32_t headerLength = 58;
// The header, L and N.
constexpr uint32_t entriesStart = headerLength + 4 + 4;
// The class name's length word, the name and the frame length.
constexpr uint32_t frameStart = 4 + 11 + 4;
// The smallest record: two empty strings, flags, level and two times.
constexpr uint32_t smallestRecord = 4 + 4 + 4 + 4 + 8 + 8;

int32_t le32(const char* at)
{
    // The machines we build on are little-endian, as the file is.
    int32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

double f64(const char* at)
{
    double value = 0;
    std::memcpy(&value, at, 8);
    return value;
}

// Whether name is "TTraceEntry" as its class spells it, the name of almost
// every entry: one compare of the first eight letters, one of the last
// three, no library call.
bool isTraceEntry(const char* name)
{
    uint64_t first = 0;
    std::memcpy(&first, name, 8);
    uint64_t trace8 = 0;
    std::memcpy(&trace8, classNames[trace], 8);
    return first == trace8 && name[8] == 't' && name[9] == 'r' && name[10] == 'y';
}

Kind kindOf(const char* name)
{
    if (isTraceEntry(name))
        return trace;
    for (int k = trace; k < none; ++k)
        if (platform::sameTextIgnoringCase(std::string_view(name, 11), classNames[k]))
            return static_cast<Kind>(k);
    return none;
}

// Reads a string's length word at `at` and steps over the string; false
// when the length is negative or the string runs past end.
inline bool skipString(const char* base, uint64_t& at, uint64_t end)
{
    if (at + 4 > end)
        return false;
    const int32_t n = le32(base + at);
    if (n < 0 || at + 4 + static_cast<uint64_t>(n) > end)
        return false;
    at += 4 + static_cast<uint64_t>(n);
    return true;
}

std::string stringAt(const char* base, uint64_t& at)
{
    const auto n = static_cast<size_t>(le32(base + at));
    std::string text(base + at + 4, n);
    at += 4 + n;
    return text;
}

} // namespace

std::unique_ptr<LogBuffer> LogBuffer::load(const std::string& fileName)
{
    try {
        if (platform::fileMissing(fileName))
            return nullptr;
        platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Read);
        const int64_t size = file.size();
        // L is a 32-bit count, so no log is longer than this.
        if (size < static_cast<int64_t>(entriesStart) ||
            size > static_cast<int64_t>(headerLength) + 4 + INT32_MAX)
            return nullptr;
        std::unique_ptr<LogBuffer> log(new LogBuffer());
        log->size_ = static_cast<size_t>(size);
        log->bytes_.reset(new char[log->size_]);
        if (file.read(log->bytes_.get(), log->size_) != log->size_)
            return nullptr;
        if (!log->check())
            return nullptr;
        return log;
    } catch (const std::exception&) {
        // The list reader will say what is wrong.
        return nullptr;
    }
}

bool LogBuffer::check()
{
    const char* base = bytes_.get();
    if (std::memcmp(base, TDebugEntries::header, headerLength) != 0)
        return false;
    const int32_t length = le32(base + headerLength);
    const int32_t count = le32(base + headerLength + 4);
    if (length < 4 || static_cast<uint64_t>(headerLength) + 4 + static_cast<uint64_t>(length) != size_ ||
        count < 0 || static_cast<uint64_t>(count) > (size_ - entriesStart) / (frameStart + smallestRecord))
        return false;
    entries.clear();
    entries.reserve(static_cast<size_t>(count));
    uint64_t at = entriesStart;
    for (int32_t i = 0; i < count; ++i) {
        if (at + frameStart > size_ || le32(base + at) != 11)
            return false;
        const Kind kind = kindOf(base + at + 4);
        const int32_t frame = le32(base + at + 15);
        if (kind == none || frame < 0 || at + frameStart + static_cast<uint64_t>(frame) > size_)
            return false;
        const uint64_t end = at + frameStart + static_cast<uint64_t>(frame);
        uint64_t field = at + frameStart;
        if (!skipString(base, field, end) || !skipString(base, field, end))
            return false;
        // flags, level, startTime, then the time stamp.
        if (field + 24 > end)
            return false;
        const TDateTime time = f64(base + field + 16);
        field += 24;
        if (kind == error)
            for (int s = 0; s < 3; ++s)
                if (!skipString(base, field, end))
                    return false;
        if (field != end)
            return false;
        if (kind != trace || !isTraceEntry(base + at + 4))
            namesAsTheirClasses_ = namesAsTheirClasses_ && std::memcmp(base + at + 4, classNames[kind], 11) == 0;
        entries.push_back(Entry{static_cast<uint32_t>(at), static_cast<uint32_t>(end - at), time});
        at = end;
    }
    return at == size_;
}

std::string_view LogBuffer::message(const Entry& entry) const
{
    const char* length = bytes_.get() + entry.offset + frameStart;
    return std::string_view(length + 4, static_cast<size_t>(le32(length)));
}

std::unique_ptr<TDebugEntry> LogBuffer::makeEntry(const Entry& entry) const
{
    const char* base = bytes_.get();
    const Kind kind = kindOf(base + entry.offset + 4);
    std::unique_ptr<TDebugEntry> made;
    TErrorEntry* error = nullptr;
    if (kind == Kind::error) {
        auto e = std::make_unique<TErrorEntry>();
        error = e.get();
        made = std::move(e);
    } else if (kind == Kind::trace) {
        made = std::make_unique<TTraceEntry>();
    } else {
        made = std::make_unique<TDebugEntry>();
    }
    uint64_t at = entry.offset + frameStart;
    made->message = stringAt(base, at);
    made->source = stringAt(base, at);
    made->flags = le32(base + at);
    made->level = le32(base + at + 4);
    made->startTime = f64(base + at + 8);
    made->time = f64(base + at + 16);
    at += 24;
    if (error) {
        error->exceptionMessage = stringAt(base, at);
        error->exceptionClass = stringAt(base, at);
        error->systemMessage = stringAt(base, at);
    }
    return made;
}

void LogBuffer::store(TFile& file) const
{
    const char* base = bytes_.get();
    // The kept entries are never more than the log held, so L fits.
    uint64_t length = 4;
    for (const Entry& entry : entries)
        length += entry.size;
    file.writeInteger(static_cast<int32_t>(length));
    file.writeInteger(static_cast<int32_t>(entries.size()));
    // Entries that follow each other in the buffer and spell their class
    // names as their classes do are the bytes to write as they stand: they
    // go in runs, straight from the buffer.
    static constexpr uint64_t piece = 1024 * 1024;
    const auto writeBytes = [&file, base](uint64_t from, uint64_t to) {
        while (from < to) {
            const uint64_t n = std::min(piece, to - from);
            file.writeBuffer(base + from, static_cast<int32_t>(n));
            from += n;
        }
    };
    uint64_t runStart = 0;
    uint64_t runEnd = 0;
    for (const Entry& entry : entries) {
        const char* name = base + entry.offset + 4;
        if (namesAsTheirClasses_ || isTraceEntry(name) ||
            std::memcmp(name, classNames[kindOf(name)], 11) == 0) {
            if (entry.offset != runEnd) {
                writeBytes(runStart, runEnd);
                runStart = entry.offset;
            }
            runEnd = entry.offset + static_cast<uint64_t>(entry.size);
            continue;
        }
        writeBytes(runStart, runEnd);
        runStart = runEnd = 0;
        file.writeInteger(11);
        file.writeBuffer(classNames[kindOf(name)], 11);
        writeBytes(entry.offset + 15, entry.offset + static_cast<uint64_t>(entry.size));
    }
    writeBytes(runStart, runEnd);
}
