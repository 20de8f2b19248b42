/*
 * Checks the file helpers of platform/Files: existence, read-only and missing checks on paths,
 * following links, the executable's own path, system error texts, BinaryFile, TextFileHandle and
 * the redirectable standard output. Each test works in a TempDir of its own. It builds links,
 * pipes and stray files there with POSIX calls, then checks both the results and, through entries,
 * what the directory holds afterwards. The BinaryFile tests show that a write reaches a regular
 * file only when commit replaces it, while a pipe is written in place. The two fixtures only
 * supply the directory and one file path inside it.
 */
#include "platform/Files.h"

#include "platform/DirectoryLock.h"
#include "platform/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Returns the permission bits of path, with the file-type bits masked off by 07777, so a file
// chmod-ed to 0640 compares equal to 0640; a failed stat is recorded as a test failure and yields
// 0 from the zeroed struct.
mode_t permissions(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The names in a directory, to see that no temporary file stays behind.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests can compare the result with a sorted expected list whatever order the
    // directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

// fileExists is true only for the regular file; a missing name, the directory itself and the empty
// path all give false.
TEST(FilesTest, FileExists)
{
    TempDir dir;
    writeFile(dir.file("a"), "x");
    EXPECT_TRUE(fileExists(dir.file("a")));
    EXPECT_FALSE(fileExists(dir.file("b")));
    EXPECT_FALSE(fileExists(dir.path()));
    EXPECT_FALSE(fileExists(""));
}

// Read-only is a property of the file: it holds even for a caller that
// could write anyway (the super-user).
TEST(FilesTest, ReadOnlyByPermissionBits)
{
    TempDir dir;
    const std::string path = dir.file("f");
    writeFile(path, "x");
    // Only modes with no write bit for owner, group or other count as read-only: 0444, 0400 and
    // 0000 do, while 0200, 0464 and 0446 each keep one write bit.
    const struct {
        mode_t mode;
        bool readOnly;
    } cases[] = {{0644, false}, {0444, true}, {0400, true}, {0000, true},
                 {0200, false}, {0464, false}, {0446, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // std::oct prints a failing mode in octal, so the message shows 444 and not its decimal
        // value 292.
        EXPECT_EQ(isReadOnly(path), c.readOnly) << std::oct << c.mode;
    }
    // A path with nothing behind it, the empty path included, is reported as not read-only.
    EXPECT_FALSE(isReadOnly(dir.file("missing")));
    EXPECT_FALSE(isReadOnly(""));
}

TEST(FilesTest, ExecutablePathAndSystemMessages)
{
    const std::string path = executablePath();
    const std::string dir = executableDirectory();
    // The executable is this test binary; its name "FilesTest" has nine characters, so the last
    // nine characters of the path must be exactly that name.
    EXPECT_EQ(path.substr(path.size() - 9), "FilesTest");
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // rfind(dir, 0) can only match at position 0, so this checks that the path starts with the
    // directory; with the trailing slash and no further slash after it, the path is that directory
    // plus a bare file name.
    EXPECT_EQ(path.rfind(dir, 0), 0u);
    EXPECT_EQ(path.find('/', dir.size()), std::string::npos);

    EXPECT_EQ(systemMessage(ENOENT), "No such file or directory");
    // An errno value with no known meaning still gets some text rather than an empty string.
    EXPECT_FALSE(systemMessage(99999).empty());
}

// A path is missing when nothing stands there, a link to nothing
// included; anything else is left to the open, which says what it is.
TEST(FilesTest, FileMissing)
{
    TempDir dir;
    writeFile(dir.file("a"), "x");
    // to-a is a working link, dangling points at nothing, loop points at itself and pipe is a
    // FIFO: one path of each kind the table below needs.
    ASSERT_EQ(::symlink("a", dir.file("to-a").c_str()), 0);
    ASSERT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    // "a/b", which runs through a regular file, counts as missing just like an absent name, while
    // the self-loop and the pipe do not.
    const struct {
        std::string path;
        bool missing;
    } cases[] = {{dir.file("a"), false},       {dir.file("to-a"), false},
                 {dir.file("b"), true},        {dir.file("dangling"), true},
                 {dir.file("a/b"), true},      {"", true},
                 {dir.path(), false},          {dir.file("loop"), false},
                 {dir.file("pipe"), false}};
    for (const auto& c : cases)
        EXPECT_EQ(fileMissing(c.path), c.missing) << c.path;
}

TEST(FilesTest, FollowLinksToTheEndOfTheChain)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    // first points to sub/second, whose relative target is resolved against sub, so the chain ends
    // at sub/target.log even though that file does not exist.
    ASSERT_EQ(::symlink("sub/second", dir.file("first").c_str()), 0);
    ASSERT_EQ(::symlink("target.log", dir.file("sub/second").c_str()), 0);
    // a and b point at each other with absolute targets, a cycle with no end.
    ASSERT_EQ(::symlink(dir.file("b").c_str(), dir.file("a").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("a").c_str(), dir.file("b").c_str()), 0);
    std::string target;
    ASSERT_TRUE(followLinks(dir.file("first"), target));
    EXPECT_EQ(target, dir.file("sub/target.log"));
    // A path that is no link comes back unchanged, whether or not it exists.
    ASSERT_TRUE(followLinks(dir.file("plain.log"), target));
    EXPECT_EQ(target, dir.file("plain.log"));
    // errno is cleared first, so that ELOOP afterwards can only come from followLinks giving up on
    // the a/b cycle.
    errno = 0;
    EXPECT_FALSE(followLinks(dir.file("a"), target));
    EXPECT_EQ(errno, ELOOP);
}

// Gives each BinaryFile test a fresh directory and the path data.bin inside it; path can use dir
// in its initializer because members are built in declaration order.
class BinaryFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("data.bin");
};

