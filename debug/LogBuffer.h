#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDebugEntry;
class TFile;

// What a walk over a log looks at in an entry: its message and its time
// stamp. The message is a view into whatever holds the entry (a LogBuffer
// or a TDebugEntry) and lives as long as that.
struct LogEntryView {
    std::string_view message;
    TDateTime time = 0;
};

// A binary log file (see TDebugEntries for its bytes) read whole into one
// buffer and looked at in place: one read, one pass that checks every
// frame, and one small record per entry. No entry object is made unless
// asked for (makeEntry), and nothing has to be freed entry by entry.
//
// The buffer is taken only for a log that the list reader would read to
// the same entries and that the list would store again byte for byte: the
// header, the frame length L that reaches exactly to the end of the file,
// a count N of at least 0, and N entries, each with one of the three entry
// class names (in any letter case; the store writes the class's own
// spelling), a frame that its record fills exactly, and no string with a
// negative length (read as empty, it would be stored as 0). For every
// other file load answers null, and the caller reads it with TBinaryReader,
// which gives the same entries or the exact error of a damaged log.
class LogBuffer {
public:
    // One entry: where it starts in the buffer (its class name's length
    // word), its size (class name and frame) and its time stamp.
    struct Entry {
        uint32_t offset;
        uint32_t size;
        TDateTime time;
    };

    // The log in fileName, or null when it is missing, cannot be read or is
    // anything but a well-formed log as above.
    static std::unique_ptr<LogBuffer> load(const std::string& fileName);

    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    // The entries in file order. A walk that removes entries keeps the
    // others by moving them down in this list and cuts it to size; store
    // writes what the list then holds.
    std::vector<Entry> entries;

    std::string_view message(const Entry& entry) const;
    LogEntryView view(const Entry& entry) const { return {message(entry), entry.time}; }
    // The entry as the list reader would have made it, for its text form.
    std::unique_ptr<TDebugEntry> makeEntry(const Entry& entry) const;
    // Writes the entries of the list to file, opened for writing with the
    // log header already written: L, N, then each entry's class name as
    // its class spells it and its frame as it stands in the buffer. These
    // are the bytes TDebugEntries writes for the same entries.
    void store(TFile& file) const;

private:
    LogBuffer() = default;
    bool check();

    // The whole file, not initialised before it is read.
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    // Whether every entry spells its class name as its class does.
    bool namesAsTheirClasses_ = true;
};
