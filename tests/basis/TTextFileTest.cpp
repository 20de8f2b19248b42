/*
 * Tests for TTextFile, a line-oriented text file opened for reading, writing or appending. The
 * cases check each open failure and its exact message, and that writing truncates while appending
 * adds. read stops before a line end, readln consumes it, and lineNumber counts the lines.
 * readLines and readAll collect lines from the current position, and every failure message carries
 * its operation's name. A failed flush is reported by close, and a stored description opens the
 * same file again. Failures are captured as message text through ioFailure.
 */
#include "basis/TTextFile.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

namespace {

// The message of the IOException an action raises.
std::string ioFailure(const std::function<void()>& action)
{
    // Returns the IOException message; any other exception, or none at all, becomes a text of its
    // own, so a wrong outcome shows up in the comparison.
    try {
        action();
    } catch (const IOException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

class TTextFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory, and file builds a path inside it.
    TempDir dir;
    std::string file(const std::string& name) const { return dir.file(name); }
};

TEST_F(TTextFileTest, OpenFailures)
{
    const std::string readOnly = file("locked.txt");
    writeFile(readOnly, "keep\n");
    // Making the file read-only makes opening it for writing or appending fail; the read
    // afterwards shows that those failed opens did not truncate it.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string missing = file("missing.txt");

    const struct {
        const char* name;
        std::string path;
        int32_t mode;
        std::string message;
    } cases[] = {
        {"empty path", "", TTextFile::writeMode,
         "TTextFile.open: Missing filename, can't write to stdout."},
        {"empty path for reading", "", TTextFile::readMode,
         "TTextFile.open: Missing filename, can't write to stdout."},
        {"missing file for reading", missing, TTextFile::readMode,
         "TTextFile.open: File '" + missing + "' does not exist."},
        {"read-only file for writing", readOnly, TTextFile::writeMode,
         "TTextFile.open: Try to write read only file '" + readOnly + "'."},
        {"read-only file for appending", readOnly, TTextFile::appendMode,
         "TTextFile.open: Try to write read only file '" + readOnly + "'."},
        {"unknown mode", file("x.txt"), 7, "TTextFile.open: Unknown mode 7."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor opens the file, so the exception comes from constructing the TTextFile.
        EXPECT_EQ(ioFailure([&] { TTextFile text(c.path, c.mode); }), c.message);
    }
    // The read-only file is untouched and can still be read.
    EXPECT_EQ(readFile(readOnly), "keep\n");
    TTextFile reader(readOnly, TTextFile::readMode);
    EXPECT_EQ(reader.readln(), "keep");

    // Appending needs an existing file; the platform's error is passed on.
    const std::string failure = ioFailure([&] { TTextFile text(missing, TTextFile::appendMode); });
    // The message must start with the operation prefix and name the path; the rest of it comes
    // from the platform and is not compared.
    EXPECT_EQ(failure.rfind("TTextFile.open: ", 0), 0u) << failure;
    EXPECT_NE(failure.find(missing), std::string::npos) << failure;
    // The failed append does not create the file either.
    EXPECT_FALSE(platform::fileExists(missing));
}

TEST_F(TTextFileTest, WriteCountsLinesAndTruncates)
{
    const std::string path = file("out.txt");
    writeFile(path, "old content that must go\n");
    {
        TTextFile text(path, TTextFile::writeMode);
        EXPECT_TRUE(text.opened());
        // lineNumber starts at 1 and only writeln moves it forward; write leaves it unchanged.
        EXPECT_EQ(text.lineNumber(), 1);
        text.write("a");
        text.write("b");
        EXPECT_EQ(text.lineNumber(), 1);
        text.writeln("c");
        text.writeln("");
        EXPECT_EQ(text.lineNumber(), 3);
    }
    // Opening for writing dropped the old content, and writeln ends each line with LF alone.
    EXPECT_EQ(readFile(path), "abc\n\n");

    {
        TTextFile text(path, TTextFile::appendMode);
        // Appending starts lineNumber at 1 again, so it counts the lines written through this
        // object, not the lines already in the file.
        EXPECT_EQ(text.lineNumber(), 1);
        text.writeln("more");
    }
    EXPECT_EQ(readFile(path), "abc\n\nmore\n");
}

TEST_F(TTextFileTest, ReadAndReadln)
{
    const std::string path = file("in.txt");
    writeFile(path, "one\r\ntwo\nthree");
    TTextFile text(path, TTextFile::readMode);
    // read takes the text up to the line end and stops in front of it.
    EXPECT_EQ(text.read(), "one");
    // A second read at the line end returns empty and stays put; readln then consumes the CR LF,
    // which gives an empty line. Both CR LF and LF end lines.
    EXPECT_EQ(text.read(), "");
    EXPECT_EQ(text.lineNumber(), 1);
    EXPECT_EQ(text.readln(), "");
    EXPECT_EQ(text.readln(), "two");
    EXPECT_FALSE(text.eof());
    // The last line needs no line end, and eof turns true once it has been read.
    EXPECT_EQ(text.readln(), "three");
    EXPECT_TRUE(text.eof());
    // lineNumber is 4, one past the three lines that readln took.
    EXPECT_EQ(text.lineNumber(), 4);
}

TEST_F(TTextFileTest, ReadLinesStopsAtCountAndLeavesThePosition)
{
    const std::string path = file("five.txt");
    writeFile(path, "1\n2\n3\n4\n5\n");
    TTextFile text(path, TTextFile::readMode);
    const auto first = text.readLines(2);
    EXPECT_EQ(first->getStrings(), (Lines{"1", "2"}));
    EXPECT_EQ(text.lineNumber(), 3);
    // read takes "3" without its line end, so readAll then sees the rest of that line as an empty
    // first line.
    EXPECT_EQ(text.read(), "3");

    // A count of 0 reads nothing.
    EXPECT_EQ(text.readLines(0)->size(), 0);
    const auto rest = text.readAll();
    EXPECT_EQ(rest->getStrings(), (Lines{"", "4", "5"}));
    EXPECT_EQ(text.lineNumber(), 6);
    EXPECT_TRUE(text.eof());
    // At end of file readLines returns an empty collection instead of failing.
    EXPECT_EQ(text.readLines(10)->size(), 0);

    writeFile(file("empty.txt"), "");
    TTextFile empty(file("empty.txt"), TTextFile::readMode);
    // An empty file yields no lines.
    EXPECT_EQ(empty.readAll()->size(), 0);
}

TEST_F(TTextFileTest, FailuresCarryTheOperationPrefix)
{
    const std::string path = file("w.txt");
    TTextFile text(path, TTextFile::writeMode);
    // A file opened for writing cannot be read.
    const std::string eofFailure = ioFailure([&] { text.eof(); });
    EXPECT_EQ(eofFailure.rfind("TTextFile.eof: ", 0), 0u) << eofFailure;
    // readLines checks eof first, so its message puts its own prefix in front of the eof failure.
    const std::string readLinesFailure = ioFailure([&] { text.readLines(-1); });
    EXPECT_EQ(readLinesFailure.rfind("TTextFile.readLines: TTextFile.eof: ", 0), 0u)
        << readLinesFailure;

    // After close, every read and write fails with "File not open", lineNumber stays as it was,
    // and a second close is allowed.
    text.close();
    EXPECT_EQ(ioFailure([&] { text.write("x"); }), "TTextFile.write: File not open");
    EXPECT_EQ(ioFailure([&] { text.writeln("x"); }), "TTextFile.writeln: File not open");
    EXPECT_EQ(ioFailure([&] { text.readln(); }), "TTextFile.readln: File not open");
    EXPECT_EQ(ioFailure([&] { text.read(); }), "TTextFile.read: File not open");
    EXPECT_EQ(text.lineNumber(), 1);
    EXPECT_NO_THROW(text.close());
}

TEST_F(TTextFileTest, CloseReportsAFailedFlush)
{
    // /dev/full accepts the open and fails every write that reaches it.
    if (!platform::fileExists("/dev/full") || platform::isReadOnly("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TTextFile text("/dev/full", TTextFile::writeMode);
    // The writeln does not fail here, so the failed write only surfaces when close flushes it.
    text.writeln("lost");
    const std::string failure = ioFailure([&] { text.close(); });
    EXPECT_EQ(failure.rfind("TTextFile.close: ", 0), 0u) << failure;

    // Storing an object's text reports it too instead of losing the text.
    const std::string storeFailure = ioFailure([] { TString("lost").storeText("/dev/full"); });
    EXPECT_EQ(storeFailure.rfind("TTextFile.close: ", 0), 0u) << storeFailure;
    const std::string appendFailure = ioFailure([] { TString("lost").appendText("/dev/full"); });
    EXPECT_EQ(appendFailure.rfind("TTextFile.close: ", 0), 0u) << appendFailure;
}

TEST_F(TTextFileTest, TextOfPersistentObjects)
{
    const std::string path = file("log.txt");
    // storeText writes one line ending in LF and appendText adds another. A collection's text
    // already ends each line with CR LF, and appendText still adds an LF, which gives the empty
    // last line.
    TString("first").storeText(path);
    TString("second").appendText(path);
    TStringCollection lines("x\ny");
    lines.appendText(path);
    EXPECT_EQ(readFile(path), "first\nsecond\nx\r\ny\r\n\n");
}

TEST_F(TTextFileTest, StoredDescriptionOpensTheFileAgain)
{
    const std::string data = file("data.txt");
    writeFile(data, "line\n");
    const std::string description = file("text.bin");
    {
        TTextFile text(data, TTextFile::readMode);
        // store writes the path and the mode of the text file, not the contents of the file it
        // describes.
        text.store(description);
    }
    // The frame size comes first, then the length-prefixed path, then the mode as a 32-bit value,
    // 1 here for reading.
    EXPECT_EQ(readFile(description), testsupport::le32(4 + static_cast<int32_t>(data.size()) + 4)
                                         + testsupport::le32(static_cast<int32_t>(data.size()))
                                         + data + testsupport::le32(1));
    // createFromFile opens the described file again in the stored mode and sets fileName to the
    // path of the description.
    const auto again = TTextFile::createFromFile(description);
    EXPECT_EQ(again->path(), data);
    EXPECT_EQ(again->mode(), TTextFile::readMode);
    EXPECT_EQ(again->fileName, description);
    EXPECT_EQ(again->readln(), "line");

    TFile in(description, false, "");
    // The overload that takes an already open TFile reads the same description from it and opens
    // the file the same way.
    const auto fromOpenFile = TTextFile::createFromFile(in);
    EXPECT_EQ(fromOpenFile->readln(), "line");
}

} // namespace
