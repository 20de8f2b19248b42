/*
 * Checks the byte layout TDebugEntries stores, and how reading that layout back either rebuilds
 * the entries or refuses the file. The helpers in the anonymous namespace build the expected bytes
 * from their parts. A string is stored with a length prefix. An entry is its class name, a frame
 * length and a record. A list is the header, a list frame length, a count and the entries. Tests
 * store real entries and compare the file with these bytes, then read files back through
 * createFromFile. A parameterized suite writes damaged files and checks how the IOException raised
 * by each read begins.
 */
#include "debug/TDebugEntries.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using testsupport::f64;
using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The 58-byte header that opens every stored list; a file whose leading bytes differ, such as a
// version 2.0 header or only the first 57 bytes of this one, is refused at open.
const std::string header = "[Application:debug.Type:DebugEntries-Database.Version:1.0]";
// Two fixed times 15 ms apart, so stored and reread times can be compared exactly.
const TDateTime start = platform::encodeDateTime(2026, 12, 7, 8, 5, 3, 30);
const TDateTime stamp = platform::encodeDateTime(2026, 12, 7, 8, 5, 3, 45);

// A stored string is a little-endian 32-bit byte count followed by the raw text, so "net-log"
// takes 4 + 7 = 11 bytes.
std::string str(const std::string& text)
{
    return le32(static_cast<int32_t>(text.size())) + text;
}

// The bytes of one stored entry: class name, frame length, record.
std::string traceBytes(const std::string& className, const std::string& message,
                       const std::string& source, int32_t flags, int32_t level)
{
    // A trace record holds message, source, flags, level, start time and time, in that order; the
    // two times take 8 bytes each, as the 57-byte frame checked below implies.
    const std::string record =
        str(message) + str(source) + le32(flags) + le32(level) + f64(start) + f64(stamp);
    // The frame length counts only the record, not the class name string in front of it.
    return str(className) + le32(static_cast<int32_t>(record.size())) + record;
}

std::string logBytes(const std::string& entries, int32_t count)
{
    // The list frame covers the 4-byte count plus all entries, which is why an empty list stores
    // le32(4) and then le32(0).
    return header + le32(static_cast<int32_t>(4 + entries.size())) + le32(count) + entries;
}

} // namespace

// Worked size: header 58, list frame length 4, count 4, class name 4 + 11, entry frame length 4,
// record 22 + 11 + 4 + 4 + 16 = 57; the entry is 76 bytes, the list frame 80, the file 142.
TEST(TDebugEntries, OneTraceEntryGivesTheDocumented142Bytes)
{
    TempDir dir;
    TDebugEntries log;
    // A fresh list reports that it owns its objects, which is the state in which add receives the
    // raw pointer below.
    EXPECT_TRUE(log.ownsObjects());
    EXPECT_EQ(log.getHeader(), header);
    log.add(new TTraceEntry("open connection @a", "net-log", 7, 1, start, stamp));
    log.store(dir.file("net.log"));

    const std::string bytes = readFile(dir.file("net.log"));
    ASSERT_EQ(bytes.size(), 142u);
    EXPECT_EQ(bytes, logBytes(traceBytes("TTraceEntry", "open connection @a", "net-log", 7, 1), 1));
    // Offset 58 lies just past the header, where the list frame length 80 is stored.
    EXPECT_EQ(bytes.substr(58, 4), le32(80));
    // Offset 81 is 66 (header, list frame length, count) plus the 15-byte class name string, so it
    // holds the entry's frame length, 57.
    EXPECT_EQ(bytes.substr(66 + 4 + 11, 4), le32(57));
}

TEST(TDebugEntries, EmptyLogIsHeaderLengthAndCount)
{
    TempDir dir;
    // A temporary list is stored at once; with no entries the file is 58 + 4 + 4 = 66 bytes.
    TDebugEntries().store(dir.file("empty.log"));
    EXPECT_EQ(readFile(dir.file("empty.log")), header + le32(4) + le32(0));

    // Reading an empty list gives an object of size 0 rather than a failure.
    const auto read = createFromFile<TDebugEntries>(dir.file("empty.log"));
    EXPECT_EQ(read->size(), 0);
}

TEST(TDebugEntries, ErrorRecordPutsExceptionMessageBeforeClass)
{
    TempDir dir;
    TDebugEntries log;
    // Arguments run exception message, exception class, system message, level, message, source,
    // flags, start time, time, as the field checks in the next test confirm.
    log.add(new TErrorEntry("msg", "IOException", "sys", 2, "m", "s", 0, start, stamp));
    log.store(dir.file("e.log"));

    // An error record keeps the base record first, then exception message, exception class and
    // system message. Five length prefixes (20), flags and level (8), two times (16) and 19 bytes
    // of text make 63.
    const std::string record = str("m") + str("s") + le32(0) + le32(2) + f64(start)
                               + f64(stamp) + str("msg") + str("IOException") + str("sys");
    EXPECT_EQ(record.size(), 32u + 1 + 1 + 12 + 3 + 11 + 3);
    EXPECT_EQ(readFile(dir.file("e.log")),
              logBytes(str("TErrorEntry") + le32(static_cast<int32_t>(record.size())) + record, 1));
}