// A pipe without a writer, a directory or a loop of links is refused at
// once when it is to be read, and stays what it was.
TEST_F(BinaryFileTest, ReadingRefusesWhatIsNoRegularFile)
{
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string loop = dir.file("loop");
    ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
    // Each path is opened for reading both as a BinaryFile and as a TextFileHandle, and both must
    // throw the same EInOutError text, naming the path and what stands there.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {pipe, "Cannot open '" + pipe + "': it is a named pipe, not a regular file"},
        {dir.path(), "Cannot open '" + dir.path() + "': it is a directory, not a regular file"},
        {loop, "Cannot open '" + loop + "': Too many levels of symbolic links (40)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { BinaryFile file(c.path, BinaryFile::Mode::Read); }), c.message);
        EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { TextFileHandle file(c.path, TextFileHandle::Mode::Read); }),
                  c.message);
    }
    // Opening the loop for writing fails in the same way, so a write does not replace the link
    // with a new file.
    EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { BinaryFile file(loop, BinaryFile::Mode::Write); }),
              "Cannot open '" + loop + "': Too many levels of symbolic links (40)");
    // Only the pipe and the loop remain, so no failed open left a temporary file behind, and lstat
    // shows that loop is still a link.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"loop", "pipe"}));
    struct stat st{};
    ASSERT_EQ(::lstat(loop.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A link to nothing names the file that the first store creates.
TEST_F(BinaryFileTest, ALinkToNothingYetIsFollowed)
{
    // logs has to exist first, because the link's target lies inside it.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("logs")));
    const std::string link = dir.file("link.bin");
    ASSERT_EQ(::symlink("logs/data.bin", link.c_str()), 0);
    {
        // Writing through link.bin creates logs/data.bin, the link's target, and does not replace
        // the link with a regular file.
        BinaryFile file(link, BinaryFile::Mode::Write);
        file.write("new", 3);
        file.commit();
    }
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(dir.file("logs/data.bin")), "new");
    // logs holds only the new file, so no temporary file is left there after commit.
    EXPECT_EQ(entries(dir.file("logs")), std::vector<std::string>{"data.bin"});
}

// Writers killed half-way leave their temporary files; a store made while
// the directory's lock is held removes those of its own file, and only
// those. Without the lock another writer may still be using one.
TEST_F(BinaryFileTest, StaleTemporaryFilesGoWithAStoreUnderTheLock)
{
    // Each of these is data.bin, then ".~", then exactly six letters or digits.
    const std::vector<std::string> stale = {"data.bin.~a1B2c3", "data.bin.~ZZZZZZ"};
    // Each of these misses that pattern in one way: a suffix too short, a character that is
    // neither letter nor digit, no dot before the tilde, or another file's name.
    const std::vector<std::string> others = {"data.bin.~abc", "data.bin.~abc-12", "data.binx~abc123",
                                             "other.bin.~abc123"};
    for (const std::string& name : stale)
        writeFile(dir.file(name), "half");
    for (const std::string& name : others)
        writeFile(dir.file(name), "keep");
    const auto store = [&] {
        BinaryFile file(path, BinaryFile::Mode::Write);
        file.write("new", 3);
        file.commit();
    };
    // A store without the lock removes nothing: the directory then holds every stale and other
    // name plus the new data.bin.
    store();
    std::vector<std::string> all = stale;
    all.insert(all.end(), others.begin(), others.end());
    all.push_back("data.bin");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(entries(dir.path()), all);

    {
        // The lock is built from the file's path, and held() must be true for the cleanup below to
        // be expected.
        const DirectoryLock lock(path);
        ASSERT_TRUE(lock.held());
        store();
    }
    // Under the lock exactly the two stale names went; the others and data.bin remain, with the
    // new content.
    std::vector<std::string> kept = others;
    kept.push_back("data.bin");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(dir.path()), kept);
    EXPECT_EQ(readFile(path), "new");
}

