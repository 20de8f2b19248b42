/*
 * Tests how a debug channel reads its settings from debug.properties and builds its writers and
 * readers. A fixture moves into a temporary directory, starts the debug module there and captures
 * dialogs. Each test then writes properties, makes a channel and checks levels, writer classes and
 * order, reader files, and what trace and error calls reach. Further tests cover the pool and the
 * shared writers. The pool finds channels without regard to case and makes one channel even when
 * asked again from under its own dialog. releaseDebugGlobals frees the shared writers and
 * startDebugModule makes them again.
 */
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugWriter.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <type_traits>

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Writer class names in list order, comma-separated, empty when there are none.
std::string classesOf(const TDebugWriters& writers)
{
    std::string names;
    for (int32_t i = 0; i < writers.size(); ++i)
        names += std::string(i ? "," : "") + writers.writer(i)->className();
    return names;
}

// Every reader is expected to be a TFileReader; file names come out in reader order.
std::string fileNamesOf(TDebugReaders& readers)
{
    std::string names;
    for (int32_t i = 0; i < readers.size(); ++i)
        names += std::string(i ? "," : "")
                 + dynamic_cast<TFileReader*>(readers.get(i))->fileName;
    return names;
}

// A channel's lists are its own for its whole life: nothing outside can
// replace them, take them over or leave the channel without them.
static_assert(!std::is_copy_assignable_v<TChannelList<TDebugWriters>> &&
              !std::is_move_assignable_v<TChannelList<TDebugWriters>> &&
              !std::is_move_constructible_v<TChannelList<TDebugReaders>>);

// A channel configured from "debug.properties" in a temporary directory,
// which is also the working directory (relative log names land there).
class ChannelTest : public testing::Test {
protected:
    // dir is declared before workingDirectory, so it exists when its path is handed over; the
    // module starts only after both, given the directory with a trailing slash.
    ChannelTest() : workingDirectory(dir.path()) { startDebugModule(dir.path() + "/"); }
    // The module stops before the members go, so the working directory is restored and the
    // temporary one removed only afterwards.
    ~ChannelTest() override { stopDebugModule(); }

    // Each call overwrites debug.properties, so a loop may configure several channels in turn.
    void configure(const std::string& text) { writeFile(dir.file("debug.properties"), text); }

    // The channel, made while standard output is captured.
    std::unique_ptr<TChannel> make(const std::string& name)
    {
        testing::internal::CaptureStdout();
        auto channel = std::make_unique<TChannel>(name);
        // What the constructor printed is kept for tests that compare it with a dialog.
        madeOutput = testing::internal::GetCapturedStdout();
        return channel;
    }

    TempDir dir;
    testsupport::ChangeDirectory workingDirectory;
    platform::DialogCapture dialogs;
    std::string madeOutput;
};

} // namespace

