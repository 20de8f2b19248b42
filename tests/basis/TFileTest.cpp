/*
 * Pins down the binary format and the failures of TFile, which stores persistent objects as
 * length-prefixed frames of little-endian 32-bit integers and strings. Three small persistent
 * classes drive it. Text holds one string, Texts holds a list of objects stored with their class
 * names, and Faulty throws mid-write. Text and Texts are registered so readTPObject can recreate
 * them by name. Tests compare exact bytes, messages caught by failureOf, and the file position
 * after errors. They also check that the old file survives a failed store, that file size limits
 * are handled, and that hostile lengths and deep nesting are refused.
 */
#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using testsupport::failureOf;
using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A persistent text: the string alone in its frame.
class Text : public TPObject {
public:
    RAVELIN_CLASS_NAME(Text)
    Text() = default;
    explicit Text(std::string v) : value(std::move(v)) {}
    void init() override { value.clear(); }
    void readData(TFile& file) override { value = file.readString(); }
    void writeData(TFile& file) override { file.writeString(value); }
    std::string value;
};

// A list of texts stored with their class names.
class Texts : public TPObject {
public:
    RAVELIN_CLASS_NAME(Texts)
    std::vector<std::unique_ptr<TPObject>> items;
    // Switches isBuffered so one test can write the same list both ways and expect identical
    // bytes.
    bool buffered = false;
    bool isBuffered() const override { return buffered; }
    void init() override { items.clear(); }
    // Reads the count, then that many objects, each recreated by readTPObject from its stored
    // class name.
    void readData(TFile& file) override
    {
        const int n = file.readInteger();
        for (int i = 0; i < n; ++i)
            items.push_back(file.readTPObject());
    }
    void writeData(TFile& file) override
    {
        file.writeInteger(static_cast<int32_t>(items.size()));
        for (auto& item : items)
            file.writeTPObject(*item);
    }
    std::string getHeader() const override { return header; }
    std::string header;
};

// Fails half-way through writing itself.
class Faulty : public TPObject {
public:
    RAVELIN_CLASS_NAME(Faulty)
    void writeData(TFile& file) override
    {
        // Something is already written when the throw comes, so a store of this object has to
        // discard partial output.
        file.writeString("half");
        throw IOException("disk on fire");
    }
};

// Runs during static initialisation so Text and Texts can be recreated from their stored names;
// the bool itself is unused.
const bool registered = [] {
    registerPersistentClass<Text>("Text");
    registerPersistentClass<Texts>("Texts");
    return true;
}();

class TFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory. path is declared after dir, so dir is
    // constructed before path is built from it.
    TempDir dir;
    std::string path = dir.file("objects.bin");
};

TEST_F(TFileTest, ObjectWithClassNameHasTheDocumentedBytes)
{
    {
        TFile file(path, true, "");
        Text abc("abc");
        file.writeTPObject(abc);
    }
    // Registered under "Text": the class name, then the frame of 7 bytes.
    EXPECT_EQ(readFile(path), le32(4) + "Text" + le32(7) + le32(3) + "abc");
}

TEST_F(TFileTest, StringObjectHasTheDocumentedTwentyTwoBytes)
{
    {
        TFile file(path, true, "");
        TString abc("abc");
        file.writeTPObject(abc);
    }
    const std::string bytes = readFile(path);
    // 4 + 7 for the name, 4 for the frame length, 4 for the string length and 3 for the text: 22
    // bytes.
    EXPECT_EQ(bytes, le32(7) + "TString" + le32(7) + le32(3) + "abc");
    EXPECT_EQ(bytes.size(), 22u);
    TFile file(path, false, "");
    auto back = file.readTPObject();
    const TString expected("abc");
    EXPECT_TRUE(back->equals(&expected));
}