TEST_F(BinaryFileTest, WriteAppearsOnlyOnCommit)
{
    writeFile(path, "old");
    {
        BinaryFile file(path, BinaryFile::Mode::Write);
        // write returns the number of bytes taken and size counts the pending bytes, while the
        // file on disk still reads "old" until commit.
        EXPECT_EQ(file.write("new content", 11), 11u);
        EXPECT_EQ(file.size(), 11);
        EXPECT_EQ(readFile(path), "old");
        file.commit();
        EXPECT_EQ(readFile(path), "new content");
        file.commit(); // once is enough
    }
    // The repeated commit and the destructor leave the committed content and no temporary file in
    // the directory.
    EXPECT_EQ(readFile(path), "new content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"data.bin"});
}

TEST_F(BinaryFileTest, ReleasedWithoutCommitLeavesTheOldFile)
{
    writeFile(path, "old");
    {
        BinaryFile file(path, BinaryFile::Mode::Write);
        file.write("half", 4);
    }
    // Leaving the scope without commit drops the written bytes: the old content stays and no
    // temporary file is left.
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"data.bin"});

    const std::string fresh = dir.file("fresh.bin");
    {
        BinaryFile file(fresh, BinaryFile::Mode::Write);
        file.write("x", 1);
    }
    // For a path that did not exist, an uncommitted write creates nothing.
    EXPECT_FALSE(fileExists(fresh));
}

TEST_F(BinaryFileTest, ReplacementKeepsThePermissionBits)
{
    // 0444 is included: even a read-only target is replaced, and its mode is kept.
    for (const mode_t mode : {0640, 0600, 0755, 0444}) {
        writeFile(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        BinaryFile file(path, BinaryFile::Mode::Write);
        file.write("new", 3);
        file.commit();
        EXPECT_EQ(permissions(path), mode) << std::oct << mode;
        EXPECT_EQ(readFile(path), "new");
    }

    // umask 022 makes the mode of a newly created file predictable for the check below; the old
    // mask is put back right after.
    const mode_t mask = ::umask(022);
    const std::string fresh = dir.file("fresh.bin");
    {
        // A commit with no bytes written still creates the file, empty.
        BinaryFile file(fresh, BinaryFile::Mode::Write);
        file.commit();
    }
    ::umask(mask);
    EXPECT_EQ(permissions(fresh), 0644u);
}

TEST_F(BinaryFileTest, ReplacementThroughALinkReplacesItsTarget)
{
    writeFile(path, "old");
    const std::string link = dir.file("link.bin");
    // link.bin holds an absolute target.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    BinaryFile file(link, BinaryFile::Mode::Write);
    file.write("new", 3);
    // Commit replaces data.bin, the target, while lstat, which does not follow links, shows that
    // link.bin is still a link.
    file.commit();
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(path), "new");
}