TEST(TDebugEntries, ReadsBackEveryClassAndFieldInFileOrder)
{
    TempDir dir;
    TDebugEntries log;
    log.add(new TTraceEntry("open connection @a", "net-log", 7, 1, start, stamp));
    log.add(new TErrorEntry("x", "FinderException", "s", 3, "failed", "time-check", 2, start,
                            stamp));
    log.add(new TDebugEntry("plain", "", 0, -4, start, stamp));
    log.store(dir.file("all.log"));

    // Each entry is rebuilt from its stored class name, so the dynamic types come back in file
    // order and the new list owns them.
    const auto read = createFromFile<TDebugEntries>(dir.file("all.log"));
    ASSERT_EQ(read->size(), 3);
    EXPECT_TRUE(read->ownsObjects());
    EXPECT_STREQ(read->entry(0)->className(), "TTraceEntry");
    EXPECT_STREQ(read->entry(1)->className(), "TErrorEntry");
    EXPECT_STREQ(read->entry(2)->className(), "TDebugEntry");
    // toString covers message, source and flag-driven text; level and both times are compared
    // separately because the text does not show all of them.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->entry(i)->toString(), log.entry(i)->toString()) << i;
        EXPECT_EQ(read->entry(i)->level, log.entry(i)->level) << i;
        EXPECT_EQ(read->entry(i)->startTime, start) << i;
        EXPECT_EQ(read->entry(i)->time, stamp) << i;
    }
    const auto* error = dynamic_cast<const TErrorEntry*>(read->entry(1));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->exceptionMessage, "x");
    EXPECT_EQ(error->exceptionClass, "FinderException");
    EXPECT_EQ(error->systemMessage, "s");
}

TEST(TDebugEntries, StoredClassNamesMatchWithoutRegardToCase)
{
    TempDir dir;
    // A hand-built file whose class name differs from TTraceEntry only in letter case still reads
    // as TTraceEntry, so class lookup ignores case.
    writeFile(dir.file("case.log"), logBytes(traceBytes("ttraceENTRY", "m", "s", 0, 0), 1));
    const auto read = createFromFile<TDebugEntries>(dir.file("case.log"));
    ASSERT_EQ(read->size(), 1);
    EXPECT_STREQ(read->entry(0)->className(), "TTraceEntry");
}

// One damaged file and the text its read failure must begin with; "@PATH" in that text is replaced
// by the temporary file's path.
struct BadLog {
    const char* name;
    std::string bytes;
    std::string expectedStart; // the failure text begins with this
};

class RefusedLog : public testing::TestWithParam<BadLog> {};

// Any IOException is caught, and only the leading part of its message is compared, so text after
// the expected prefix is not checked.
TEST_P(RefusedLog, FailsTheWholeRead)
{
    TempDir dir;
    const std::string path = dir.file("bad.log");
    writeFile(path, GetParam().bytes);
    try {
        createFromFile<TDebugEntries>(path);
        FAIL() << "read succeeded";
    } catch (const IOException& e) {
        std::string expected = GetParam().expectedStart;
        const auto at = expected.find("@PATH");
        if (at != std::string::npos)
            expected.replace(at, 5, path);
        EXPECT_EQ(std::string(e.message()).substr(0, expected.size()), expected) << e.message();
    }
}

// A valid 53-byte trace entry: class name string 15, frame length 4, record 34 (two 5-byte
// strings, flags, level, two 8-byte times).
const std::string good = traceBytes("TTraceEntry", "m", "s", 0, 0);
// The refusal raised at open names the file and quotes the header the reader expects.
const std::string headerRefused = "TFile.open: (IOException) File '@PATH' does not support header: '"
                                  + header + "'.";

// Cases: a 2.0 header of the same length and a header cut to 57 bytes both fail at open; an
// unregistered 11-letter class; TString, a stored class that is not an entry; a frame of 38 around
// the 34-byte record plus four filler bytes, or of 30, four short; a count of 2 with one entry
// stored; and a list frame one byte short of its single entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLog,
    testing::Values(
        BadLog{"foreignHeader",
               "[Application:debug.Type:DebugEntries-Database.Version:2.0]" + le32(4) + le32(0),
               headerRefused},
        BadLog{"shorterThanHeader", header.substr(0, 57), headerRefused},
        BadLog{"unregisteredClass", logBytes(good + traceBytes("TFooEntry00", "m", "s", 0, 0), 2),
               "TFile.readTPObject: (IOException) TFile.createTPObject: (EClassNotFound) "
               "Klasse TFooEntry00 nicht gefunden"},
        BadLog{"persistentButNoEntry", logBytes(str("TString") + le32(5) + str("a"), 1),
               "TFile.readTPObject: (IOException) TFile.createTPObject: (Exception) "
               "Class reference isn't TDebugEntry."},
        BadLog{"entryFrameTooLong",
               logBytes(str("TTraceEntry") + le32(38) + good.substr(19) + "xxxx"
                            + good,
                        2),
               "TFile.readTPObject: (IOException) TFile: Read-Buffer too small or too large, "
               "file corrupt: "},
        BadLog{"entryFrameTooShort",
               logBytes(str("TTraceEntry") + le32(static_cast<int32_t>(good.size()) - 19 - 4)
                            + good.substr(19) + good,
                        2),
               "TFile.readTPObject: (IOException) TFile: Read-Buffer too small or too large, "
               "file corrupt: "},
        BadLog{"moreEntriesCountedThanStored", logBytes(good, 2),
               "TFile.readTPObject: (IOException) TFile.createTPObject: (IOException) TFile: "
               "Read-Buffer too small or too large, file corrupt: "},
        BadLog{"listFrameShort", header + le32(4 + static_cast<int32_t>(good.size()) - 1)
                                     + le32(1) + good.substr(0, good.size() - 1),
               // The entry's frame is longer than what is left of the list's.
               "TFile.readTPObject: (IOException) TFile: IO error while read binary."}),
    [](const testing::TestParamInfo<BadLog>& info) { return std::string(info.param.name); });