TEST_F(TFileTest, FrameLengthCountsNestedFramesAndTheirLengthWords)
{
    Texts list;
    list.items.push_back(std::make_unique<Text>("a"));
    list.items.push_back(std::make_unique<Text>("bc"));
    // Buffered or not, the outer frame length is the same: 4 for the count plus both child
    // records. Each child carries its own name and frame length, 17 and 18 bytes, for 39 in all.
    for (bool buffered : {false, true}) {
        list.buffered = buffered;
        list.store(path);
        const std::string child1 = le32(4) + "Text" + le32(5) + le32(1) + "a";
        const std::string child2 = le32(4) + "Text" + le32(6) + le32(2) + "bc";
        EXPECT_EQ(readFile(path), le32(4 + static_cast<int>(child1.size() + child2.size()))
                      + le32(2) + child1 + child2)
            << "buffered " << buffered;
        Texts back;
        back.load(path);
        ASSERT_EQ(back.items.size(), 2u);
        EXPECT_EQ(dynamic_cast<Text&>(*back.items[1]).value, "bc");
    }
}

TEST_F(TFileTest, EmptyHeaderAndEmptyStringWriteNothingExtra)
{
    {
        TFile file(path, true, "");
        file.writeString("");
    }
    // An empty string is just its zero length word, and with an empty header nothing comes before
    // it.
    EXPECT_EQ(readFile(path), std::string(4, '\0'));
    TFile file(path, false, "");
    EXPECT_EQ(file.readString(), "");
    EXPECT_EQ(file.position(), 4);
}

TEST_F(TFileTest, NegativeStringLengthReadsAsEmpty)
{
    // The negative length reads as empty, and only the length word is consumed, leaving "xyz"
    // unread.
    writeFile(path, le32(-5) + "xyz");
    TFile file(path, false, "");
    EXPECT_EQ(file.readString(), "");
    EXPECT_EQ(file.position(), 4);
}

TEST_F(TFileTest, StringLongerThanTheFileFailsAtItsEnd)
{
    // The length promises far more than the 3 bytes left, and the error reports the file's end,
    // position 7 (4 + 3).
    writeFile(path, le32(2147483647) + "abc");
    TFile file(path, false, "");
    EXPECT_EQ(failureOf([&] { file.readString(); }),
              "IOException: TFile: IO error while read binary.7 @file.");
    EXPECT_EQ(file.position(), 7);
}

// Writing calls on a file opened for reading, and reading calls on one
// opened for writing, leave the frame in hand alone.
TEST_F(TFileTest, CallsOfTheOtherModeLeaveTheFrameAlone)
{
    {
        TFile file(path, true, "");
        // Opens a frame whose length is filled in on endWrite. The beginRead/endRead pair in
        // between must not touch it, so the file holds just the length 4 and the integer 5.
        file.beginWrite(true, true);
        file.writeInteger(5);
        file.beginRead(false);
        file.endRead();
        file.endWrite();
    }
    EXPECT_EQ(readFile(path), le32(4) + le32(5));

    writeFile(path, le32(4) + le32(7) + le32(99));
    TFile file(path, false, "");
    file.beginRead(true);
    EXPECT_EQ(file.readInteger(), 7);
    file.endRead();
    // beginWrite(false, true) and endWrite do nothing on a read-mode file, so the next integer
    // comes straight from the open frame; only the beginWrite(true, true) below is refused.
    file.beginWrite(false, true);
    EXPECT_EQ(file.readInteger(), 99);
    file.endWrite();
    EXPECT_EQ(failureOf([&] { file.beginWrite(true, true); }),
              "IOException: TFile: Illegal write, file opened for read.");
}

TEST_F(TFileTest, EveryFieldKindRoundTrips)
{
    {
        // Header "[H]" is written first and must match on reading. The integer is the minimum
        // int32, and the string carries an embedded NUL, showing that stored lengths, not
        // terminators, bound strings.
        TFile file(path, true, "[H]");
        file.writeInteger(-2147483647 - 1);
        file.writeDouble(45000.5);
        file.writeBoolean(true);
        file.writeString(std::string("a\0b", 3));
    }
    EXPECT_EQ(readFile(path).substr(0, 3), "[H]");
    TFile file(path, false, "[H]");
    EXPECT_EQ(file.readInteger(), -2147483647 - 1);
    EXPECT_EQ(file.readDouble(), 45000.5);
    EXPECT_TRUE(file.readBoolean());
    EXPECT_EQ(file.readString(), std::string("a\0b", 3));
    // Reading consumed the file exactly, so nothing extra was written.
    EXPECT_EQ(file.position(), file.fileSize());
}