// A pipe (like a device) is not a file that can be replaced: it is written
// in place and stays what it is.
TEST_F(BinaryFileTest, PipeIsWrittenInPlace)
{
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Nobody reads it yet: opening fails instead of waiting.
    EXPECT_NE(testsupport::messageOf<EInOutError>([&] { BinaryFile file(pipe, BinaryFile::Mode::Write); }),
              "no exception");

    // A non-blocking reader is opened first, so the writer's open finds a reader and succeeds, and
    // the test does not wait on the FIFO itself.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        BinaryFile file(pipe, BinaryFile::Mode::Write);
        EXPECT_EQ(file.write("abc", 3), 3u);
        file.commit();
    }
    char buffer[8] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    ::close(reader);
    // lstat shows the pipe is still a FIFO and the directory holds nothing else, so the pipe was
    // written in place and not replaced.
    struct stat st{};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pipe"});

    // A pipe the caller was given, through the links of /dev/fd (as
    // /dev/stdout leads to the pipe a shell set up): links that name it by
    // no path.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // fds[1] is the write end; "/dev/fd/N" leads to it by descriptor number alone.
        BinaryFile file("/dev/fd/" + std::to_string(fds[1]), BinaryFile::Mode::Write);
        EXPECT_EQ(file.write("xyz", 3), 3u);
        file.commit();
    }
    ::close(fds[1]);
    // The write end is closed before the read, and the read gets exactly the three bytes that went
    // through the pipe.
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    ::close(fds[0]);
}

TEST_F(BinaryFileTest, ReadSeekAndSize)
{
    writeFile(path, "0123456789");
    BinaryFile file(path, BinaryFile::Mode::Read);
    // size, position and seek all count bytes from the start: after seeking to 8 in the 10-byte
    // file, a read of 16 gives the last 2, and the next read gives 0.
    EXPECT_EQ(file.size(), 10);
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.position(), 4);
    file.seek(8);
    EXPECT_EQ(file.read(buffer, 16), 2u); // fewer only at the end
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.read(buffer, 1), 0u);
    file.commit(); // nothing to do for a file being read
    EXPECT_EQ(readFile(path), "0123456789");
}

TEST_F(BinaryFileTest, FailuresRaiseWithThePath)
{
    const std::string missing = dir.file("missing.bin");
    const std::string readFailure =
        testsupport::messageOf<EInOutError>([&] { BinaryFile file(missing, BinaryFile::Mode::Read); });
    // The text names the path and, for a missing file, also the system message for ENOENT.
    EXPECT_NE(readFailure.find(missing), std::string::npos) << readFailure;
    EXPECT_NE(readFailure.find("No such file or directory"), std::string::npos) << readFailure;

    // Creating a file under directories that do not exist fails in the constructor, and the
    // message names the path.
    const std::string noDir = dir.file("no/such/dir.bin");
    const std::string writeFailure =
        testsupport::messageOf<EInOutError>([&] { BinaryFile file(noDir, BinaryFile::Mode::Write); });
    EXPECT_NE(writeFailure.find(noDir), std::string::npos) << writeFailure;

    writeFile(path, "abc");
    BinaryFile file(path, BinaryFile::Mode::Read);
    // messageOf yields "no exception" when nothing is thrown, so comparing with that text checks
    // only that a negative seek raises EInOutError.
    EXPECT_NE(testsupport::messageOf<EInOutError>([&] { file.seek(-1); }), "no exception");
}

// Same setup as the BinaryFile fixture, with text.txt as the path.
class TextFileHandleTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("text.txt");
};

TEST_F(TextFileHandleTest, ReadsLfAndCrLfLines)
{
    // Lines end at LF or CR LF, and the last line needs no end: "two\r\n", "\r\n" and "\n" give
    // "two" and two empty lines, while a lone CR inside the text stays in the line, as in
    // "five\rstill five".
    writeFile(path, "one\ntwo\r\n\r\n\nfive\rstill five\r\nlast");
    TextFileHandle file(path, TextFileHandle::Mode::Read);
    const std::vector<std::string> expected{"one", "two", "", "", "five\rstill five", "last"};
    std::vector<std::string> lines;
    while (!file.eof())
        lines.push_back(file.readLine());
    EXPECT_EQ(lines, expected);
    // Past the end readLine returns an empty string and eof stays true.
    EXPECT_EQ(file.readLine(), "");
    EXPECT_TRUE(file.eof());
}

