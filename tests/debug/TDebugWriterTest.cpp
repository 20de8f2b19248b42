/*
 * Tests the debug-log writers: the binary writer, which reads the existing log before it appends
 * and leaves the file as it was when reading, opening or getting its turn fails; the text, list,
 * standard-output and dialog writers; the level limit of TConditionalWriter; and TDebugWriters,
 * which hands each entry to its writers in the order they were added. Every entry carries one
 * fixed time stamp. Most checks read the file back through TBinaryReader or compare its bytes. A
 * failure surfaces as an IOException whose message puts each layer's name and the exception class
 * in front of the cause it wraps.
 */
#include "debug/TDebugWriter.h"
#include "debug/TDebugWriters.h"

#include "basis/Exceptions.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugReader.h"
#include "platform/Dialogs.h"
#include "platform/DirectoryLock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// One fixed time for every entry, so that the written bytes and texts do not depend on the clock.
const TDateTime stamp = platform::encodeDateTime(2026, 12, 7, 8, 5, 3, 45);

TTraceEntry trace(const std::string& message)
{
    // A trace entry from the source "net-log" at level 0. The expected outputs below show which of
    // these parts each writer prints.
    return TTraceEntry(message, "net-log", 0, 0, stamp, stamp);
}

std::string messagesIn(const TDebugEntries& entries)
{
    std::string text;
    // Each message is followed by ";", so an empty list gives "" and three entries give "a;b;c;".
    for (int32_t i = 0; i < entries.size(); ++i)
        text += entries.entry(i)->message + ";";
    return text;
}

} // namespace

TEST(TBinaryWriter, FirstWriteCreatesTheLogAndLaterWritesAppendInOrder)
{
    TempDir dir;
    const std::string path = dir.file("net.log");
    TBinaryWriter writer(path);

    // The log does not exist yet, so this first write must create it, header included.
    writer.write(trace("open connection @a"));
    EXPECT_EQ(readFile(path).size(), 142u);
    EXPECT_EQ(messagesIn(*TBinaryReader(path).read()), "open connection @a;");

    writer.write(TErrorEntry("", "", "", 2, "second", "net-log", 0, stamp, stamp));
    writer.write(trace("third"));
    const auto read = TBinaryReader(path).read();
    EXPECT_EQ(messagesIn(*read), "open connection @a;second;third;");
    EXPECT_STREQ(read->entry(1)->className(), "TErrorEntry");
}

TEST(TBinaryWriter, UnreadableLogFailsTheWriteAndStaysUnchanged)
{
    TempDir dir;
    const std::string path = dir.file("net.log");
    TBinaryWriter writer(path);
    writer.write(trace("one"));
    writer.write(trace("two"));

    // Cut to fewer bytes than the header.
    const std::string truncated = readFile(path).substr(0, 40);
    // With less than a header left, the writer's read of the log fails, and because that read
    // comes before the append, nothing may be written.
    writeFile(path, truncated);
    try {
        writer.write(trace("three"));
        FAIL() << "write succeeded";
    } catch (const IOException& e) {
        // Each layer puts its own name and the exception class in front of the message it wraps,
        // innermost cause last.
        const std::string expected =
            "TBinaryWriter.write: (IOException) TBinaryReader.read: (IOException) TFile.open: "
            "(IOException) File '" + path + "' does not support header: '"
            + TDebugEntries::header + "'.";
        EXPECT_EQ(e.message(), expected);
    }
    // Byte for byte the truncated file: nothing is appended and nothing is repaired.
    EXPECT_EQ(readFile(path), truncated);
}

TEST(TBinaryWriter, ReadOnlyLogFailsTheWriteAndStaysUnchanged)
{
    TempDir dir;
    const std::string path = dir.file("net.log");
    TBinaryWriter writer(path);
    writer.write(trace("one"));
    const std::string before = readFile(path);
    // The file is made read-only for everyone, so the write must fail at opening, before any byte
    // changes.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    try {
        writer.write(trace("two"));
        FAIL() << "write succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.message(), "TBinaryWriter.write: (IOException) TFile.open: (IOException) Try "
                               "to write read only file '" + path + "'.");
    }
    EXPECT_EQ(readFile(path), before);
}

// While another program holds the log (a long repair), the write waits
// once for its turn; without it the entry is not written, and the writer
// says why instead of writing over the other's work.
TEST(TBinaryWriter, NoTurnOnTheLogFailsTheWriteAndLeavesTheLog)
{
    TempDir dir;
    const std::string path = dir.file("net.log");
    TBinaryWriter writer(path);
    writer.write(trace("open connection @a"));
    const std::string before = readFile(path);
    // The lock wait becomes 60 ms, the figure the expected message names; the call at the end sets
    // it back to -1.
    platform::DirectoryLock::setDefaultWait(60);
    {
        // Another process holds the log's lock until this block ends.
        const testsupport::OtherProcessHoldsLock repair(path);
        try {
            writer.write(trace("close connection @a"));
            FAIL() << "write succeeded";
        } catch (const IOException& e) {
            EXPECT_EQ(e.message(), "TBinaryWriter.write: (IOException) Another program holds the log '"
                                       + path + "': it gave no turn within 60 ms.");
        }
        EXPECT_EQ(readFile(path), before);
    }
    // The lock is free again, and the same writer object now appends with no reset in between.
    writer.write(trace("close connection @a"));
    EXPECT_EQ(messagesIn(*TBinaryReader(path).read()), "open connection @a;close connection @a;");
    platform::DirectoryLock::setDefaultWait(-1);
}

