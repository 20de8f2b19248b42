#pragma once

#include "basis/TArrayList.h"
#include "debug/TDebugEntry.h"

#include <cstdint>
#include <string>

// The list of log entries, owning them; the root object of a binary log
// file. The file, byte by byte (integers little-endian 32-bit, doubles
// IEEE 754 binary64 little-endian):
//
//   offset  size  content
//   0       58    "[Application:debug.Type:DebugEntries-Database.Version:1.0]"
//                 (no length, no terminator)
//   58      4     L: the bytes that follow, up to the end of the file
//   62      4     N: the number of entries
//   66      ...   N entries in list order, each:
//                   int32 11, the class name ("TTraceEntry", "TErrorEntry"
//                   or "TDebugEntry"), int32 F, F bytes of the entry's
//                   record (see TDebugEntry)
//
// A trace entry with an 18-byte message from the channel "net-log" has
// F = 32 + 18 + 7 = 57 and takes 76 bytes, so L = 80 and the file is
// 142 bytes long; a log without entries is 66 bytes.
class TDebugEntries : public TArrayList {
public:
    RAVELIN_CLASS_NAME(TDebugEntries)

    static constexpr const char* header =
        "[Application:debug.Type:DebugEntries-Database.Version:1.0]";

    // An empty list that owns its entries.
    TDebugEntries();

    // Sets the owning flag.
    void init() override;
    std::string getHeader() const override { return header; }
    // The list's count and entries, as any list reads them; the three entry
    // classes are made directly instead of through the class registry.
    void readData(TFile& file) override;

    // The entry at index (every element of the list is an entry).
    TDebugEntry* entry(int32_t index) const;
};

// Registers TDebugEntries, TDebugEntry, TTraceEntry and TErrorEntry with the
// class registry; safe to call more than once. Runs when the program starts.
void registerDebugEntryClasses();