// Reading to the line end stops in front of it, whether LF or CR LF.
TEST_F(TextFileHandleTest, ReadToLineEndStopsInFrontOfIt)
{
    // readToLineEnd leaves the position in front of the line end, so a second call returns empty
    // and readLine then takes only the end; the final "three\r" gives "three", so a CR right
    // before the end of the file is handled like a line end.
    writeFile(path, "one\ntwo\r\nthree\r");
    TextFileHandle file(path, TextFileHandle::Mode::Read);
    const struct {
        std::string toEnd;
        std::string line;
    } expected[] = {{"one", ""}, {"two", ""}, {"three", ""}};
    for (const auto& e : expected) {
        EXPECT_EQ(file.readToLineEnd(), e.toEnd);
        EXPECT_EQ(file.readToLineEnd(), "");
        EXPECT_EQ(file.readLine(), e.line);
    }
    EXPECT_TRUE(file.eof());
}

TEST_F(TextFileHandleTest, WritesLfLinesAndAppends)
{
    // The old CR LF content is replaced in full, and written lines end in LF only: "a", then "b"
    // with LF, then an empty line, give "ab\n\n".
    writeFile(path, "to be replaced\r\n");
    {
        TextFileHandle file(path, TextFileHandle::Mode::Write);
        file.write("a");
        file.writeLine("b");
        file.writeLine("");
        file.close();
    }
    EXPECT_EQ(readFile(path), "ab\n\n");
    {
        // Append adds after the existing content, and the handle's destructor writes the line out
        // without an explicit close.
        TextFileHandle file(path, TextFileHandle::Mode::Append);
        file.writeLine("c");
    }
    EXPECT_EQ(readFile(path), "ab\n\nc\n");

    // Append does not create a missing file: it throws with the path, and no file appears.
    const std::string missing = dir.file("missing.txt");
    const std::string failure =
        testsupport::messageOf<EInOutError>([&] { TextFileHandle file(missing, TextFileHandle::Mode::Append); });
    EXPECT_NE(failure.find(missing), std::string::npos) << failure;
    EXPECT_FALSE(fileExists(missing));
}

// Two files appending to one never write over each other's lines.
TEST_F(TextFileHandleTest, AppendingGoesToTheEndAsItIsThen)
{
    writeFile(path, "old\n");
    // Both handles are open before either writes, yet b lands after a, so each write goes to the
    // end of the file as it is at that moment.
    TextFileHandle first(path, TextFileHandle::Mode::Append);
    TextFileHandle second(path, TextFileHandle::Mode::Append);
    first.writeLine("a");
    first.close();
    second.writeLine("b");
    second.close();
    EXPECT_EQ(readFile(path), "old\na\nb\n");
}

TEST_F(TextFileHandleTest, ClosedFileRaises)
{
    // close may be called twice; after it every operation, reads and eof included, raises "File
    // not open".
    TextFileHandle file(path, TextFileHandle::Mode::Write);
    file.close();
    file.close();
    EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { file.write("x"); }), "File not open");
    EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { file.writeLine("x"); }), "File not open");
    EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { file.readLine(); }), "File not open");
    EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { file.readToLineEnd(); }), "File not open");
    EXPECT_EQ(testsupport::messageOf<EInOutError>([&] { file.eof(); }), "File not open");
}

TEST(FilesTest, StandardOutputCanBeRedirected)
{
    TempDir dir;
    const std::string path = dir.file("out.txt");
    // "w+" creates the file that receives the redirected output.
    FILE* stream = std::fopen(path.c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    setStandardOutput(stream);
    EXPECT_EQ(standardOutput(), stream);
    writeStandardOutputLine("hello");
    // Passing nullptr restores stdout, so the process-wide setting does not carry over to later
    // tests.
    setStandardOutput(nullptr);
    EXPECT_EQ(standardOutput(), stdout);
    // fclose flushes the stream before the file is read back.
    std::fclose(stream);
    EXPECT_EQ(readFile(path), "hello\n");
}

// With the read end closed, a write to the pipe raises SIGPIPE, which ends a process by default;
// the test passes only if the process survives writeStandardOutputLine.
TEST(FilesTest, StandardOutputToAPipeWithoutReaderDoesNotKillTheProcess)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    FILE* stream = ::fdopen(fds[1], "w");
    ASSERT_NE(stream, nullptr);
    setStandardOutput(stream);
    writeStandardOutputLine("nobody reads this");
    setStandardOutput(nullptr);
    std::fclose(stream);
    SUCCEED();
}

} // namespace