TEST(TTextWriter, CreatesAMissingFileThenAppends)
{
    TempDir dir;
    const std::string path = dir.file("trace.txt");
    TTextWriter writer(path);
    writer.write(trace("first"));
    // A trace comes out as ": message" plus a newline; the source "net-log" does not appear in it.
    EXPECT_EQ(readFile(path), ": first\n");

    writer.write(TErrorEntry("", "", "", 2, "bad", "", 0, stamp, stamp));
    // The error's text carries CR LF line ends inside it and follows the existing line unchanged.
    EXPECT_EQ(readFile(path), ": first\n: ERROR: bad\r\n\r\n\n");

    // An existing file of someone else's is appended to, not replaced.
    const std::string other = dir.file("other.txt");
    writeFile(other, "kept\n");
    TTextWriter(other).write(trace("added"));
    EXPECT_EQ(readFile(other), "kept\n: added\n");
}

TEST(TTextWriter, FailureIsWrapped)
{
    TempDir dir;
    // The directory does not exist, so the text file cannot be opened.
    TTextWriter writer(dir.file("missing-dir/trace.txt"));
    try {
        writer.write(trace("x"));
        FAIL() << "write succeeded";
    } catch (const IOException& e) {
        // rfind at position 0 matches only at the start, so this checks just the prefix; what the
        // system reports after it is not compared.
        EXPECT_EQ(e.message().rfind("TTextWriter.write: (IOException) TTextFile.open: ", 0), 0u)
            << e.message();
    }
}

TEST(TListWriter, KeepsACopyOfEachEntry)
{
    TListWriter writer;
    {
        const TErrorEntry entry("em", "EC", "sm", 3, "kept", "src", 1, stamp, stamp);
        writer.write(entry);
    }
    ASSERT_EQ(writer.entries->size(), 1);
    const auto* kept = dynamic_cast<const TErrorEntry*>(writer.entries->entry(0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->message, "kept");
    EXPECT_EQ(kept->exceptionClass, "EC");
    EXPECT_EQ(kept->level, 3);
}

TEST(TSystemOutWriter, WritesTheTextAsOneLine)
{
    testing::internal::CaptureStdout();
    TSystemOutWriter().write(TTraceEntry("hello", "net-log", 2, 0, stamp, stamp));
    // Unlike the text writer, this one prints the source before the message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "net-log: hello\n");
}

TEST(TDialogWriter, ErrorsAndTracesShowTheirKindOthersNothing)
{
    platform::DialogCapture dialogs;
    TDialogWriter writer;
    const TErrorEntry error("", "", "", 2, "bad", "", 0, stamp, stamp);
    writer.write(error);
    writer.write(trace("note"));
    // A plain entry is neither an error nor a trace, so it must show no dialog.
    writer.write(TDebugEntry("plain", "", 0, 0, stamp, stamp));

    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[0].text, error.toString());
    EXPECT_EQ(dialogs.shown()[1].kind, platform::DialogKind::Information);
    EXPECT_EQ(dialogs.shown()[1].text, ": note");
}

TEST(TConditionalWriter, AcceptsLevelsUpToTheLimit)
{
    // Supplies a write that does nothing, so that only accepts is exercised.
    struct Probe : TConditionalWriter {
        using TConditionalWriter::TConditionalWriter;
        void write(const TDebugEntry&) override {}
    };
    const Probe writer(2);
    const struct {
        int32_t level;
        bool accepted;
    } cases[] = {{-5, true}, {0, true}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        const TTraceEntry entry("m", "s", 0, c.level, stamp, stamp);
        EXPECT_EQ(writer.accepts(entry), c.accepted) << c.level;
    }
}

TEST(TDebugWriters, WritesInListOrderAndStopsAtTheFirstFailure)
{
    TempDir dir;
    TDebugWriters writers;
    auto first = std::make_unique<TListWriter>();
    TListWriter* firstList = first.get();
    // add returns the index the writer got: 0, 1 and 2 in the order of adding.
    EXPECT_EQ(writers.add(std::move(first)), 0);
    const std::string broken = dir.file("broken.log");
    // The file is not a log, so the binary writer at index 1 fails when it reads it.
    writeFile(broken, "not a log");
    EXPECT_EQ(writers.add(std::make_unique<TBinaryWriter>(broken)), 1);
    auto last = std::make_unique<TListWriter>();
    TListWriter* lastList = last.get();
    EXPECT_EQ(writers.add(std::move(last)), 2);
    EXPECT_EQ(writers.size(), 3);

    try {
        writers.write(trace("entry"));
        FAIL() << "write succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.message().rfind("TDebugWriters.write(TDebugEntry): (IOException) "
                                    "TBinaryWriter.write: (IOException) TBinaryReader.read: (",
                                    0),
                  0u)
            << e.message();
    }
    // The writer before the failing one got the entry and the one after never did: the first
    // failure ends the loop.
    EXPECT_EQ(firstList->entries->size(), 1);
    EXPECT_EQ(lastList->entries->size(), 0);
    EXPECT_EQ(readFile(broken), "not a log");
}

TEST(TDebugWriters, NoWriterIsRefusedAndReported)
{
    // The refusal is reported in a dialog, which is captured here.
    platform::DialogCapture dialogs;
    TDebugWriters writers;
    // Standard output is captured and discarded, so whatever the report prints stays out of the
    // test output.
    testing::internal::CaptureStdout();
    // A null writer is not stored: add returns 0 while size stays 0.
    EXPECT_EQ(writers.add(nullptr), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(writers.size(), 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text.rfind("DEBUG: INTERNAL ERROR: method: "
                                            "<TDebugWriters.add(TDebugWriter)>\r\n"
                                            "     exClass: IllegalArgumentException",
                                            0),
              0u)
        << dialogs.shown()[0].text;
    // With no writers at all, a write is a no-op rather than an error.
    EXPECT_NO_THROW(writers.write(trace("nobody listens")));
}
