/*
 * Checks reading debug logs through TBinaryReader and managing several readers with TDebugReaders.
 * TBinaryReader reads one stored entry list and wraps any failure in an IOException prefixed with
 * its method name. TDebugReaders keeps readers in insertion order, finds file readers by name and
 * joins their entries in order. It reports bad indexes and read failures through internalError,
 * and builds non-owning lists of readers by class or class name.
 */
#include "debug/TDebugReader.h"
#include "debug/TDebugReaders.h"

#include "basis/Exceptions.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugWriter.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::le32;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const TDateTime stamp = platform::encodeDateTime(2026, 12, 7, 8, 5, 3, 45);

// Writes one trace entry per message into a new binary log; the writer is a local, so it is
// destroyed before the caller reads the file.
void writeLog(const std::string& path, std::initializer_list<const char*> messages)
{
    TBinaryWriter writer(path);
    for (const char* message : messages)
        writer.write(TTraceEntry(message, "net-log", 0, 0, stamp, stamp));
}

} // namespace

TEST(TBinaryReader, MissingFileIsWrappedNotFound)
{
    TempDir dir;
    const std::string path = dir.file("absent.log");
    try {
        // The inner FileNotFoundException is not thrown as is: it arrives as an IOException whose
        // message puts the reader's method and the inner class name first.
        TBinaryReader(path).read();
        FAIL() << "read succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.message(),
                  "TBinaryReader.read: (FileNotFoundException) File '" + path + "' not found.");
    }
}

TEST(TBinaryReader, ForeignHeaderGivesTheFullChain)
{
    TempDir dir;
    const std::string path = dir.file("foreign.log");
    // Seventy 'x' bytes stand where the 58-byte header should be, so open refuses the file and the
    // reader wraps TFile.open's message once more.
    writeFile(path, std::string(70, 'x'));
    try {
        TBinaryReader(path).read();
        FAIL() << "read succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.message(), "TBinaryReader.read: (IOException) TFile.open: (IOException) File '"
                                   + path + "' does not support header: '"
                                   + TDebugEntries::header + "'.");
    }
}

TEST(TBinaryReader, HeaderAndEmptyListReadAsNoEntries)
{
    TempDir dir;
    const std::string path = dir.file("empty.log");
    // A header, a list frame length of 4 and a count of 0 read as an empty but non-null list.
    writeFile(path, TDebugEntries::header + le32(4) + le32(0));
    const auto entries = TBinaryReader(path).read();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->size(), 0);
}

TEST(TDebugReaders, FindFileReaderIgnoresCaseAndTheLastMatchWins)
{
    TDebugReaders readers;
    // add returns the index the new reader gets.
    EXPECT_EQ(readers.add(std::make_unique<TBinaryReader>("logs/Net.log")), 0);
    EXPECT_EQ(readers.add(std::make_unique<TBinaryReader>("other.log")), 1);
    EXPECT_EQ(readers.add(std::make_unique<TBinaryReader>("LOGS/NET.LOG")), 2);

    const struct {
        const char* wanted;
        int32_t index; // -1: none
    } cases[] = {{"logs/net.log", 2}, {"Other.Log", 1}, {"other", -1}, {"", -1}};
    for (const auto& c : cases) {
        if (c.index < 0) {
            try {
                readers.findFileReader(c.wanted);
                ADD_FAILURE() << c.wanted;
            } catch (const FinderException& e) {
                EXPECT_EQ(e.message(),
                          std::string("TDebugReaders.findFileReader: Can't find reader for file: ")
                              + c.wanted + ".");
            }
        } else {
            EXPECT_EQ(readers.findFileReader(c.wanted), readers.get(c.index)) << c.wanted;
        }
    }
}

// Out-of-range indexes on either side give null and are reported through internalError under
// TDebugReaders.get, one dialog per call.
TEST(TDebugReaders, GetOutOfRangeReportsAndGivesNull)
{
    platform::DialogCapture dialogs;
    TDebugReaders readers;
    readers.add(std::make_unique<TBinaryReader>("a.log"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(readers.get(1), nullptr);
    EXPECT_EQ(readers.get(-1), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text.rfind("DEBUG: INTERNAL ERROR: method: <TDebugReaders.get>", 0),
              0u);
    EXPECT_NE(out.find("<TDebugReaders.get>"), std::string::npos);
}

// Each reader's entries are appended in reader order to one list that owns them.
TEST(TDebugReaders, ReadJoinsTheReadersInOrder)
{
    TempDir dir;
    writeLog(dir.file("a.log"), {"a1", "a2"});
    writeLog(dir.file("b.log"), {"b1"});
    TDebugReaders readers;
    readers.add(std::make_unique<TBinaryReader>(dir.file("a.log")));
    readers.add(std::make_unique<TBinaryReader>(dir.file("b.log")));

    const auto all = readers.read();
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->ownsObjects());
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->entry(0)->message, "a1");
    EXPECT_EQ(all->entry(1)->message, "a2");
    EXPECT_EQ(all->entry(2)->message, "b1");
}

// The second reader's missing file is reported once under TDebugReaders.read, and the entries read
// before the failure are still returned.
TEST(TDebugReaders, ReadFailureReportsAndKeepsWhatWasCollected)
{
    TempDir dir;
    writeLog(dir.file("a.log"), {"a1"});
    TDebugReaders readers;
    readers.add(std::make_unique<TBinaryReader>(dir.file("a.log")));
    readers.add(std::make_unique<TBinaryReader>(dir.file("missing.log")));

    platform::DialogCapture dialogs;
    testing::internal::CaptureStdout();
    const auto all = readers.read();
    // Output is captured only to keep it out of the test log; its content is not checked here.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->size(), 1);
    EXPECT_EQ(all->entry(0)->message, "a1");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_NE(dialogs.shown()[0].text.find("<TDebugReaders.read>"), std::string::npos);
}

TEST(TDebugList, GetByClassTakesDescendantsGetByNameOnlyThatClass)
{
    TDebugReaders readers;
    readers.add(std::make_unique<TBinaryReader>("a.log"));
    // A reader that is not a TFileReader; the class name it declares is what get(string) matches
    // against.
    struct OtherReader : TDebugReader {
        RAVELIN_CLASS_NAME(OtherReader)
        std::unique_ptr<TDebugEntries> read() override { return nullptr; }
    };
    readers.add(std::make_unique<OtherReader>());
    readers.add(std::make_unique<TBinaryReader>("b.log"));

    // get<T> collects readers of type T or a descendant, in order, into a list that does not own
    // them, so both lists point at the same reader objects.
    const auto fileReaders = readers.get<TFileReader>();
    ASSERT_NE(fileReaders, nullptr);
    EXPECT_FALSE(fileReaders->ownsObjects());
    ASSERT_EQ(fileReaders->size(), 2);
    EXPECT_EQ(fileReaders->get(0), readers.get(0));
    EXPECT_EQ(fileReaders->get(1), readers.get(2));

    const struct {
        const char* name;
        int32_t found;
    } cases[] = {{"tbinaryreader", 2}, {"TBINARYREADER", 2}, {"tfilereader", 0},
                 {"TDebugReader", 0}, {"otherREADER", 1}, {"nothing", 0}};
    for (const auto& c : cases) {
        const auto found = readers.get(std::string(c.name));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->size(), c.found) << c.name;
    }
    EXPECT_EQ(readers.size(), 3);
    // clear removes every reader, leaving size 0.
    readers.clear();
    EXPECT_EQ(readers.size(), 0);
}