TEST_F(TFileTest, OpenFailuresCarryTheirCause)
{
    writeFile(path, "[Other]");
    const std::string header = "[Header:1.0]";
    EXPECT_EQ(failureOf([&] { TFile(path, false, header); }),
              "IOException: TFile.open: (IOException) File '" + path
                  + "' does not support header: '" + header + "'.");
    // A file shorter than the header fails the same way as a different header.
    writeFile(path, "[Hea");
    EXPECT_EQ(failureOf([&] { TFile(path, false, header); }),
              "IOException: TFile.open: (IOException) File '" + path
                  + "' does not support header: '" + header + "'.");
    const std::string missing = dir.file("missing.bin");
    EXPECT_EQ(failureOf([&] { TFile(missing, false, ""); }),
              "IOException: TFile.open: (FileNotFoundException) File '" + missing
                  + "' not found.");
    // An empty name for writing is refused rather than sent to standard output.
    EXPECT_EQ(failureOf([&] { TFile("", true, ""); }),
              "IOException: TFile.open: (IOException) Missing filename, can't write to stdout.");
}

TEST_F(TFileTest, ReadOnlyFileIsRefusedAndKept)
{
    writeFile(path, "precious");
    // The file is made read-only for everyone. The open for writing must fail without truncating
    // it, as the unchanged contents show.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(failureOf([&] { TFile(path, true, ""); }),
              "IOException: TFile.open: (IOException) Try to write read only file '" + path
                  + "'.");
    EXPECT_EQ(readFile(path), "precious");
}

TEST_F(TFileTest, WrongModeIsRefused)
{
    {
        TFile file(path, true, "");
        EXPECT_EQ(failureOf([&] { file.readInteger(); }),
                  "IOException: TFile: Illegal read, file opened for write.");
    }
    TFile file(path, false, "");
    EXPECT_EQ(failureOf([&] { file.writeInteger(1); }),
              "IOException: TFile: Illegal write, file opened for read.");
    EXPECT_EQ(failureOf([&] { file.writeString(""); }),
              "IOException: TFile: Illegal write, file opened for read.");
}

// One malformed file per case: name becomes the test suffix, bytes are written as they are, and
// message is the whole expected failureOf text.
struct CorruptCase {
    const char* name;
    std::string bytes;
    std::string message; // "<pos>" stands for the decimal file position
};

class TFileCorruptTest : public TFileTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(TFileCorruptTest, ReadingFailsWithTheFilesOwnMessage)
{
    writeFile(path, GetParam().bytes);
    Text text;
    // Loading a Text reads one frame: its length, then the string length and bytes.
    EXPECT_EQ(failureOf([&] { text.load(path); }), GetParam().message);
}

