/*
 * Checks LogBuffer against the list reader on binary debug logs built byte by byte. Helpers
 * assemble length-prefixed strings, entries framed by class name and record length, and whole logs
 * of header, list length and entry count. One test loads the same file both ways, compares every
 * entry, removes the same entries from both, stores both and expects identical files. A table
 * lists damaged or unusual logs for which load must return nothing, and a last test takes an empty
 * log and a missing file.
 */
#include "debug/LogBuffer.h"

#include "basis/TFile.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugReader.h"
#include "tests/support/Bytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using testsupport::f64;
using testsupport::le32;

// A string as le32 of its byte count followed by its bytes.
std::string str(const std::string& text)
{
    return le32(static_cast<int32_t>(text.size())) + text;
}

// An entry's bytes: class name, frame length, the record.
std::string entryBytes(const std::string& className, const std::string& record)
{
    return str(className) + le32(static_cast<int32_t>(record.size())) + record;
}

// A trace record: message, source, two 32-bit numbers and two f64 times, the first 0.5 below the
// second.
std::string traceRecord(const std::string& message, double time, const std::string& source = "net-log")
{
    return str(message) + str(source) + le32(7) + le32(2) + f64(time - 0.5) + f64(time);
}

// An error record is a trace record followed by three more strings, so a frame holding one is
// longer than a trace.
std::string errorRecord(const std::string& message, double time)
{
    return traceRecord(message, time) + str("lost\tline") + str("IOException") + str("No carrier");
}

// The list length counts the body plus the four bytes of the count. lengthChange and countChange
// skew those two fields, so logBytes({one}, 1) claims a byte past the end.
std::string logBytes(const std::vector<std::string>& entries, int32_t lengthChange = 0, int32_t countChange = 0)
{
    std::string body;
    for (const std::string& entry : entries)
        body += entry;
    return std::string(TDebugEntries::header) + le32(static_cast<int32_t>(body.size()) + 4 + lengthChange) +
           le32(static_cast<int32_t>(entries.size()) + countChange) + body;
}

// Entries of all three classes, some with their class names in other
// letter case.
std::vector<std::string> mixedEntries()
{
    // Class names are given in several letter cases, and one entry has an empty message and
    // source.
    return {entryBytes("TTraceEntry", traceRecord("open connection @a", 46360.25)),
            entryBytes("ttraceENTRY", traceRecord("close connection @a", 46360.5)),
            entryBytes("TErrorEntry", errorRecord("modem reset", 46360.6)),
            entryBytes("terrorentry", errorRecord("open connection @b", 46360.7)),
            entryBytes("TDebugEntry", traceRecord("", 46360.8, "")),
            entryBytes("TDEBUGENTRY", traceRecord("close connection @b", 46360.9))};
}

class LogBufferTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.file(name); }

    testsupport::TempDir dir;
};

TEST_F(LogBufferTest, HoldsTheEntriesTheListReaderReadsAndStoresTheSameBytes)
{
    testsupport::writeFile(path("log"), logBytes(mixedEntries()));
    const std::unique_ptr<LogBuffer> log = LogBuffer::load(path("log"));
    ASSERT_TRUE(log);
    // The list reader is the reference the buffer must agree with.
    const std::unique_ptr<TDebugEntries> list = TBinaryReader(path("log")).read();
    ASSERT_EQ(static_cast<int32_t>(log->entries.size()), list->size());
    for (int32_t i = 0; i < list->size(); ++i) {
        const LogBuffer::Entry& entry = log->entries[static_cast<size_t>(i)];
        EXPECT_EQ(log->message(entry), list->entry(i)->message) << i;
        EXPECT_EQ(entry.time, list->entry(i)->time) << i;
        const std::unique_ptr<TDebugEntry> made = log->makeEntry(entry);
        EXPECT_STREQ(made->className(), list->entry(i)->className()) << i;
        EXPECT_EQ(made->toString(), list->entry(i)->toString()) << i;
    }
    // The same entries left out of both, both stored: the same file.
    for (const int32_t removed : {4, 2, 0}) {
        // Removing 4, then 2, then 0 goes from the back, so each index still means the same entry
        // in both.
        log->entries.erase(log->entries.begin() + removed);
        list->deleteAt(removed);
    }
    {
        // The inner scope closes the file before it is read back.
        TFile file(path("from-buffer"), true, TDebugEntries::header);
        log->store(file);
    }
    list->store(path("from-list"));
    EXPECT_EQ(testsupport::readFile(path("from-buffer")), testsupport::readFile(path("from-list")));
}

struct Refused {
    const char* name;
    std::string bytes;
};

void PrintTo(const Refused& row, std::ostream* out)
{
    *out << row.name;
}

class LogBufferRefusesTest : public LogBufferTest, public ::testing::WithParamInterface<Refused> {};

// What the buffer leaves to the list reader: every damaged log, and the
// logs the list would store in other bytes than it read them.
TEST_P(LogBufferRefusesTest, LeavesTheLogToTheListReader)
{
    testsupport::writeFile(path("log"), GetParam().bytes);
    EXPECT_FALSE(LogBuffer::load(path("log")));
}

// A well-formed one-entry body, which the table damages one field at a time.
const std::string one = entryBytes("TTraceEntry", traceRecord("open connection @a", 46360.25));

INSTANTIATE_TEST_SUITE_P(
    Logs, LogBufferRefusesTest,
    ::testing::Values(
        Refused{"ShorterThanTheHeader", std::string(TDebugEntries::header).substr(0, 40)},
        Refused{"OtherHeader", "[Application:debug.Type:DebugEntries-Database.Version:1.1]" + le32(4) + le32(0)},
        Refused{"NoCount", std::string(TDebugEntries::header) + le32(4)},
        Refused{"ListLengthPastTheEnd", logBytes({one}, 1)},
        Refused{"BytesAfterTheList", logBytes({one}, 0) + "x"},
        Refused{"ListLengthShort", logBytes({one}, -1)},
        Refused{"NegativeCount", logBytes({}, 0, -1)},
        Refused{"CountTooLarge", logBytes({one}, 0, 1)},
        Refused{"CountTooSmall", logBytes({one, one}, 0, -1)},
        Refused{"OtherClass", logBytes({entryBytes("TStringList", traceRecord("x", 1))})},
        Refused{"LongerClassName", logBytes({entryBytes("TTraceEntry2", traceRecord("x", 1))})},
        Refused{"FrameLongerThanItsRecord", logBytes({entryBytes("TTraceEntry", traceRecord("x", 1) + "z")})},
        Refused{"FrameShorterThanItsRecord",
                logBytes({entryBytes("TTraceEntry", traceRecord("x", 1).substr(0, 30))})},
        Refused{"ErrorRecordAsATrace", logBytes({entryBytes("TErrorEntry", traceRecord("x", 1))})},
        Refused{"NegativeStringLength",
                logBytes({entryBytes("TTraceEntry", str("x") + le32(-1) + le32(0) + le32(0) + f64(0) + f64(1))})}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST_F(LogBufferTest, TakesAnEmptyLogAndGivesNoneForAMissingFile)
{
    // A header with zero entries and a list length of 4 loads as an empty buffer.
    testsupport::writeFile(path("empty"), logBytes({}));
    const std::unique_ptr<LogBuffer> empty = LogBuffer::load(path("empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
    // A missing file gives no buffer rather than an exception.
    EXPECT_FALSE(LogBuffer::load(path("missing")));
}

} // namespace