// Without debug.properties, making a channel shows one dialog, prints the same text with a
// newline, and leaves the defaults. Errors go up to 4, traces up to 5, verbose mode is 3, standard
// output is the only writer, and there are no readers.
TEST_F(ChannelTest, MissingPropertiesReportOnceAndFallBackToStandardOutput)
{
    const auto channel = make("time-check");

    ASSERT_EQ(dialogs.shown().size(), 1u);
    const std::string& text = dialogs.shown()[0].text;
    EXPECT_EQ(text.rfind("DEBUG: INTERNAL ERROR: method: <TChannel.refresh>\r\n"
                         "     exClass: InvalidPropertiesException\r\n"
                         "     exMsg:   TProperty: Textfile: ",
                         0),
              0u)
        << text;
    EXPECT_EQ(madeOutput, text + "\n");
    EXPECT_EQ(channel->errorLevel, 4);
    EXPECT_EQ(channel->traceLevel, 5);
    EXPECT_EQ(channel->verboseMode, 3);
    EXPECT_EQ(classesOf(*channel->traceWriters), "TSystemOutWriter");
    EXPECT_EQ(classesOf(*channel->errorWriters), "TSystemOutWriter");
    EXPECT_EQ(channel->readers->size(), 0);

    testing::internal::CaptureStdout();
    // Levels are inclusive: trace 5 and error 4 are written, 6 and 5 are not. Errors carry an
    // ERROR NOTICE prefix and end in CRLF, traces in a bare newline.
    channel->trace("shown", 5);
    channel->trace("hidden", 6);
    channel->error(nullptr, "shown too", 4);
    channel->error(nullptr, "hidden too", 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" time-check: shown\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" time-check: ERROR NOTICE: shown too\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
    // Writing does not report the missing file again.
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

struct LevelCase {
    const char* name;
    const char* properties;
    const char* channel;
    int32_t errorLevel;
    int32_t traceLevel;
    int32_t verboseMode;
};

class ChannelLevels : public ChannelTest, public testing::WithParamInterface<LevelCase> {};

// An absent or malformed value at the channel key falls through to the system key, then to the
// defaults 4, 5 and 3.
TEST_P(ChannelLevels, ChannelKeyThenSystemKeyThenDefault)
{
    const LevelCase& c = GetParam();
    configure(c.properties);
    const auto channel = make(c.channel);
    EXPECT_EQ(channel->errorLevel, c.errorLevel);
    EXPECT_EQ(channel->traceLevel, c.traceLevel);
    EXPECT_EQ(channel->verboseMode, c.verboseMode);
    EXPECT_TRUE(dialogs.shown().empty());
}

// A key for Time-Check does not apply to time-check, but it does apply when the channel is made
// with that exact spelling. Negative and zero levels are taken as given.
INSTANTIATE_TEST_SUITE_P(
    Lookup, ChannelLevels,
    testing::Values(
        LevelCase{"channelKeyWins", "time-check.debug.tracelevel=2\nsystem.debug.tracelevel=5\n",
                  "time-check", 4, 2, 3},
        LevelCase{"otherChannelGetsSystemKey",
                  "time-check.debug.tracelevel=2\nsystem.debug.tracelevel=1\n", "net-log", 4, 1,
                  3},
        LevelCase{"malformedSystemKeyGivesDefault", "system.debug.tracelevel=abc\n", "time-check",
                  4, 5, 3},
        LevelCase{"malformedChannelKeyGivesSystemKey",
                  "time-check.debug.tracelevel=x\nsystem.debug.tracelevel=0\n", "time-check", 4, 0,
                  3},
        LevelCase{"keysAreCaseSensitive", "Time-Check.debug.errorlevel=1\n", "time-check", 4, 5, 3},
        LevelCase{"channelNameAsRequested", "Time-Check.debug.errorlevel=1\n", "Time-Check", 1, 5,
                  3},
        LevelCase{"allThree",
                  "system.debug.errorlevel=2\nsystem.debug.verbosemode=0\n"
                  "net-log.debug.tracelevel=-1\n",
                  "net-log", 2, -1, 0},
        LevelCase{"emptyFile", "", "net-log", 4, 5, 3}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, WritersAndReadersFollowTheDocumentedOrder)
{
    // Error files come from the system and channel keys alike; which key supplies a file does not
    // change its place.
    configure("system.debug.errorfile=errors.txt\n"
              "net-log.debug.binary-errorfile=errors.log\n"
              "net-log.debug.tracefile=trace.txt\n"
              "system.debug.binary-tracefile=trace.log\n");
    const auto channel = make("net-log");
    EXPECT_TRUE(dialogs.shown().empty());
    // Writers come as standard output, text file, then binary file, and readers list the binary
    // error file before the binary trace file.
    EXPECT_EQ(classesOf(*channel->errorWriters), "TSystemOutWriter,TTextWriter,TBinaryWriter");
    EXPECT_EQ(classesOf(*channel->traceWriters), "TSystemOutWriter,TTextWriter,TBinaryWriter");
    EXPECT_EQ(fileNamesOf(*channel->readers), "errors.log,trace.log");
    EXPECT_EQ(dynamic_cast<TFileWriter*>(channel->errorWriters->writer(1))->fileName,
              "errors.txt");
    EXPECT_EQ(dynamic_cast<TFileWriter*>(channel->traceWriters->writer(2))->fileName,
              "trace.log");

    // The files are written relative to the working directory.
    testing::internal::CaptureStdout();
    // Level 1 is within the default 5, so the entry reaches both trace files.
    channel->trace("open connection @a", 1);
    testing::internal::GetCapturedStdout();
    // The reader for trace.log reads back the one entry, with the channel's name as its source.
    const auto read = channel->readers->findFileReader("trace.log")->read();
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->entry(0)->message, "open connection @a");
    EXPECT_EQ(read->entry(0)->source, "net-log");
    EXPECT_NE(testsupport::readFile(dir.file("trace.txt")).find("net-log: open connection @a\n"),
              std::string::npos);
}

TEST_F(ChannelTest, SwitchesAndEmptyValues)
{
    // FALSE and false both switch output off, while no counts as absent, so the system key
    // decides. An empty channel value overrides the system's file, and one file named for both
    // lists gets a writer in each and appears twice among the readers.
    const struct {
        const char* name;
        const char* properties;
        const char* errorWriters;
        const char* traceWriters;
        const char* readers;
    } cases[] = {
        {"standardOutputOff",
         "system.debug.errorsystemout=FALSE\nnet-log.debug.tracesystemout=false\n", "", "", ""},
        {"malformedBooleanCountsAsAbsent", "net-log.debug.tracesystemout=no\n"
                                           "system.debug.tracesystemout=false\n",
         "TSystemOutWriter", "", ""},
        {"emptyChannelValueSwitchesOffTheSystemFile",
         "net-log.debug.binary-tracefile=\nsystem.debug.binary-tracefile=x.log\n",
         "TSystemOutWriter", "TSystemOutWriter", ""},
        {"sameBinaryFileTwice",
         "system.debug.binary-errorfile=same.log\nsystem.debug.binary-tracefile=same.log\n",
         "TSystemOutWriter,TBinaryWriter", "TSystemOutWriter,TBinaryWriter", "same.log,same.log"},
    };
    for (const auto& c : cases) {
        configure(c.properties);
        const auto channel = make("net-log");
        EXPECT_EQ(classesOf(*channel->errorWriters), c.errorWriters) << c.name;
        EXPECT_EQ(classesOf(*channel->traceWriters), c.traceWriters) << c.name;
        EXPECT_EQ(fileNamesOf(*channel->readers), c.readers) << c.name;
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

// With mail enabled and no factory, the refresh fails with CreateException. The channel drops back
// to all defaults, so the file's trace level 1 and binary trace file are both dropped.
TEST_F(ChannelTest, MailEnabledWithoutAMailModuleFallsBack)
{
    configure("net-log.debug.mail.enabled=true\n"
              "system.debug.tracelevel=1\n"
              "system.debug.binary-tracefile=x.log\n");
    const auto channel = make("net-log");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text.rfind("DEBUG: INTERNAL ERROR: method: <TChannel.refresh>\r\n"
                                            "     exClass: CreateException",
                                            0),
              0u)
        << dialogs.shown()[0].text;
    EXPECT_EQ(channel->traceLevel, 5);
    EXPECT_EQ(classesOf(*channel->traceWriters), "TSystemOutWriter");
    EXPECT_EQ(classesOf(*channel->errorWriters), "TSystemOutWriter");
    EXPECT_EQ(channel->readers->size(), 0);
}

TEST_F(ChannelTest, MailModuleAddsItsWritersLast)
{
    // The factory's writers come after the channel's own in both lists.
    setMailWritersFactory([](TChannel& channel, const TProperties&) {
        channel.errorWriters->add(std::make_unique<TListWriter>());
        channel.traceWriters->add(std::make_unique<TListWriter>());
    });
    configure("system.debug.mail.enabled=true\nsystem.debug.errorfile=e.txt\n");
    const auto channel = make("net-log");
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(classesOf(*channel->errorWriters), "TSystemOutWriter,TTextWriter,TListWriter");
    EXPECT_EQ(classesOf(*channel->traceWriters), "TSystemOutWriter,TListWriter");
}

// A trace is written when its level is at most the trace level: with -1 even level 0 is dropped,
// while -3 passes under 5.
TEST_F(ChannelTest, TraceLevelDecidesWhatIsWrittenEvenAtLevelZero)
{
    const struct {
        int32_t traceLevel;
        int32_t level;
        bool written;
    } cases[] = {{-1, 0, false}, {0, 0, true}, {0, 1, false}, {5, 5, true},
                 {5, 6, false},  {5, -3, true}};
    for (const auto& c : cases) {
        configure("system.debug.tracesystemout=false\nsystem.debug.tracelevel="
                  + std::to_string(c.traceLevel) + "\n");
        const auto channel = make("time-check");
        // A writer passed to trace gets the entry along with the configured ones; with standard
        // output off it is the only one.
        TListWriter extra;
        channel->trace("t", c.level, &extra);
        EXPECT_EQ(extra.entries->size(), c.written ? 1 : 0)
            << c.traceLevel << " " << c.level;
    }
}

// Verbose mode 7 has flag four, which 3 lacks. The first entry's startTime is the channel's
// creation time, each later one's is the time of the entry before, and referenceTime moves to the
// latest entry.
TEST_F(ChannelTest, VerboseModeSevenChainsTheStartTimes)
{
    configure("system.debug.verbosemode=7\nsystem.debug.tracesystemout=false\n"
              "system.debug.errorsystemout=false\n");
    const TDateTime before = platform::now();
    const auto channel = make("net-log");
    const TDateTime created = channel->referenceTime;
    EXPECT_GE(created, before);

    TListWriter kept;
    channel->trace("one", 0, &kept);
    channel->error(nullptr, "two", &kept, 2);
    channel->trace("three", 0, &kept);
    ASSERT_EQ(kept.entries->size(), 3);
    EXPECT_EQ(kept.entries->entry(0)->startTime, created);
    EXPECT_EQ(kept.entries->entry(1)->startTime, kept.entries->entry(0)->time);
    EXPECT_EQ(kept.entries->entry(2)->startTime, kept.entries->entry(1)->time);
    EXPECT_EQ(channel->referenceTime, kept.entries->entry(2)->time);
    EXPECT_EQ(kept.entries->entry(0)->flags, 7);
    const std::string text = kept.entries->entry(2)->toString();
    // The text shows the channel name and the time since the start in milliseconds.
    EXPECT_NE(text.find(" net-log ("), std::string::npos) << text;
    EXPECT_NE(text.find(" ms): three"), std::string::npos) << text;
}

TEST_F(ChannelTest, WithoutFlagFourTheReferenceTimeStaysZero)
{
    configure("system.debug.verbosemode=3\nsystem.debug.tracesystemout=false\n");
    const auto channel = make("net-log");
    TListWriter kept;
    channel->trace("one", 0, &kept);
    EXPECT_EQ(channel->referenceTime, 0);
    EXPECT_EQ(kept.entries->entry(0)->startTime, 0);
}

// The dialog writer gets an error of level 2 only when errorLevel is 2 or more, so errorLevel 1
// shows nothing.
TEST_F(ChannelTest, ErrorReachesTheDialogWriterOnlyUpToTheErrorLevel)
{
    TDialogWriter dialog;
    for (const int32_t errorLevel : {1, 2, 4}) {
        configure("system.debug.errorsystemout=false\nsystem.debug.verbosemode=0\n"
                  "system.debug.errorlevel=" + std::to_string(errorLevel) + "\n");
        const auto channel = make("time-check");
        // Only dialogs from the error call itself are counted.
        dialogs.clear();
        const IOException cause("TFile.open: broken");
        channel->error(&cause, "TMainForm.readLog: failed", &dialog, 2);
        if (errorLevel < 2) {
            EXPECT_TRUE(dialogs.shown().empty()) << errorLevel;
            continue;
        }
        ASSERT_EQ(dialogs.shown().size(), 1u) << errorLevel;
        EXPECT_EQ(dialogs.shown()[0].kind, platform::DialogKind::Error);
        // The dialog text begins with the message and lists the cause's class and message.
        EXPECT_EQ(dialogs.shown()[0].text.rfind(": ERROR: TMainForm.readLog: failed\r\n\r\n"
                                                "\texception\r\n\tclass: IOException\r\n"
                                                "\tmessage: TFile.open: broken\r\n",
                                                0),
                  0u)
            << dialogs.shown()[0].text;
    }
}

TEST_F(ChannelTest, ErrorCarriesTheSystemMessage)
{
    configure("system.debug.errorsystemout=false\n");
    const auto channel = make("net-log");
    TListWriter kept;
    // errno is set right before the call, so the entry takes its system text; without a cause, the
    // exception class stays empty.
    errno = ENOENT;
    channel->error(nullptr, "no file", &kept, 1);
    ASSERT_EQ(kept.entries->size(), 1);
    const auto* entry = dynamic_cast<const TErrorEntry*>(kept.entries->entry(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->systemMessage, platform::systemMessage(ENOENT));
    EXPECT_EQ(entry->exceptionClass, "");
    EXPECT_EQ(entry->level, 1);
}

TEST_F(ChannelTest, FailingWriterIsReportedAndTheCallerGoesOn)
{
    // A file that is not a binary log makes the binary writer fail on every write.
    writeFile(dir.file("broken.log"), "not a log");
    configure("system.debug.tracesystemout=false\nsystem.debug.binary-tracefile=broken.log\n");
    const auto channel = make("net-log");
    TListWriter extra;
    testing::internal::CaptureStdout();
    channel->trace("lost", 0, &extra);
    channel->trace("lost again", 0, &extra);
    testing::internal::GetCapturedStdout();

    // The extra writer is not reached, each failing trace shows its own dialog, and the broken
    // file keeps its bytes.
    EXPECT_EQ(extra.entries->size(), 0);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text.rfind("DEBUG: INTERNAL ERROR: method: <TChannel.trace>\r\n"
                                            "     exClass: IOException\r\n"
                                            "     exMsg:   TDebugWriters.write(TDebugEntry): "
                                            "(IOException) TBinaryWriter.write: (",
                                            0),
              0u)
        << dialogs.shown()[0].text;
    EXPECT_EQ(testsupport::readFile(dir.file("broken.log")), "not a log");
}

TEST_F(ChannelTest, PoolLooksUpWithoutCaseAndKeepsTheFirstName)
{
    configure("system.debug.tracesystemout=false\n");
    testing::internal::CaptureStdout();
    TChannel* first = TChannelPool::getChannel("net-log");
    TChannel* again = TChannelPool::getChannel("Net-Log");
    TChannel* other = TChannelPool::getChannel("Time-Check");
    testing::internal::GetCapturedStdout();
    // After these calls the global pool exists.
    ASSERT_NE(channelPool, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->name, "net-log");
    EXPECT_NE(other, first);
    // The channel keeps the spelling of the first request, whatever spelling later requests use.
    EXPECT_EQ(TChannelPool::getChannel("TIME-CHECK")->name, "Time-Check");

    // releaseDebugGlobals clears the pool and the shared writers; a second call finds nothing to
    // free.
    releaseDebugGlobals();
    EXPECT_EQ(channelPool, nullptr);
    EXPECT_EQ(dialogWriter, nullptr);
    EXPECT_EQ(systemOutWriter, nullptr);
    EXPECT_EQ(listWriter, nullptr);
    releaseDebugGlobals(); // nothing left to free

    // Without a directory, startDebugModule makes the shared writers again, with an empty list
    // writer.
    startDebugModule();
    EXPECT_NE(dialogWriter, nullptr);
    EXPECT_NE(systemOutWriter, nullptr);
    ASSERT_NE(listWriter, nullptr);
    EXPECT_EQ(listWriter->entries->size(), 0);
    releaseDebugGlobals();
}

TEST_F(ChannelTest, ChannelAskedForAgainWhileItsDialogIsOpenIsMadeOnce)
{
    // No "debug.properties": making a channel shows a dialog, and a message
    // loop running under the dialog may ask for the same channel again.
    TChannel* asked = nullptr;
    int dialogsShown = 0;
    // On the first dialog the hook asks the pool for the same channel in other letters, as a
    // message loop running under the dialog would.
    const auto previous = platform::setDialogHook([&](platform::DialogKind, const std::string&) {
        if (++dialogsShown == 1)
            asked = TChannelPool::getChannel("NET-LOG");
    });
    testing::internal::CaptureStdout();
    TChannel* channel = TChannelPool::getChannel("net-log");
    TChannel* later = TChannelPool::getChannel("Net-Log");
    testing::internal::GetCapturedStdout();
    // The previous hook is put back so later tests see the usual dialogs.
    platform::setDialogHook(previous);

    // Two dialogs appear, yet all three requests return one channel, whose writers are still
    // usable.
    EXPECT_EQ(dialogsShown, 2);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(channel, asked);
    EXPECT_EQ(later, asked);
    EXPECT_EQ(asked->traceWriters->size(), 1); // still alive and usable
    releaseDebugGlobals();
}

TEST(DebugModule, StartUpHasRegisteredTheEntriesAndMadeTheSharedWriters)
{
    // startDebugModule registers the entry classes, so each can be created by name and reports
    // that same class name.
    startDebugModule(); // again, in case another test has released them
    EXPECT_NE(dialogWriter, nullptr);
    EXPECT_NE(systemOutWriter, nullptr);
    EXPECT_NE(listWriter, nullptr);
    for (const char* name : {"TDebugEntries", "TDebugEntry", "TTraceEntry", "TErrorEntry"}) {
        const auto object = createRegisteredClass(name);
        EXPECT_STREQ(object->className(), name);
    }
    releaseDebugGlobals();
}