// Worked positions for the cases below. FrameNotReadCompletely has a 9-byte frame of which the
// Text reads 5, leaving 4. FieldPastFrame claims 5 bytes with only 2 left and fails at offset 4
// inside the frame. FrameLongerThanFile fails at 9, the file size, and TruncatedLength holds only
// 2 bytes of a 4-byte length.
INSTANTIATE_TEST_SUITE_P(
    Frames, TFileCorruptTest,
    ::testing::Values(
        // The frame holds more than the object reads.
        CorruptCase{"FrameNotReadCompletely", le32(9) + le32(1) + "a" + "xxxx",
                    "IOException: TFile: Read-Buffer too small or too large, file corrupt: "},
        // The string runs past the end of the frame.
        CorruptCase{"FieldPastFrame", le32(6) + le32(5) + "ab",
                    "IOException: TFile: Read-Buffer too small or too large, file corrupt: "
                    "4@buffer."},
        // A hostile frame length larger than the file: no allocation; the
        // position is where reading the frame would have stopped.
        CorruptCase{"FrameLongerThanFile", le32(2000000000) + le32(1) + "a",
                    "IOException: TFile: IO error while read binary.9 @file."},
        // A hostile string length inside a sound frame.
        CorruptCase{"StringLongerThanFrame", le32(4) + le32(2147483647),
                    "IOException: TFile: Read-Buffer too small or too large, file corrupt: "
                    "4@buffer."},
        CorruptCase{"TruncatedLength", std::string("\x01\x00", 2),
                    "IOException: TFile: IO error while read binary.2 @file."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TFileTest, NestedFrameLongerThanItsParentIsCorrupt)
{
    Texts list;
    list.items.push_back(std::make_unique<Text>("a"));
    list.store(path);
    // Offset 16 skips the outer frame length, the count, the name length and "Text". The child
    // then claims 1000 bytes, more than the file holds.
    std::string bytes = readFile(path);
    // The child's frame length sits after the outer length, count and name.
    bytes.replace(4 + 4 + 4 + 4, 4, le32(1000));
    writeFile(path, bytes);
    Texts back;
    const std::string message = failureOf([&] { back.load(path); });
    // The error position is the file size, because the read ran to the end of the file.
    EXPECT_EQ(message, "IOException: TFile.readTPObject: (IOException) TFile: IO error while read "
                       "binary." + std::to_string(bytes.size()) + " @file.");
}

TEST_F(TFileTest, FramesLargerThanTheReadWindowRoundTrip)
{
    // Larger than the piece a frame is read in, and not a multiple of it.
    std::string big(9 * 1024 * 1024 + 17, 'x');
    // Marks every 4093rd byte with a letter depending on its offset, so a piece of the frame read
    // into the wrong place would change the string.
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>('a' + i % 26);
    Texts list;
    list.items.push_back(std::make_unique<Text>(big));
    list.items.push_back(std::make_unique<Text>("tail"));
    list.store(path);
    Texts back;
    back.load(path);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_TRUE(dynamic_cast<Text&>(*back.items[0]).value == big);
    EXPECT_EQ(dynamic_cast<Text&>(*back.items[1]).value, "tail");

    // The same frame with its last byte cut off the file.
    std::string bytes = readFile(path);
    // Cut one byte short, the load fails at the new end of file, one less than the original size.
    writeFile(path, bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(failureOf([&] { back.load(path); }),
              "IOException: TFile: IO error while read binary." + std::to_string(bytes.size() - 1)
                  + " @file.");
}

TEST_F(TFileTest, DeeplyNestedObjectsAreRefusedNotOverflowed)
{
    // Lists inside lists, far deeper than any object nests.
    std::string frame = le32(4) + le32(0);
    // Each level wraps the previous frame as the single element of another Texts: count 1, name
    // length 5, "Texts", then the inner frame with its length. The innermost frame is an empty
    // list.
    for (int level = 0; level < 5000; ++level) {
        const std::string content = le32(1) + le32(5) + "Texts" + frame;
        frame = le32(static_cast<int32_t>(content.size())) + content;
    }
    writeFile(path, frame);
    Texts back;
    const std::string message = failureOf([&] { back.load(path); });
    // Only the prefix and the kind of error are pinned, not the position where reading stopped.
    EXPECT_EQ(message.rfind("IOException: TFile.readTPObject: (IOException) ", 0), 0u);
    EXPECT_NE(message.find("TFile: IO error while read binary."), std::string::npos);
}

TEST_F(TFileTest, UnknownClassFailsInTwoLevels)
{
    // A frame of 20 bytes: count 4, name length 4, "Unknown1" 8, and the length 4 of an empty
    // frame.
    writeFile(path, le32(20) + le32(1) + le32(8) + "Unknown1" + le32(0));
    Texts back;
    EXPECT_EQ(failureOf([&] { back.load(path); }),
              "IOException: TFile.readTPObject: (IOException) TFile.createTPObject: "
              "(EClassNotFound) Klasse Unknown1 nicht gefunden");
}

TEST_F(TFileTest, ClassNamesMatchWithoutCaseAndThroughTheClassMap)
{
    // Stored as "TEXT" yet read back as Text, so class names are matched without regard to case.
    writeFile(path, le32(4) + "TEXT" + le32(5) + le32(1) + "z");
    {
        TFile file(path, false, "");
        auto object = file.readTPObject();
        EXPECT_EQ(dynamic_cast<Text&>(*object).value, "z");
    }
    writeFile(path, le32(6) + "OldTxt" + le32(5) + le32(1) + "z");
    TFile file(path, false, "");
    // classMap rewrites a stored name before lookup, turning the old name into a registered one
    // and passing others through unchanged.
    file.classMap = [](const std::string& stored) {
        return stored == "OldTxt" ? std::string("Text") : stored;
    };
    auto object = file.readTPObject();
    EXPECT_STREQ(object->className(), "Text");
}

TEST_F(TFileTest, FailedStoreLeavesTheOldFileAndItsPermissions)
{
    Text old("old contents");
    // A top-level store writes only the object's frame, with no class name, as the byte check
    // below shows.
    old.store(path);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string before = readFile(path);

    Faulty faulty;
    // Faulty has already written part of its data when it throws, yet the file on disk must still
    // hold the old bytes.
    EXPECT_EQ(failureOf([&] { faulty.store(path); }), "IOException: disk on fire");
    EXPECT_EQ(readFile(path), before);

    Text fresh("new");
    fresh.store(path);
    EXPECT_EQ(readFile(path), le32(7) + le32(3) + "new");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The replacing store keeps the mode 0640 that was set on the old file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // No temporary file is left behind.
    int entries = 0;
    // Exactly one entry means only the target exists and no partial file is left over.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// Lowers the process's file size limit for its lifetime, so that the file
// system refuses writes beyond it (EFBIG instead of the signal).
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ, which would otherwise end the process when a
    // write passes the limit; such a write then fails with EFBIG.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the saved limit, then the previous signal handler, undoing the constructor.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(TFileTest, StoreCutShortByTheFileSystemLeavesTheOldFile)
{
    Text old("old contents");
    old.store(path);
    const std::string before = readFile(path);
    Text big(std::string(1024 * 1024, 'x'));
    std::string message;
    {
        // 100 KiB against a 1 MiB string makes the write fail part-way. The limit is lifted when
        // the block ends, before the checks read files.
        FileSizeLimit limit(100 * 1024);
        message = failureOf([&] { big.store(path); });
    }
    EXPECT_EQ(message, "IOException: TFile: IO error while write binary.");
    EXPECT_EQ(readFile(path), before);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(TFileTest, DefaultWriteDataWritesHashAndClassName)
{
    TPObject plain;
    plain.store(path);
    // The default writeData stores the hash code and the class name, so the frame holds 4 + 4 + 8
    // bytes.
    EXPECT_EQ(readFile(path), le32(4 + 4 + 8) + le32(plain.hashCode()) + le32(8) + "TPObject");
}

TEST_F(TFileTest, HandlersReplaceReadAndWrite)
{
    Text text("ignored");
    // onWrite replaces writeData entirely, so the frame holds 42 and not the text; onRead likewise
    // replaces readData.
    text.onWrite = [](TFile& file) { file.writeInteger(42); };
    text.store(path);
    EXPECT_EQ(readFile(path), le32(4) + le32(42));
    int seen = 0;
    text.onRead = [&seen](TFile& file) { seen = file.readInteger(); };
    text.load(path);
    EXPECT_EQ(seen, 42);
}

TEST_F(TFileTest, FileDescriptionPersists)
{
    const std::string target = dir.file("target.bin");
    writeFile(target, "[HDR]rest");
    {
        TFile description(target, false, "[HDR]");
        // A TFile is itself persistent: its description (target path, header, mode) is stored, and
        // createFromFile reopens the target from it.
        description.store(path);
    }
    auto reopened = TFile::createFromFile(path);
    EXPECT_EQ(reopened->path(), target);
    EXPECT_EQ(reopened->header(), "[HDR]");
    EXPECT_FALSE(reopened->writing());
    // The reopened file is positioned past the 5-byte header, so the next four characters are
    // "rest".
    EXPECT_EQ(reopened->readChars(4), "rest");
}

} // namespace
